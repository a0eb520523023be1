#pragma once

#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QAbstractButton>
#include <optional>

// The small square symbol button shared across the program: a template symbol tinted by state on a
// rounded square whose background lights up on hover, press and selection.
class AccessoryIconButton : public QAbstractButton {
    Q_OBJECT
public:
    AccessoryIconButton(const QString& systemSymbolName, const QString& accessibilityDescription,
                        const std::optional<QString>& toolTip, qreal pointSize, SymbolWeight weight, qreal size,
                        QWidget* parent = nullptr);

    void configure(const QString& accessibilityLabel, const std::optional<QString>& toolTip, qreal size);
    // A name the icon set does not know keeps the current symbol.
    void setSymbol(const QString& name, const QString& accessibilityDescription, qreal pointSize,
                   SymbolWeight weight);
    void refreshAppearance();

    DynamicColor normalTintColor() const { return normalTint_; }
    void setNormalTintColor(const DynamicColor& c);
    DynamicColor hoverTintColor() const { return hoverTint_; }
    void setHoverTintColor(const DynamicColor& c);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    DynamicColor selectedTintColor() const { return selectedTint_; }
    void setSelectedTintColor(const DynamicColor& c);
    DynamicColor selectedBackgroundColor() const { return selectedBackground_; }
    void setSelectedBackgroundColor(const DynamicColor& c);

    QString symbolName() const { return symbol_; }
    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }
    // What the last refresh applied, resolved for the current appearance.
    QColor currentBackgroundColor() const { return background_; }
    QColor currentTintColor() const { return tint_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool hovered_ = false;
    bool pressed_ = false;
    DynamicColor normalTint_{SystemColor::secondaryLabel};
    DynamicColor hoverTint_{SystemColor::label};
    bool selected_ = false;
    DynamicColor selectedTint_{SystemColor::controlAccent};
    DynamicColor selectedBackground_{SystemColor::controlAccent, 0.14};

    QString symbol_;
    qreal pointSize_ = 13;
    SymbolWeight weight_ = SymbolWeight::regular;
    qreal side_ = 24;
    QColor background_;
    QColor tint_;
};
