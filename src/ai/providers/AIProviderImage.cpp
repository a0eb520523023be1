/*
 * Makes image bytes fit to send, by two routes that both start by sniffing the format from the
 * first bytes. sendable keeps an accepted format as it is and throws when nothing can be made of
 * the rest; preparedForRelay tries to shrink any image and falls back to the given bytes instead
 * of throwing.
 */
#include "ai/providers/AIProviderImage.h"

#include "platform/ImageCodec.h"
#include "platform/ImageEncoder.h"
#include "platform/UserFacingError.h"

#include <QImage>
#include <QPainter>

namespace AIProviderImage {
namespace {
// A null result means the format has to be converted before it is sent.
const char* acceptedMimeType(ImageCodec::Format format) {
    switch (format) {
    case ImageCodec::Format::png:
        return "image/png";
    case ImageCodec::Format::jpeg:
        return "image/jpeg";
    case ImageCodec::Format::gif:
        return "image/gif";
    case ImageCodec::Format::webp:
        return "image/webp";
    default:
        return nullptr;
    }
}

QImage flattenedOnWhite(const QImage& image) {
    QImage flat(image.size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the fill must come before the drawing; transparent
    // parts then show white, as JPEG has no alpha.
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}
} // namespace

Prepared sendable(const QByteArray& bytes) {
    if (const char* mime = acceptedMimeType(ImageCodec::sniff(bytes.left(32))))
        return {bytes, QString::fromLatin1(mime)};
    QString error;
    const QImage image = ImageCodec::decodeBytes(bytes, 0, &error);
    std::optional<QByteArray> png;
    if (!image.isNull())
        png = ImageEncoder::encode(image, ImageEncoder::Settings{ImageEncoder::Format::png, 1.0, false, {}});
    if (!png)
        throw UserFacingError(QStringLiteral("This image can't be sent to the AI provider: %1")
                                  .arg(error.isEmpty() ? QStringLiteral("it could not be converted.") : error));
    return {*png, QStringLiteral("image/png")};
}

QByteArray preparedForRelay(const QByteArray& bytes) {
    const bool accepted = acceptedMimeType(ImageCodec::sniff(bytes.left(32))) != nullptr;
    const QImage image = ImageCodec::decodeBytes(bytes, relayMaxPixelSize);
    if (image.isNull())
        return bytes;
    const std::optional<QByteArray> jpeg = ImageEncoder::encode(
        flattenedOnWhite(image), ImageEncoder::Settings{ImageEncoder::Format::jpeg, 0.6, false, {}});
    if (!jpeg)
        return bytes;
    // An accepted 300 KB PNG whose JPEG takes 400 KB stays as it is, while a HEIC is replaced even
    // when its JPEG is larger.
    if (!accepted || jpeg->size() < bytes.size())
        return *jpeg;
    return bytes;
}
} // namespace AIProviderImage
