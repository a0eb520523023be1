/*
 * Draws a fixed-size button whose rounded background darkens with its state, then lets a subclass
 * paint over it through drawGlyph. Selection is set from outside, hover follows the enter and
 * leave events, and the pressed state comes from QAbstractButton.
 */
#include "capture/chrome/BarOptionButton.h"

#include <QPainter>
#include <QPainterPath>

BarOptionButton::BarOptionButton(int width, int height, QWidget* parent)
    : QAbstractButton(parent), size_(width, height) {
    setFixedSize(size_);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void BarOptionButton::setOptionSelected(bool selected) {
    if (optionSelected_ == selected)
        return;
    optionSelected_ = selected;
    update();
}

double BarOptionButton::backgroundAlpha() const {
    // The order sets the priority: a selected button stays at 0.10 even while pressed or hovered.
    if (optionSelected_)
        return 0.10;
    if (isDown())
        return 0.08;
    if (hovered_)
        return 0.05;
    return 0;
}

void BarOptionButton::drawGlyph(QPainter&) {}

void BarOptionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const double alpha = backgroundAlpha(); alpha > 0) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(background, QColor::fromRgbF(0, 0, 0, float(alpha)));
    }
    // The glyph comes last so that it lies over the background, and it inherits the painter with
    // antialiasing on.
    drawGlyph(painter);
}

void BarOptionButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void BarOptionButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}
