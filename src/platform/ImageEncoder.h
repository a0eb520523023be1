#pragma once

#include <QByteArray>
#include <QSizeF>
#include <optional>

class QImage;

// Turns pixels into file bytes. 8-bit RGB(A) PNG goes through PngStripEncoder (all cores); other PNG,
// JPEG and TIFF through Qt's writers, WebP through libwebp and
// HEIC through libheif (HEVC). Safe to call from any thread; nothing is cached between calls.
namespace ImageEncoder {

enum class Format { png, jpeg, webp, heic, tiff };

struct Settings {
    Format format = Format::png;
    // 0…1; used by jpeg, lossy webp and heic, ignored by png and tiff.
    double quality = 1.0;
    // WebP only: pixel-exact output (quality then only trades time for size).
    bool lossless = false;
    // The image's size in points; PNG, JPEG and TIFF record it as the resolution (72 dpi per point).
    // Empty: the pixel size, that is 72 dpi.
    QSizeF pointSize;
};

// The encoded bytes, or nullopt when the encoder gives none (a null image, an encoder error, an image
// larger than the format allows).
std::optional<QByteArray> encode(const QImage& image, const Settings& settings);

} // namespace ImageEncoder
