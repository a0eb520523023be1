#pragma once

#include <QImage>
#include <QSize>

namespace TestImages {
// Opaque pixels from a linear congruential sequence: nothing in them compresses, so an encoder or a
// transfer works on every byte. The same seed gives the same picture.
inline QImage noise(QSize size, quint32 seed, QImage::Format format = QImage::Format_RGB32) {
    QImage image(size, format);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
    }
    return image;
}
} // namespace TestImages
