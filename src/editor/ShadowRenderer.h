#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPointF>
#include <QRectF>
#include <QSize>

class QPainter;

// Soft drop shadows of rounded rectangles (and of arbitrary alpha masks), made the way a compositor
// makes them: the shape's alpha at a reduced size, three box-blur passes in each direction (together
// close to a Gaussian with σ = blur / 2), tinted, and scaled up with smoothing when drawn. Blur,
// offset and size are in output pixels, so a shadow looks the same at every zoom of the canvas.
//
// Rounded-rectangle shadows are cached by (pixel size, radius, blur, colour): changing annotations or
// the watermark never blurs again. The cache is bounded by entry count and bytes.
class ShadowRenderer {
public:
    struct Shadow {
        QImage image;       // reduced-size tinted shadow, premultiplied; null when there is none
        double pixelOutset; // how far (output pixels) the image reaches out of the shape on each side
        double pixelFactor; // output pixels per image pixel
        bool isNull() const { return image.isNull(); }
    };

    static ShadowRenderer& shared();

    // The shadow of a rounded rectangle of `pixelSize` output pixels and corner radius `radius`
    // (pixels), blurred by `blur` pixels, in `color` (its alpha is the shadow's strength).
    Shadow roundedRectShadow(const QSize& pixelSize, double radius, double blur, const QColor& color);
    // The shadow of an arbitrary alpha mask (output pixels); not cached.
    static Shadow maskShadow(const QImage& mask, double blur, const QColor& color);

    // Draws `shadow` for a shape occupying `canvasRect` in the painter's y-up canvas points, moved by
    // `pixelOffset` output pixels (y up), where one point is `scale` output pixels.
    static void draw(QPainter& painter, const Shadow& shadow, const QRectF& canvasRect, const QPointF& pixelOffset,
                     double scale);

    // How many blurs the cache has made; the rendering benchmarks and tests read it.
    int renderCount() const;
    void clear();

    // The separable three-pass box blur on an 8-bit alpha plane, edges outside counting as 0.
    static void boxBlur3(QImage& alpha8, double sigma);

private:
    struct Entry {
        QSize size;
        double radius;
        double blur;
        QRgb color;
        Shadow shadow;
    };
    static Shadow blurred(const QImage& smallMask, double sigma, double factor, double outset, const QColor& color);

    mutable QMutex mutex_;
    QList<Entry> entries_; // most recently used last
    int renderCount_ = 0;
};
