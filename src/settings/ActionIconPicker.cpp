/*
 * Offers the choice of an action's icon: a grid of symbol cells for the popover and the badge
 * button that shows the current icon. A symbol's place in the list decides its cell, so list,
 * column count and grid size must fit together. A click on a cell travels through onSelectIcon to
 * the owner, which can then give the symbol to the button with setSymbol. Hover state is kept by
 * each button itself and read when its look is refreshed.
 */
#include "settings/ActionIconPicker.h"

#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "ui/SettingsIconBadge.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

namespace ActionIcons {
// Built on the first call and kept for the life of the program, so the reference stays valid. The
// twenty entries fill four rows of five, which is what the grid size allows: 4 × 32 + 3 × 6 + 2 ×
// 10 = 166 high. A 21st symbol would land below the widget's lower edge.
const QStringList& symbols() {
    static const QStringList list{
        QStringLiteral("sparkles"),
        QStringLiteral("textformat.abc"),
        QStringLiteral("globe"),
        QStringLiteral("doc.plaintext"),
        QStringLiteral("questionmark.circle"),
        QStringLiteral("doc.text"),
        QStringLiteral("wand.and.stars"),
        QStringLiteral("pencil.line"),
        QStringLiteral("brain"),
        QStringLiteral("bolt.fill"),
        QStringLiteral("list.bullet"),
        QStringLiteral("checkmark.circle"),
        QStringLiteral("bubble.left.and.bubble.right"),
        QStringLiteral("magnifyingglass"),
        QStringLiteral("captions.bubble"),
        QStringLiteral("arrow.triangle.2.circlepath"),
        QStringLiteral("chart.bar"),
        QStringLiteral("tag"),
        QStringLiteral("eye"),
        QStringLiteral("camera"),
    };
    return list;
}

// Expects an index of 0 or more and doesn't check it against the number of symbols.
QRect cellRect(int index) {
    const int column = index % columns;
    const int row = index / columns;
    // Laid out bottom-up from the grid's lower edge (row 0 on top), converted once to widget space.
    const int yUp = 124 - (iconSize + spacing) * row;
    // The 124 above is the grid height less the top padding and one icon, 166 - 10 - 32, so it
    // must change with them. Index 7 is column 2, row 1: x = 10 + 38 × 2 = 86, yUp = 124 - 38 =
    // 86, and y = 166 - 86 - 32 = 48.
    return {padding + (iconSize + spacing) * column, gridSize.height() - yUp - iconSize, iconSize, iconSize};
}
} // namespace ActionIcons

ActionIconGridButton::ActionIconGridButton(const QString& symbol, bool isSelected, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), isSelectedIcon_(isSelected) {
    setToolTip(symbol);
    setAccessibleName(symbol);
    setCursor(Qt::PointingHandCursor);
    // Without focus, a click on a cell leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

// Colours are looked up on each paint, so a repaint is enough to follow a light or dark change.
// The selected mark wins over hover: a marked cell looks the same under the pointer.
void ActionIconGridButton::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::isDark(this);
    const QColor accent = Appearance::color(SystemColor::controlAccent, dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = Appearance::color(SystemColor::secondaryLabel, dark);
    if (isSelectedIcon_) {
        p.setPen(QPen(Appearance::withAlpha(accent, 0.4), 1));
        p.setBrush(Appearance::withAlpha(accent, 0.2));
        // A 1-point pen is centred on its path, so the half-point inset keeps the whole border
        // inside the cell.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        tint = accent;
    } else if (isHovered_) {
        p.setPen(Qt::NoPen);
        p.setBrush(Appearance::withAlpha(Appearance::color(SystemColor::tertiaryLabel, dark), 0.2));
        p.drawRoundedRect(rect(), 6, 6);
        tint = Appearance::color(SystemColor::label, dark);
    }
    // A symbol missing from the icon set leaves the cell without a glyph, but it can still be
    // clicked.
    if (IconSet::contains(symbol_)) {
        const QImage image = IconSet::image(symbol_, 16, tint, SymbolWeight::medium, devicePixelRatioF());
        p.drawImage(QRectF((width() - 16) / 2.0, (height() - 16) / 2.0, 16, 16), image);
    }
}

void ActionIconGridButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    isHovered_ = true;
    update();
}

void ActionIconGridButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    isHovered_ = false;
    update();
}

ActionIconPickerView::ActionIconPickerView(const QString& currentIcon, QWidget* parent) : QWidget(parent) {
    // Cells are placed by fixed geometry with no layout, so the widget has to set its own size.
    setFixedSize(ActionIcons::gridSize);
    const QStringList& symbols = ActionIcons::symbols();
    for (int i = 0; i < symbols.size(); ++i) {
        // The mark is fixed when the cell is made. An icon outside the list marks no cell, and
        // showing a new choice takes a new picker.
        auto* cell = new ActionIconGridButton(symbols[i], symbols[i] == currentIcon, this);
        cell->setGeometry(ActionIcons::cellRect(i));
        // The symbol is captured by value for use after the loop, and the callback is tested on
        // each click, so the owner may set it after construction.
        connect(cell, &QAbstractButton::clicked, this, [this, symbol = symbols[i]] {
            if (onSelectIcon)
                onSelectIcon(symbol);
        });
        cells_.append(cell);
    }
}

ActionIconButton::ActionIconButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(34, 34);
    setToolTip(QStringLiteral("Change action icon"));
    setAccessibleName(QStringLiteral("Change action icon"));
    setCursor(Qt::PointingHandCursor);
    badge_ = new SettingsIconBadge(QStringLiteral("sparkles"), 34, 9, 15, 17, SymbolWeight::medium,
                                   SystemColor::controlAccent, this);
    badge_->setGeometry(0, 0, 34, 34);
    // Lets clicks and hover go to the button, which the badge covers completely.
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The effect also fades the child badge. It must be installed before updateAppearance, which
    // uses it without a null check.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    updateAppearance();
}

// Replaces the badge instead of changing it, so a pointer obtained earlier from iconBadge() is no
// longer valid after a real change. The same symbol returns early and keeps the badge.
void ActionIconButton::setSymbol(const QString& symbol) {
    if (badge_->symbol() == symbol)
        return;
    delete badge_;
    badge_ = new SettingsIconBadge(symbol, 34, 9, 15, 17, SymbolWeight::medium, SystemColor::controlAccent, this);
    badge_->setGeometry(0, 0, 34, 34);
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt doesn't show a child that is added to an already visible parent, so the new badge would
    // stay hidden without this.
    badge_->show();
}

// QAbstractButton leaves painting pure virtual, so an override is required; the child badge does
// the drawing.
void ActionIconButton::paintEvent(QPaintEvent*) {}

void ActionIconButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    isHovered_ = true;
    updateAppearance();
}

void ActionIconButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    isHovered_ = false;
    updateAppearance();
}

void ActionIconButton::updateAppearance() {
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(isHovered_ ? 0.85 : 1.0);
}
