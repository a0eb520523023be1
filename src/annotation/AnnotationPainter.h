#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>

class QFont;
class QImage;
class QPainter;
class QPainterPath;

// The one place where canvas coordinates (points, y growing upwards) meet a QPainter (y growing
// downwards). It installs a world transform that maps canvas point (x, y) to device
// ((x − origin.x)·scale, deviceHeight − (y − origin.y)·scale); everything else in the annotation code
// draws in canvas coordinates. Text and images, which must not appear mirrored, are drawn through
// the helpers below, which unflip them locally around their own anchor.
class AnnotationPainter {
public:
    AnnotationPainter(QPainter& painter, double deviceHeight, const QPointF& canvasOrigin = QPointF(),
                      double scale = 1);
    ~AnnotationPainter();
    AnnotationPainter(const AnnotationPainter&) = delete;
    AnnotationPainter& operator=(const AnnotationPainter&) = delete;

    QPainter& painter() { return painter_; }
    // The canvas → device transform.
    const QTransform& transform() const { return transform_; }
    // The clip's bounding box in canvas coordinates, or a null rectangle when nothing is clipped.
    QRectF clipBoundingBox() const;

    // The outline of one line of text whose base line starts at `baseline` (canvas coordinates),
    // upright on screen.
    static QPainterPath textLinePath(const QString& text, const QFont& font, const QPointF& baseline);
    // Draws `image` upright into a canvas rectangle, without smoothing when `smooth` is false.
    void drawImage(const QRectF& canvasRect, const QImage& image, bool smooth);

private:
    QPainter& painter_;
    QTransform transform_;
};
