#include "AnnotationColorControlColors.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace AnnotationColorControlColors {

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

bool isDark(const QWidget* widget) {
    return widget->palette().color(QPalette::Window).lightnessF() < 0.5;
}

} // namespace

QColor label(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

QColor label(const QWidget* widget, double alpha) {
    return withAlpha(label(widget), alpha);
}

QColor secondaryLabel(const QWidget* widget) {
    return label(widget, isDark(widget) ? 0.55 : 0.5);
}

QColor separator(const QWidget* widget) {
    return label(widget, isDark(widget) ? 0.16 : 0.1);
}

QColor separator(const QWidget* widget, double alpha) {
    return label(widget, alpha);
}

QColor accent(const QWidget* widget) {
    return widget->palette().color(QPalette::Highlight);
}

QFont controlFont(const QWidget* widget, double size, QFont::Weight weight, bool monospaced) {
    QFont font = QFontDatabase::systemFont(monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    const int dpi = widget && widget->logicalDpiY() > 0 ? widget->logicalDpiY() : 96;
    font.setPointSizeF(size * 72.0 / dpi);
    font.setWeight(weight);
    return font;
}

void paintNoColorPattern(QPainter& painter, const QPainterPath& shape) {
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    const QRectF rect = shape.boundingRect();
    painter.fillRect(rect, Qt::white);
    painter.setPen(QPen(QColor(255, 59, 48), 1.5));
    // Lower left to upper right on screen, as the diagonal runs in the model's y-up space.
    painter.drawLine(QPointF(rect.left() + 2, rect.bottom() - 2), QPointF(rect.right() - 2, rect.top() + 2));
    painter.restore();
}

} // namespace AnnotationColorControlColors
