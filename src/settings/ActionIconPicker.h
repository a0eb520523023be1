#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <functional>

class SettingsIconBadge;

// The twenty symbols an action's icon is chosen from, in grid order (row by row).
namespace ActionIcons {
const QStringList& symbols();
inline constexpr int columns = 5;
inline constexpr int iconSize = 32;
inline constexpr int spacing = 6;
inline constexpr int padding = 10;
inline constexpr QSize gridSize{204, 166};
// The cell of the symbol at index i, in widget coordinates (row 0 on top).
QRect cellRect(int index);
} // namespace ActionIcons

// One cell of the icon grid: the symbol on a clear, hovered or marked rounded square.
class ActionIconGridButton : public QAbstractButton {
    Q_OBJECT
public:
    ActionIconGridButton(const QString& symbol, bool isSelected, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    bool isSelectedIcon() const { return isSelectedIcon_; }
    bool isHovered() const { return isHovered_; }
    QSize sizeHint() const override { return {ActionIcons::iconSize, ActionIcons::iconSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString symbol_;
    bool isSelectedIcon_;
    bool isHovered_ = false;
};

// The content of the icon popover: the grid with the current icon marked. Choosing a cell reports its
// symbol; the owner stores it and closes the popover.
class ActionIconPickerView : public QWidget {
    Q_OBJECT
public:
    explicit ActionIconPickerView(const QString& currentIcon, QWidget* parent = nullptr);

    std::function<void(const QString& symbol)> onSelectIcon;
    QList<ActionIconGridButton*> cells() const { return cells_; }

private:
    QList<ActionIconGridButton*> cells_;
};

// The detail page's icon: the action's symbol on a 34-point badge, 85 % opaque under the pointer.
class ActionIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ActionIconButton(QWidget* parent = nullptr);

    SettingsIconBadge* iconBadge() const { return badge_; }
    void setSymbol(const QString& symbol);
    bool isHovered() const { return isHovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateAppearance();

    SettingsIconBadge* badge_;
    bool isHovered_ = false;
};
