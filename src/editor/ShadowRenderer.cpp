/*
 * Turns a shape's alpha into a soft tinted image and paints that image behind the shape. Both
 * kinds of shadow draw the shape into a reduced alpha plane with a margin around it, then share
 * one blur-and-tint step. The result carries its margin and reduction factor, and drawing needs
 * both to bring the image back to full size in the right place. Rounded rectangles pass through a
 * cache guarded by a mutex, which is not held during the blur, so a slow render does not block
 * other lookups.
 */
#include "editor/ShadowRenderer.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int kCacheEntries = 6;
constexpr qint64 kCacheBytes = 48ll * 1024 * 1024;

// Reduce more when the blur is wide: the reduced image stays smooth and the passes stay short.
double reductionFor(double sigma) {
    if (sigma >= 6)
        return 4;
    if (sigma >= 4)
        return 2;
    return 1;
}

// Three box widths whose passes add up to a Gaussian of `sigma`.
std::array<int, 3> boxWidths(double sigma) {
    // For sigma 5 the ideal width is sqrt(101), about 10.05. Its floor 10 is even, so lower
    // becomes 9 and upper 11; mIdeal is 1.5, which rounds to 2, and the passes are 9, 9 and 11
    // wide. Widths must be odd so that each box has a centre pixel and does not shift the shadow.
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double mIdeal = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const int m = int(std::lround(mIdeal));
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i)
        widths[size_t(i)] = i < m ? lower : upper;
    return widths;
}

// One running-sum box pass along a row.
void boxPassRow(const float* in, float* out, int count, int radius) {
    // The divisor is the full width even where the window hangs over an end, so pixels outside
    // count as 0. With radius 1 the row 0, 9, 0 becomes 3, 3, 3.
    const float norm = 1.0f / float(2 * radius + 1);
    float sum = 0;
    for (int i = 0; i <= std::min(radius, count - 1); ++i)
        sum += in[i];
    for (int i = 0; i < count; ++i) {
        out[i] = sum * norm;
        const int add = i + radius + 1;
        const int drop = i - radius;
        if (add < count)
            sum += in[add];
        if (drop >= 0)
            sum -= in[drop];
    }
}

// The same pass down the columns, a whole row at a time so that memory is read in order.
void boxPassColumns(const float* in, float* out, int w, int h, int radius, std::vector<float>& sums) {
    const float norm = 1.0f / float(2 * radius + 1);
    // One running total per column; assign also wipes what the previous pass left, as the caller
    // reuses the vector.
    sums.assign(size_t(w), 0.0f);
    for (int y = 0; y <= std::min(radius, h - 1); ++y) {
        const float* row = in + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            sums[size_t(x)] += row[x];
    }
    for (int y = 0; y < h; ++y) {
        float* target = out + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            target[x] = sums[size_t(x)] * norm;
        const int add = y + radius + 1;
        const int drop = y - radius;
        if (add < h) {
            const float* row = in + size_t(add) * size_t(w);
            for (int x = 0; x < w; ++x)
                sums[size_t(x)] += row[x];
        }
        if (drop >= 0) {
            const float* row = in + size_t(drop) * size_t(w);
            for (int x = 0; x < w; ++x)
                sums[size_t(x)] -= row[x];
        }
    }
}

} // namespace

ShadowRenderer& ShadowRenderer::shared() {
    static ShadowRenderer renderer;
    return renderer;
}

void ShadowRenderer::boxBlur3(QImage& alpha8, double sigma) {
    const int w = alpha8.width(), h = alpha8.height();
    if (w == 0 || h == 0 || sigma <= 0)
        return;
    // The passes work on floats, so rounding happens once at the end and does not build up over
    // six passes.
    std::vector<float> a(size_t(w) * size_t(h)), b(a.size());
    for (int y = 0; y < h; ++y) {
        const uchar* line = alpha8.constScanLine(y);
        for (int x = 0; x < w; ++x)
            a[size_t(y) * size_t(w) + size_t(x)] = line[x];
    }
    std::vector<float> sums;
    for (int width : boxWidths(sigma)) {
        const int r = (width - 1) / 2;
        // A box one pixel wide changes nothing. A sigma of 0.1 gives 1, 1, 1, so the plane stays
        // as it was.
        if (r == 0)
            continue;
        // Rows go from a to b and columns from b back to a, so a holds the current state after
        // each width, skipped or not.
        for (int y = 0; y < h; ++y)
            boxPassRow(a.data() + size_t(y) * size_t(w), b.data() + size_t(y) * size_t(w), w, r);
        boxPassColumns(b.data(), a.data(), w, h, r, sums);
    }
    for (int y = 0; y < h; ++y) {
        uchar* line = alpha8.scanLine(y);
        const float* source = a.data() + size_t(y) * size_t(w);
        // Adding and subtracting floats can drift slightly past the ends of the range, hence the
        // clamp before narrowing to a byte.
        for (int x = 0; x < w; ++x)
            line[x] = uchar(std::clamp(int(source[x] + 0.5f), 0, 255));
    }
}

