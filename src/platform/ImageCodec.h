#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Reading image files: what a file holds, decoding it with a bounded allocation, and downscaled
// thumbnails. Encoding lives in ImageEncoder.
namespace ImageCodec {
enum class Format { unknown, png, jpeg, gif, bmp, tiff, webp, heic, avif };

// Large enough for a tall scrolling capture (a 1920 × 100,000 px image is about 770 MB in ARGB32);
// anything bigger is refused before its pixels are allocated.
inline constexpr int kAllocationLimitMB = 1024;

// From the first bytes only (the name is never trusted).
Format sniff(const QByteArray& head);
Format sniffFile(const QString& path);

// The first image of the file, with its orientation applied; a null image when the file is missing,
// not an image, damaged or too large. error (optional) receives the reason.
QImage decodeFile(const QString& path, QString* error = nullptr);

// The first image scaled so that its longer side is at most maxPixelSize (never enlarged), with its
// orientation applied; decoders that can decode at a reduced size do so. Null on failure.
QImage thumbnail(const QString& path, int maxPixelSize, QString* error = nullptr);

// The same for image bytes held in memory; HEIC is decoded through libheif. maxPixelSize 0 keeps the
// full size. Null when the bytes are no image this computer can read or are too large.
QImage decodeBytes(const QByteArray& bytes, int maxPixelSize = 0, QString* error = nullptr);

// The size the bytes will have once decoded and turned as they are shown, read from the header alone;
// invalid when the header gives no size.
QSize encodedSize(const QByteArray& bytes);

// The form the editor and the previews draw from: premultiplied 8-bit ARGB in a known colour space
// (sRGB when the picture names none). A picture already in that form is handed back, nothing copied;
// any other is converted, which for a large one takes long enough to belong off the UI thread.
QImage drawingForm(QImage image);
} // namespace ImageCodec
