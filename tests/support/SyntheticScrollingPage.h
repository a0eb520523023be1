#pragma once

// A long synthetic document for the scrolling-capture tests and benchmarks: every row differs from
// every other (text-like dark runs on white, placed by a hash of row and column), so a stitch that
// is off by one row shows. A sticky header and footer of their own patterns can frame it.

#include <QImage>
#include <cstdint>

namespace SyntheticScrollingPage {
inline uint32_t hash(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

inline QRgb documentPixel(int row, int x) {
    const uint32_t h = hash(uint32_t(row) * 7919U + uint32_t(x / 6) * 104729U + 17U);
    if (h % 100 < 30) {
        const int ink = int((h >> 8) % 90);
        return qRgb(ink, ink, ink + int((h >> 20) % 40));
    }
    const int paper = 236 + int((h >> 16) % 20);
    return qRgb(paper, paper, paper);
}

// Rows firstRow … firstRow + height − 1 of the document.
inline QImage document(int width, int height, int firstRow = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = documentPixel(firstRow + y, x);
    }
    return image;
}

// A band of its own colour family: `seed` 1 for a header, 2 for a footer.
inline QImage band(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t h = hash(uint32_t(seed) * 1000003U + uint32_t(y) * 613U + uint32_t(x / 10) * 389U);
            image.setPixel(x, y, seed == 1 ? qRgb(30, 60, 150 + int(h % 80)) : qRgb(20, 120 + int(h % 80), 60));
        }
    return image;
}
} // namespace SyntheticScrollingPage
