/*
 * Draws a hue ring whose centre holds either a plus or a dot of the chosen colour. Setting or
 * clearing the colour schedules a repaint, and the next paint derives both the ring width and the
 * centre from that one optional value.
 */
#include "capture/chrome/CustomColorButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

CustomColorButton::CustomColorButton(QWidget* parent) : BarOptionButton(22, 22, parent) {}

void CustomColorButton::setCustomColor(const std::optional<QColor>& color) {
    customColor_ = color;
    update();
}

void CustomColorButton::drawGlyph(QPainter& painter) {
    const QPointF c = QRectF(rect()).center();
    const double w = ringWidth();
    // The pen straddles its path, so half the width comes off: widths 3 and 2.5 give radii 7.5 and
    // 7.75, and the outer edge stays at 9.
    const double radius = 9 - w / 2;
    const QRectF circle(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    painter.save();
    constexpr int arcs = 36;
    for (int k = 0; k < arcs; ++k) {
        // Each arc overlaps the next slightly so no seam shows between the hues.
        const double start = 360.0 * k / arcs;
        const double span = 360.0 / arcs + qRadiansToDegrees(0.02);
        QPainterPath arc;
        arc.arcMoveTo(circle, -start);
        // Qt counts positive angles anticlockwise, so the minus signs run the hues clockwise from
        // three o'clock.
        arc.arcTo(circle, -start, -span);
        painter.strokePath(arc, QPen(QColor::fromHsvF(float(k) / arcs, 0.85f, 0.95f), w, Qt::SolidLine, Qt::FlatCap));
    }
    painter.restore();
    if (customColor_) {
        painter.setBrush(*customColor_);
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.18f), 0.75));
        painter.drawEllipse(c, 5.0, 5.0);
    } else {
        QPen plus(QColor::fromRgbF(0.35f, 0.35f, 0.35f), 1.4);
        plus.setCapStyle(Qt::RoundCap);
        painter.setPen(plus);
        painter.drawLine(QPointF(c.x() - 2.5, c.y()), QPointF(c.x() + 2.5, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - 2.5), QPointF(c.x(), c.y() + 2.5));
    }
}