ShadowRenderer::Shadow ShadowRenderer::blurred(const QImage& smallMask, double sigma, double factor, double outset,
                                               const QColor& color) {
    QImage plane = smallMask;
    // Sigma is in output pixels and the plane is smaller by factor, so both must shrink together.
    // Writing to plane detaches it, which leaves the caller's mask unchanged.
    boxBlur3(plane, sigma / factor);
    QImage tinted(plane.size(), QImage::Format_ARGB32_Premultiplied);
    if (tinted.isNull())
        return {};
    const double alpha = color.alphaF();
    const int r = color.red(), g = color.green(), bl = color.blue();
    for (int y = 0; y < plane.height(); ++y) {
        const uchar* in = plane.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < plane.width(); ++x) {
            // The format is premultiplied, so each channel is scaled by the final alpha. A plane
            // value of 200 under a colour alpha of 0.5 gives 100, and a red of 255 is stored as
            // 100.
            const int a = int(in[x] * alpha + 0.5);
            out[x] = qRgba(r * a / 255, g * a / 255, bl * a / 255, a);
        }
    }
    return {tinted, outset, factor};
}

ShadowRenderer::Shadow ShadowRenderer::roundedRectShadow(const QSize& pixelSize, double radius, double blur,
                                                         const QColor& color) {
    if (pixelSize.isEmpty() || blur < 0 || color.alpha() == 0)
        return {};
    {
        QMutexLocker lock(&mutex_);
        for (qsizetype i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            if (e.size == pixelSize && e.radius == radius && e.blur == blur && e.color == color.rgba()) {
                // A hit moves to the end, which keeps it away from the front where eviction
                // starts.
                entries_.move(i, entries_.size() - 1);
                return entries_.last().shadow;
            }
        }
    }
    const double sigma = blur / 2;
    const double factor = reductionFor(sigma);
    // Three sigmas hold nearly all of the blur, and one more reduced pixel leaves room for the
    // soft edge. Blur 20 gives sigma 10, factor 4 and outset 34, so a 100 × 50 shape needs a 42 ×
    // 30 plane.
    const double outset = std::ceil(3 * sigma) + factor;
    const QSize small(int(std::ceil((pixelSize.width() + 2 * outset) / factor)),
                      int(std::ceil((pixelSize.height() + 2 * outset) / factor)));
    QImage mask(small, QImage::Format_Alpha8);
    if (mask.isNull())
        return {};
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(1 / factor, 1 / factor);
        QPainterPath path;
        const QRectF shape(outset, outset, pixelSize.width(), pixelSize.height());
        // A radius beyond half the shorter side is cut to it, giving a pill shape.
        const double rr = std::clamp(radius, 0.0, std::min(shape.width(), shape.height()) / 2);
        path.addRoundedRect(shape, rr, rr);
        p.fillPath(path, Qt::black);
    }
    const Shadow shadow = blurred(mask, sigma, factor, outset, color);
    QMutexLocker lock(&mutex_);
    ++renderCount_;
    entries_.append({pixelSize, radius, blur, color.rgba(), shadow});
    qint64 bytes = 0;
    for (const Entry& e : entries_)
        bytes += e.shadow.image.sizeInBytes();
    // The oldest entries go first. The newest stays even when it alone exceeds the byte limit.
    while (entries_.size() > 1 && (entries_.size() > kCacheEntries || bytes > kCacheBytes)) {
        bytes -= entries_.first().shadow.image.sizeInBytes();
        entries_.removeFirst();
    }
    return shadow;
}

ShadowRenderer::Shadow ShadowRenderer::maskShadow(const QImage& mask, double blur, const QColor& color) {
    if (mask.isNull() || blur < 0 || color.alpha() == 0)
        return {};
    const double sigma = blur / 2;
    const double factor = reductionFor(sigma);
    const double outset = std::ceil(3 * sigma) + factor;
    const QSize small(int(std::ceil((mask.width() + 2 * outset) / factor)),
                      int(std::ceil((mask.height() + 2 * outset) / factor)));
    QImage plane(small, QImage::Format_Alpha8);
    if (plane.isNull())
        return {};
    plane.fill(0);
    {
        QPainter p(&plane);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(1 / factor, 1 / factor);
        p.drawImage(QPointF(outset, outset), mask);
    }
    return blurred(plane, sigma, factor, outset, color);
}

void ShadowRenderer::draw(QPainter& painter, const Shadow& shadow, const QRectF& canvasRect, const QPointF& pixelOffset,
                          double scale) {
    if (shadow.isNull() || !(scale > 0))
        return;
    // Pixels become canvas points here. With scale 2, an outset of 34 is 17 points, and 42 image
    // pixels at factor 4 span 84 points: a 50-point shape with 17 on either side.
    const double outset = shadow.pixelOutset / scale;
    const double w = shadow.image.width() * shadow.pixelFactor / scale;
    const double h = shadow.image.height() * shadow.pixelFactor / scale;
    const double left = canvasRect.x() - outset + pixelOffset.x() / scale;
    const double top = canvasRect.y() + canvasRect.height() + outset + pixelOffset.y() / scale; // y-up
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The image's first row is its top: unflip around the top edge.
    painter.translate(left, top);
    painter.scale(1, -1);
    painter.drawImage(QRectF(0, 0, w, h), shadow.image);
    painter.restore();
}

int ShadowRenderer::renderCount() const {
    QMutexLocker lock(&mutex_);
    return renderCount_;
}

void ShadowRenderer::clear() {
    QMutexLocker lock(&mutex_);
    entries_.clear();
}
