#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>

class QColor;
class QFont;
class QImage;
class QPainter;
class QPainterPath;
class QString;

// The one place where canvas coordinates (points, y growing upwards) meet a QPainter (y growing
// downwards). It installs a world transform that maps canvas point (x, y) to device
// ((x − origin.x)·scale, deviceHeight − (y − origin.y)·scale); everything else in the annotation code
// draws in canvas coordinates. Text and images, which must not appear mirrored, are drawn through
// the helpers below, which unflip them locally around their own anchor.
class AnnotationPainter {
public:
    // How text is filled. From the glyph cache is what every redraw wants: the glyphs are rasterised
    // once per size and position fraction and then copied. Outlines fill the glyph paths themselves:
    // the same shapes within antialiasing, kept as the reference and for comparison.
    enum class TextFill { glyphCache, outlines };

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
    // Fills one line of text upright on the base line that starts at `baseline` (canvas coordinates).
    void fillTextLine(const QString& text, const QFont& font, const QPointF& baseline, const QColor& color);
    void setTextFill(TextFill fill) { textFill_ = fill; }
    TextFill textFill() const { return textFill_; }

    // Draws `image` upright into a canvas rectangle, without smoothing when `smooth` is false.
    void drawImage(const QRectF& canvasRect, const QImage& image, bool smooth);

private:
    QPainter& painter_;
    QTransform transform_;
    TextFill textFill_ = TextFill::glyphCache;
};
