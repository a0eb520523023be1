/*
 * Resolves the colours and fonts of the colour controls through Appearance and paints their shared
 * no-colour pattern. The colour functions pass the widget on with every call and keep nothing, and
 * the forms with an alpha start from the plain form and overwrite its opacity.
 */
#include "annotation/AnnotationColorControlColors.h"

#include "platform/Appearance.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace AnnotationColorControlColors {

namespace {

// Sets the alpha instead of multiplying it: a colour of alpha 0.8 asked for at 0.5 comes out at
// 0.5, not 0.4.
QColor replacingAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

QColor label(const QWidget* widget) {
    return Appearance::color(SystemColor::label, widget);
}

QColor label(const QWidget* widget, double alpha) {
    return replacingAlpha(label(widget), alpha);
}

QColor secondaryLabel(const QWidget* widget) {
    return Appearance::color(SystemColor::secondaryLabel, widget);
}

QColor separator(const QWidget* widget) {
    return Appearance::color(SystemColor::separator, widget);
}

QColor separator(const QWidget* widget, double alpha) {
    return replacingAlpha(separator(widget), alpha);
}

QColor accent(const QWidget* widget) {
    return Appearance::color(SystemColor::controlAccent, widget);
}

QFont controlFont(const QWidget*, double size, QFont::Weight weight, bool monospaced) {
    return monospaced ? Appearance::monospacedSystemFont(size, weight) : Appearance::systemFont(size, weight);
}

void paintNoColorPattern(QPainter& painter, const QPainterPath& shape) {
    painter.save();
    // The fill below covers the whole bounding rectangle, so this clip is what gives the pattern
    // its shape. Intersecting keeps a clip the caller has set.
    painter.setClipPath(shape, Qt::IntersectClip);
    const QRectF rect = shape.boundingRect();
    painter.fillRect(rect, Qt::white);
    painter.setPen(QPen(Appearance::color(SystemColor::red, false), 1.5));
    // Lower left to upper right on screen, as the diagonal runs in the model's y-up space.
    painter.drawLine(QPointF(rect.left() + 2, rect.bottom() - 2), QPointF(rect.right() - 2, rect.top() + 2));
    painter.restore();
}

} // namespace AnnotationColorControlColors
