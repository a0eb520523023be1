#pragma once

// Frames of synthetic pages for the scrolling-capture tests: a window of `height` rows starting at
// document row `offset`, built row by row so that long pages cost no memory up front.

#include "SyntheticScrollingPage.h"
#include "platform/ScrollingCaptureFrame.h"

#include <cmath>
#include <cstring>
#include <functional>

using PagePixel = std::function<QRgb(int row, int x)>;

inline QImage pageWindow(const PagePixel& pixel, int offset, int height, int width) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = pixel(offset + y, x);
    }
    return image;
}

inline ScrollingCaptureFrame textFrame(int offset, int height, int width = 320, qint64 time = 0) {
    return ScrollingCaptureFrame::fromImage(pageWindow(SyntheticScrollingPage::documentPixel, offset, height, width),
                                            time);
}

// The first row where two images of one width differ (RGB32), or -1; the shorter one's height when
// one holds more rows.
inline int firstDifferentRow(const QImage& a, const QImage& b) {
    const int rows = std::min(a.height(), b.height());
    for (int y = 0; y < rows; ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0)
            return y;
    return a.height() == b.height() ? -1 : rows;
}

// Smooth colour fields with a few soft blobs, like a photograph.
inline QRgb photoPixel(int row, int x) {
    const double r = 128 + 90 * std::sin(row * 0.021 + x * 0.013) + 30 * std::sin(row * 0.11);
    const double g = 128 + 80 * std::cos(row * 0.017 - x * 0.009);
    const double b = 128 + 60 * std::sin((row + x) * 0.031);
    return qRgb(std::clamp(int(r), 0, 255), std::clamp(int(g), 0, 255), std::clamp(int(b), 0, 255));
}

// Mostly empty paper with a short text line every 90 rows.
inline QRgb sparsePixel(int row, int x) {
    if (row % 90 < 14 && x > 20 && x < 260)
        return SyntheticScrollingPage::documentPixel(row, x);
    return qRgb(250, 250, 250);
}

// Rows that repeat every 24 rows: no offset is better than its neighbours a period away.
inline QRgb stripePixel(int row, int x) {
    const int phase = row % 24;
    return qRgb(phase * 10, 255 - phase * 9, (x / 8 % 2) ? 40 + phase * 5 : 200 - phase * 3);
}

// Lines of one and the same text that differ only in a number near their left end, as in a
// terminal or a table: 20 rows a line, 14 of them ink.
inline QRgb numberedLinePixel(int row, int x) {
    const int line = row / 20;
    const int y = row % 20;
    if (y >= 14)
        return qRgb(252, 252, 252);
    uint32_t h;
    if (x >= 24 && x < 56)
        h = SyntheticScrollingPage::hash(uint32_t(line) * 131U + uint32_t(y) * 17U + uint32_t(x / 4) * 7U);
    else
        h = SyntheticScrollingPage::hash(uint32_t(y) * 977U + uint32_t(x / 3) * 31U + 5U);
    return h % 100 < 35 ? qRgb(40, 40, 48) : qRgb(252, 252, 252);
}

// The window after a scroll to `offset`, caught while it repaints top to bottom: the rows from
// `paintedRows` down still show the picture at `before`.
inline QImage tornWindow(const PagePixel& pixel, int before, int offset, int paintedRows, int height, int width) {
    QImage image = pageWindow(pixel, offset, height, width);
    const QImage old = pageWindow(pixel, before, height, width);
    for (int y = paintedRows; y < height; ++y)
        std::memcpy(image.scanLine(y), old.constScanLine(y), size_t(width) * 4);
    return image;
}

// A terminal listing zero-padded numbers, one a line, in a column 40 pixels wide at the left of a wide
// window: 19 rows a line, four digits of 10 × 13 pixels each, drawn from a fixed raster per digit.
inline QRgb textColumnPixel(int row, int x) {
    const int line = row / 19;
    const int y = row % 19 - 3;
    const int column = x - 4;
    if (y < 0 || y >= 13 || column < 0 || column >= 40)
        return qRgb(255, 255, 255);
    int number = line + 1;
    for (int place = 3 - column / 10; place > 0; --place)
        number /= 10;
    const int digit = number % 10;
    const uint32_t h =
        SyntheticScrollingPage::hash(uint32_t(digit) * 7717U + uint32_t(y) * 131U + uint32_t(column % 10));
    return h % 100 < 40 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
}
