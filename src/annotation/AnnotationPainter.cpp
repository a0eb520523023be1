#include "AnnotationPainter.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

AnnotationPainter::AnnotationPainter(QPainter& painter, double deviceHeight, const QPointF& canvasOrigin, double scale)
    : painter_(painter) {
    // Device y = deviceHeight − (y − origin.y)·scale.
    transform_ = QTransform(scale, 0, 0, -scale, -canvasOrigin.x() * scale, deviceHeight + canvasOrigin.y() * scale);
    painter_.save();
    painter_.setWorldTransform(transform_, true);
    painter_.setRenderHint(QPainter::Antialiasing, true);
}

AnnotationPainter::~AnnotationPainter() {
    painter_.restore();
}

QRectF AnnotationPainter::clipBoundingBox() const {
    if (!painter_.hasClipping())
        return QRectF();
    return painter_.clipBoundingRect();
}

QPainterPath AnnotationPainter::textLinePath(const QString& text, const QFont& font, const QPointF& baseline) {
    QPainterPath glyphs;
    glyphs.addText(QPointF(0, 0), font, text);
    // Glyph outlines come y-down; mirror them about the base line so they read upright in a y-up canvas.
    return QTransform(1, 0, 0, -1, baseline.x(), baseline.y()).map(glyphs);
}

void AnnotationPainter::drawImage(const QRectF& canvasRect, const QImage& image, bool smooth) {
    painter_.save();
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    // The image's top row belongs at the rectangle's top (its largest y).
    painter_.translate(canvasRect.x(), canvasRect.y() + canvasRect.height());
    painter_.scale(1, -1);
    painter_.drawImage(QRectF(0, 0, canvasRect.width(), canvasRect.height()), image);
    painter_.restore();
}
