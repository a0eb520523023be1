/*
 * Draws a colour disc with rings for selection or hover. The setters and the enter and leave
 * handlers only store state and request a repaint; paintEvent derives the whole look from it.
 * Selection is a separate flag set through setColorSelected, and the click handling of
 * QAbstractButton does not change it.
 */
#include "ui/ColorSwatchButton.h"

#include "platform/Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double kDiscDiameter = 18;

} // namespace

ColorSwatchButton::ColorSwatchButton(const QColor& color, int side, QWidget* parent)
    : QAbstractButton(parent), color_(color), side_(side) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void ColorSwatchButton::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ColorSwatchButton::setColorSelected(bool selected) {
    colorSelected_ = selected;
    update();
}

QSize ColorSwatchButton::sizeHint() const {
    return {side_, side_};
}

void ColorSwatchButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ColorSwatchButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ColorSwatchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF center = QRectF(rect()).center();
    // Always an 18-point disc, whatever the side, so the selection ring stays inside the button.
    const QRectF disc(center.x() - kDiscDiameter / 2, center.y() - kDiscDiameter / 2, kDiscDiameter, kDiscDiameter);

    painter.setBrush(color_);
    painter.setPen(QPen(QColor(0, 0, 0, qRound(0.18 * 255)), 0.75));
    painter.drawEllipse(disc);

    painter.setBrush(Qt::NoBrush);
    // Selection takes precedence, so hovering over a selected swatch changes nothing.
    if (colorSelected_) {
        painter.setPen(QPen(QColor(255, 255, 255, qRound(0.95 * 255)), 2));
        // The two rings meet without a gap: the disc's radius is 9, this 2-wide ring at radius 7
        // covers 6 to 8, and the 1-wide label-coloured ring at 8.5 covers 8 to 9.
        painter.drawEllipse(disc.adjusted(2, 2, -2, -2));
        QColor labelColor = Appearance::color(SystemColor::label, this);
        labelColor.setAlphaF(0.55f);
        painter.setPen(QPen(labelColor, 1));
        painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    } else if (hovered_) {
        painter.setPen(QPen(QColor(255, 255, 255, qRound(0.8 * 255)), 1));
        // The hover ring is thinner, at radius 7.5, covering 7 to 8.
        painter.drawEllipse(disc.adjusted(1.5, 1.5, -1.5, -1.5));
    }
}
