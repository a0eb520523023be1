#pragma once

#include <QImage>
#include <QtGlobal>
#include <optional>

// One grab of the area being scrolled: packed 32-bit rows, top row first, each pixel blue, green, red,
// then alpha (or padding) in memory, as the X server delivers them. The stamp is taken just before the
// grab, on the program's monotonic clock, so anything posted before it shows in the pixels.
struct ScrollingCaptureFrame {
    QImage image;
    qint64 presentationTimeMs = -1;

    int width() const { return image.width(); }
    int height() const { return image.height(); }
    qsizetype bytesPerRow() const { return image.bytesPerLine(); }
    qsizetype byteCount() const { return image.sizeInBytes(); }
    bool isNull() const { return image.isNull(); }
    const uchar* row(int y) const { return image.constScanLine(y); }

    // Rows startRow … startRow + rowCount − 1 as an image of their own (a private copy), or nothing
    // when the range is empty or leaves the frame.
    std::optional<QImage> makeImage(int startRow, int rowCount) const;

    // Wraps an image as a frame: 32-bit images are kept as they are; anything else becomes RGB32.
    static ScrollingCaptureFrame fromImage(QImage image, qint64 presentationTimeMs);
};
