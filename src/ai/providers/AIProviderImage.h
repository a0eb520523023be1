#pragma once

#include <QByteArray>
#include <QString>

// Image bytes as a provider receives them. Providers accept PNG, JPEG, GIF and WebP; anything else
// (HEIC, TIFF, AVIF, BMP, …) is decoded and re-encoded first, so bytes are never sent under a type they
// are not. The work decodes images: call it off the UI thread.
namespace AIProviderImage {

struct Prepared {
    QByteArray bytes;
    QString mimeType;
};

// The bytes unchanged when their type is one providers accept (told by their signature), else
// re-encoded as PNG. Throws UserFacingError when the bytes are no image this computer can read.
Prepared sendable(const QByteArray& bytes);

// For the cloud relay: the longest side at most 1568 pixels, transparent parts flattened onto white,
// encoded as JPEG at quality 0.6; the smaller of that and the given bytes is sent, except that bytes of
// a type providers do not accept are always replaced. Bytes that are no image come back unchanged (the
// relay then reports what it thinks of them).
inline constexpr int relayMaxPixelSize = 1568;
QByteArray preparedForRelay(const QByteArray& bytes);

} // namespace AIProviderImage
