#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <optional>

class QHBoxLayout;
class SymbolView;
class SystemLabel;

// A clickable settings row that leads to a detail page: optional icon, title and detail, accessory
// views and a chevron. The click is decided on release inside the row (clicked()).
class SettingsNavigationRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingsNavigationRow(QWidget* icon, const QString& title, const std::optional<QString>& detail,
                          const QList<QWidget*>& accessories, const QString& chevronSymbol,
                          QWidget* parent = nullptr);

    SystemLabel* titleLabel() const { return titleLabel_; }
    SystemLabel* detailLabel() const { return detailLabel_; }
    QHBoxLayout* accessoryStack() const { return accessoryStack_; }
    SymbolView* chevronView() const { return chevronView_; }
    bool isHovered() const { return hovered_; }
    bool isPressed() const { return isDown(); }

    void updateBackground();
    QColor currentBackground() const { return background_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    SystemLabel* titleLabel_;
    SystemLabel* detailLabel_;
    QHBoxLayout* accessoryStack_;
    SymbolView* chevronView_;
    bool hovered_ = false;
    QColor background_;
};
