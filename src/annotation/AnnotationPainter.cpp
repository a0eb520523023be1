#include "annotation/AnnotationPainter.h"

#include <QHash>
#include <QImage>
#include <QMutex>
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

namespace {

// Glyph outlines at the origin for the texts on screen: a redraw while dragging repaints the same few
// strings over and over, and loading outlines from the font is not free. Bounded, and emptied
// completely when full.
class TextPathCache {
public:
    QPainterPath glyphs(const QString& text, const QFont& font) {
        const QString key = font.key() + QLatin1Char('\x1f') + text;
        {
            QMutexLocker lock(&mutex_);
            const auto found = glyphs_.constFind(key);
            if (found != glyphs_.constEnd())
                return found.value();
        }
        QPainterPath path;
        path.addText(QPointF(0, 0), font, text);
        // Glyph outlines come y-down; mirror them so they read upright in a y-up canvas.
        path = QTransform(1, 0, 0, -1, 0, 0).map(path);
        QMutexLocker lock(&mutex_);
        if (glyphs_.size() >= kCapacity)
            glyphs_.clear();
        glyphs_.insert(key, path);
        return path;
    }

private:
    static constexpr int kCapacity = 256;
    QMutex mutex_;
    QHash<QString, QPainterPath> glyphs_;
};

TextPathCache& textPathCache() {
    static TextPathCache cache;
    return cache;
}

} // namespace

QPainterPath AnnotationPainter::textLinePath(const QString& text, const QFont& font, const QPointF& baseline) {
    return textPathCache().glyphs(text, font).translated(baseline);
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
