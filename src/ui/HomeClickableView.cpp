/*
 * Gives its subclasses a click action, a hover state and a rounded background. Hover and
 * appearance changes lead to applyAppearance(), where a subclass picks a colour and hands it to
 * setBackground(), which stores it and asks for the repaint.
 */
#include "ui/HomeClickableView.h"

#include "platform/Appearance.h"

#include <QPainter>
#include <QPainterPath>

HomeClickableView::HomeClickableView(std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), onClick(std::move(action)) {
    setCursor(Qt::PointingHandCursor);
    // Only the Tab key brings the focus here, so a mouse click does not leave a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick)
            onClick();
    });
}

void HomeClickableView::setHovered(bool hovered) {
    hovered_ = hovered;
    applyAppearance();
}

// Calls onClick directly, so clicked() is not emitted; the answer is true even without an action.
bool HomeClickableView::performPress() {
    if (onClick)
        onClick();
    return true;
}

void HomeClickableView::applyAppearance() {}

void HomeClickableView::setBackground(const QColor& color) {
    background_ = color;
    update();
}

void HomeClickableView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (background_.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
        painter.fillPath(path, background_);
    }
    if (hasFocus()) {
        painter.setPen(QPen(Appearance::color(SystemColor::controlAccent, this), 2));
        // Inset by half the pen's width of 2, so that the whole ring falls inside the view.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius_, cornerRadius_);
    }
}

void HomeClickableView::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void HomeClickableView::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void HomeClickableView::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        applyAppearance();
}
