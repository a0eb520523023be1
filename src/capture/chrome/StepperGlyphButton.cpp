/*
 * Draws a minus or plus whose opacity follows the enabled state, repainting when that state
 * changes.
 */
#include "capture/chrome/StepperGlyphButton.h"

#include <QEvent>
#include <QPainter>

StepperGlyphButton::StepperGlyphButton(Symbol symbol, QWidget* parent)
    : BarOptionButton(22, 26, parent), symbol_(symbol) {}

void StepperGlyphButton::changeEvent(QEvent* event) {
    // The sign's alpha follows the enabled state, so it must be redrawn when that changes.
    if (event->type() == QEvent::EnabledChange)
        update();
    BarOptionButton::changeEvent(event);
}

void StepperGlyphButton::drawGlyph(QPainter& painter) {
    const QPointF c = QRectF(rect()).center();
    QPen pen(QColor::fromRgbF(0.2f, 0.2f, 0.2f, isEnabled() ? 1.0f : 0.3f), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Both signs share this stroke, and the plus adds an equal vertical one. The round caps add
    // 0.8 at each end, so 9 becomes 10.6 long.
    painter.drawLine(QPointF(c.x() - 4.5, c.y()), QPointF(c.x() + 4.5, c.y()));
    if (symbol_ == Symbol::plus)
        painter.drawLine(QPointF(c.x(), c.y() - 4.5), QPointF(c.x(), c.y() + 4.5));
}
