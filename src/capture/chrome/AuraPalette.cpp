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

// One horizontal and one vertical box pass of half-width r over an 8-bit image.
void boxPass(uchar* data, int width, int height, qsizetype stride, int r, bool horizontal) {
    if (r <= 0)
        return;
    const int length = horizontal ? width : height;
    const int lines = horizontal ? height : width;
    std::vector<uchar> line(static_cast<size_t>(length));
    const int window = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> uchar& { return horizontal ? data[l * stride + i] : data[qsizetype(i) * stride + l]; };
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = at(i);
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            at(i) = uchar(sum / window);
            const int out = i - r;
            const int in = i + r + 1;
            sum += (in < length ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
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
        boxPass(image.bits(), image.width(), image.height(), image.bytesPerLine(), r, true);
        boxPass(image.bits(), image.width(), image.height(), image.bytesPerLine(), r, false);
    }
}
