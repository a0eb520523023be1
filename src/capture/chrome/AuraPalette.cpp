#include "capture/chrome/AuraPalette.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <vector>

const QList<QColor>& auraAccentColors() {
    static const QList<QColor> colors{QColor::fromRgbF(0.98f, 0.38f, 0.25f), QColor::fromRgbF(0.91f, 0.32f, 0.20f),
                                      QColor::fromRgbF(0.99f, 0.51f, 0.38f), QColor::fromRgbF(0.98f, 0.38f, 0.25f)};
    return colors;
}

const QList<QColor>& auraBorderColors() {
    static const QList<QColor> colors{QColor::fromRgbF(0.98f, 0.38f, 0.25f), QColor::fromRgbF(1.0f, 0.66f, 0.30f),
                                      QColor::fromRgbF(0.99f, 0.47f, 0.36f), QColor::fromRgbF(0.98f, 0.42f, 0.56f),
                                      QColor::fromRgbF(0.90f, 0.28f, 0.20f), QColor::fromRgbF(0.98f, 0.38f, 0.25f)};
    return colors;
}

const QList<quint32>& auraBorderColorRing() {
    static const QList<quint32> ring = [] {
        const auto& colors = auraBorderColors();
        QList<quint32> out;
        constexpr int steps = 1024;
        const int segments = int(colors.size()) - 1;
        for (int i = 0; i < steps; ++i) {
            const double t = double(i) / steps * segments;
            const int k = std::min(int(t), segments - 1);
            const double f = t - k;
            const QColor& a = colors[k];
            const QColor& b = colors[k + 1];
            out.append(qRgba(qRound(a.red() + (b.red() - a.red()) * f), qRound(a.green() + (b.green() - a.green()) * f),
                             qRound(a.blue() + (b.blue() - a.blue()) * f), 255));
        }
        return out;
    }();
    return ring;
}

namespace {

// Exact division by a small divisor as a multiply and a shift: sum / window for every sum a box of
// 8-bit values can reach (window < 4096).
struct Divider {
    explicit Divider(int window) : factor((quint64(1) << 32) / quint64(window) + 1) {}
    uchar operator()(int sum) const { return uchar((quint64(sum) * factor) >> 32); }
    quint64 factor;
};

// A box pass of half-width r along each row of an 8-bit image.
void boxPassRows(uchar* data, int width, int height, qsizetype stride, int r) {
    const Divider divide(2 * r + 1);
    std::vector<uchar> line(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        uchar* row = data + y * stride;
        std::copy(row, row + width, line.begin());
        int sum = 0;
        for (int i = 0; i <= r && i < width; ++i)
            sum += line[size_t(i)];
        for (int i = 0; i < width; ++i) {
            row[i] = divide(sum);
            const int out = i - r;
            const int in = i + r + 1;
            sum += (in < width ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
        }
    }
}

// A box pass of half-width r down each column, walking the rows in memory order with one running sum
// per column (reading a column at a time would touch a new cache line at every pixel).
void boxPassColumns(uchar* data, int width, int height, qsizetype stride, int r) {
    const Divider divide(2 * r + 1);
    std::vector<uchar> source(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::copy(data + y * stride, data + y * stride + width, source.begin() + qsizetype(y) * width);
    std::vector<int> sums(static_cast<size_t>(width), 0);
    for (int y = 0; y <= r && y < height; ++y) {
        const uchar* in = source.data() + qsizetype(y) * width;
        for (int x = 0; x < width; ++x)
            sums[size_t(x)] += in[x];
    }
    for (int y = 0; y < height; ++y) {
        uchar* row = data + y * stride;
        for (int x = 0; x < width; ++x)
            row[x] = divide(sums[size_t(x)]);
        if (y + r + 1 < height) {
            const uchar* in = source.data() + qsizetype(y + r + 1) * width;
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] += in[x];
        }
        if (y - r >= 0) {
            const uchar* out = source.data() + qsizetype(y - r) * width;
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] -= out[x];
        }
    }
}

} // namespace

void auraBlurAlpha(QImage& image, double radius) {
    if (radius <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_Alpha8)
        image = image.convertToFormat(QImage::Format_Alpha8);
    // Three box passes of this half-width give a Gaussian of sigma ≈ radius / 2.
    const double sigma = radius * image.devicePixelRatio() / 2;
    const int r = std::max(1, int(std::lround(std::sqrt(12.0 * sigma * sigma / 3 + 1) / 2 - 0.5)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPassRows(image.bits(), image.width(), image.height(), image.bytesPerLine(), r);
        boxPassColumns(image.bits(), image.width(), image.height(), image.bytesPerLine(), r);
    }
}
