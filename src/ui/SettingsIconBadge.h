#pragma once

#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QWidget>

class SymbolView;

// A tinted symbol on a rounded square of the same colour at low alpha.
class SettingsIconBadge : public QWidget {
    Q_OBJECT
public:
    SettingsIconBadge(const QString& symbol, qreal size, qreal cornerRadius, qreal pointSize, qreal iconSize,
                      SymbolWeight weight, DynamicColor tintColor, QWidget* parent = nullptr);

    // A symbol the icon set does not know shows an empty image.
    void applySymbol(qreal pointSize, SymbolWeight weight);
    void setTint(const DynamicColor& tint, qreal backgroundAlpha);
    void updateBackground();
    void setCornerRadius(qreal radius);

    SymbolView* imageView() const { return imageView_; }
    QString symbol() const { return symbol_; }
    DynamicColor tintColor() const { return tintColor_; }
    qreal backgroundAlpha() const { return backgroundAlpha_; }
    QColor currentBackground() const { return background_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    SymbolView* imageView_;
    QString symbol_;
    qreal pointSize_;
    qreal iconSize_;
    DynamicColor tintColor_;
    qreal backgroundAlpha_ = 0.12;
    qreal cornerRadius_;
    QColor background_;
};
