#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QTransform>
#include <functional>

class AnnotationRenderCache;
class QColor;
class QFont;
class QImage;
class QPainter;
class QPainterPath;
class QPen;
class QString;

// The one place where canvas coordinates (points, y growing upwards) meet a QPainter (y growing
// downwards). It installs a world transform that maps canvas point (x, y) to device
// ((x − origin.x)·scale, deviceHeight − (y − origin.y)·scale); everything else in the annotation code
// draws in canvas coordinates. Text and images, which must not appear mirrored, are drawn through
// the helpers below, which unflip them locally around their own anchor.
class AnnotationPainter {
public:
    // How text is drawn. From the glyph cache is what every redraw wants: the glyphs are rasterised
    // once per size and position fraction and then copied, and stroked outlines (and glyphs too large
    // for that cache) are rasterised once into a picture when a render cache is given. Outlines fill
    // and stroke the glyph paths on every draw: the same shapes within antialiasing, kept as the
    // reference and for comparison.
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
    // Glyphs too large for the glyph cache are kept as a picture in `cache` when one is given.
    void fillTextLine(const QString& text, const QFont& font, const QPointF& baseline, const QColor& color,
                      AnnotationRenderCache* cache = nullptr);
    // Strokes the glyph outlines of several lines of text, as one shape, with `pen`; the stroke is
    // kept as a picture in `cache` when one is given.
    void strokeTextLines(const QStringList& lines, const QList<QPointF>& baselines, const QFont& font, const QPen& pen,
                         AnnotationRenderCache* cache = nullptr);
    // Draws what `paint` draws around `anchor` (canvas coordinates; `bounds` holds all of it, relative
    // to the anchor) from a picture kept in `cache` under `key` with the device transform and the
    // anchor's fraction of a pixel: the pixels drawing would give, for the price of a copy. Without a
    // cache it just draws.
    void drawCached(AnnotationRenderCache* cache, const QString& key, const QPointF& anchor,
                    const std::function<QRectF()>& bounds, const std::function<void(QPainter&)>& paint);
    void setTextFill(TextFill fill) { textFill_ = fill; }
    TextFill textFill() const { return textFill_; }

    // Draws `image` upright into a canvas rectangle, without smoothing when `smooth` is false.
    void drawImage(const QRectF& canvasRect, const QImage& image, bool smooth);

private:
    // Device pixels per canvas point.
    double deviceScale() const;

    QPainter& painter_;
    QTransform transform_;
    TextFill textFill_ = TextFill::glyphCache;
};
