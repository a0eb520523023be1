/*
 * Draws a square icon button whose look follows from three flags (pressed, selected, hovered) and
 * a set of tints. The colour setters and the mouse handlers store their value and call
 * refreshAppearance, which picks the colours for the current state, resolves them for light or
 * dark and asks for a repaint. Painting uses just those resolved colours, so a changed flag or
 * tint does not show until a refresh has run.
 */
#include "ui/AccessoryIconButton.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

AccessoryIconButton::AccessoryIconButton(const QString& systemSymbolName, const QString& accessibilityDescription,
                                         const std::optional<QString>& toolTip, qreal pointSize, SymbolWeight weight,
                                         qreal size, QWidget* parent)
    : QAbstractButton(parent) {
    configure(accessibilityDescription, toolTip, size);
    // A name the icon set does not know leaves symbol_ empty here, and the button then paints no
    // more than its background.
    setSymbol(systemSymbolName, accessibilityDescription, pointSize, weight);
}

void AccessoryIconButton::configure(const QString& accessibilityLabel, const std::optional<QString>& toolTip,
                                    qreal size) {
    setText(QString());
    // Only a missing tool tip falls back to the label; an empty string passed on purpose stays
    // empty, and Qt then shows no tip.
    setToolTip(toolTip.value_or(accessibilityLabel));
    setAccessibleName(accessibilityLabel);
    side_ = size;
    setFixedSize(int(std::lround(size)), int(std::lround(size)));
    setCursor(Qt::PointingHandCursor);
    // The button can be reached with Tab, but a click on it does not take the keyboard focus from
    // another widget.
    setFocusPolicy(Qt::TabFocus);
    refreshAppearance();
}

void AccessoryIconButton::setSymbol(const QString& name, const QString& accessibilityDescription, qreal pointSize,
                                    SymbolWeight weight) {
    // Leaving early keeps size, weight and description too, so they go on matching the symbol that
    // stays.
    if (!IconSet::contains(name))
        return;
    symbol_ = name;
    pointSize_ = pointSize;
    weight_ = weight;
    setAccessibleDescription(accessibilityDescription);
    update();
}

void AccessoryIconButton::setNormalTintColor(const DynamicColor& c) {
    normalTint_ = c;
    refreshAppearance();
}

void AccessoryIconButton::setHoverTintColor(const DynamicColor& c) {
    hoverTint_ = c;
    refreshAppearance();
}

void AccessoryIconButton::setSelected(bool selected) {
    selected_ = selected;
    refreshAppearance();
}

void AccessoryIconButton::setSelectedTintColor(const DynamicColor& c) {
    selectedTint_ = c;
    refreshAppearance();
}

void AccessoryIconButton::setSelectedBackgroundColor(const DynamicColor& c) {
    selectedBackground_ = c;
    refreshAppearance();
}

void AccessoryIconButton::refreshAppearance() {
    const bool dark = Appearance::isDark(this);
    DynamicColor background = QColor(Qt::transparent);
    DynamicColor tint = normalTint_;
    // The first state that holds wins: a held press shows even on a selected button.
    if (pressed_) {
        background = DynamicColor(SystemColor::text, 0.14);
        tint = hoverTint_;
    } else if (selected_ && hovered_) {
        // This fill comes from the selected tint, not from selectedBackground_. At 0.22 it is
        // stronger than the default selected fill of 0.14, so a selected button still reacts to
        // the mouse.
        background = selectedTint_.withAlpha(0.22);
        tint = selectedTint_;
    } else if (selected_) {
        background = selectedBackground_;
        tint = selectedTint_;
    } else if (hovered_) {
        background = DynamicColor(SystemColor::text, 0.08);
        tint = hoverTint_;
    }
    background_ = background.resolve(dark);
    tint_ = tint.resolve(dark);
    update();
}

QSize AccessoryIconButton::sizeHint() const {
    return {int(std::lround(side_)), int(std::lround(side_))};
}

void AccessoryIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (background_.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(path, background_);
    }
    if (symbol_.isEmpty())
        return;
    // The symbol scales down to fit the square, never up.
    const qreal side = std::min<qreal>(IconSet::sideForPointSize(pointSize_), std::min(width(), height()));
    const QImage img = IconSet::image(symbol_, side, tint_, weight_, devicePixelRatioF());
    // Centres the symbol: one with side 16 in a square of 24 starts at 4, 4.
    painter.drawImage(QPointF((width() - side) / 2, (height() - side) / 2), img);
}

void AccessoryIconButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    refreshAppearance();
}

void AccessoryIconButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    refreshAppearance();
}

void AccessoryIconButton::mousePressEvent(QMouseEvent* event) {
    pressed_ = true;
    refreshAppearance();
    QAbstractButton::mousePressEvent(event);
}

void AccessoryIconButton::mouseReleaseEvent(QMouseEvent* event) {
    // The base class emits clicked from inside this call, so a click handler still sees the button
    // as pressed; the flag is cleared afterwards.
    QAbstractButton::mouseReleaseEvent(event);
    pressed_ = false;
    refreshAppearance();
}

void AccessoryIconButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The stored colours were resolved for the earlier appearance and have to be worked out again.
    if (Appearance::isAppearanceChange(event))
        refreshAppearance();
}
