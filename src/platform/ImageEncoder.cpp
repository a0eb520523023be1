/*
 * Encodes a QImage into file bytes held in memory. encode is the entry point: it rejects empty
 * images, then picks an encoder by format. The WebP and HEIC encoders first convert the pixels to
 * the layout their library reads. Every failure ends as nullopt without a reason, and library
 * objects are released on each way out. The point size reaches only the PNG, JPEG and TIFF paths.
 */
#include "platform/ImageEncoder.h"

#include "platform/HeifLibrary.h"
#include "platform/PngStripEncoder.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <webp/encode.h>

namespace {

// 72 dots per inch per point, in the dots per metre that Qt's writers store.
void applyPointSize(QImage& image, const QSizeF& pointSize) {
    // A size that is zero or negative on either side gives no usable resolution, so both axes are
    // left untouched.
    if (pointSize.width() <= 0 || pointSize.height() <= 0)
        return;
    const double metresPerPoint = 0.0254 / 72.0;
    // An image 200 pixels wide shown at 100 points gives 200 / (100 × 0.0254 / 72) ≈ 5669 dots per
    // metre, that is 144 dpi. The lower bound of 1 keeps a very coarse resolution from rounding to
    // zero.
    image.setDotsPerMeterX(std::max(1, int(std::lround(image.width() / (pointSize.width() * metresPerPoint)))));
    image.setDotsPerMeterY(std::max(1, int(std::lround(image.height() / (pointSize.height() * metresPerPoint)))));
}

std::optional<QByteArray> encodeWithQt(const QImage& source, const char* format, int quality, const QSizeF& pointSize) {
    // A view on the caller's pixels: setting the resolution on a shared QImage would copy them all.
    // The writers only read, and the source outlives the view.
    QImage image(const_cast<uchar*>(source.constBits()), source.width(), source.height(), source.bytesPerLine(),
                 source.format());
    // The view has the pixels but not the colour table, without which indexed pixels mean nothing,
    // so such an image is copied whole.
    if (source.format() == QImage::Format_Indexed8 || image.isNull())
        image = source.copy();
    applyPointSize(image, pointSize);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A negative quality means that the writer's own default stays in force; the PNG and TIFF
    // calls pass -1 for this.
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

// libwebp reads 8-bit B, G, R, A bytes: Qt's ARGB32 on a little-endian machine.
std::optional<QByteArray> encodeWebP(const QImage& source, double quality, bool lossless) {
    const QImage image =
        source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // WebP can't hold a side longer than this, so the image is refused before any encoder memory
    // is set up.
    if (image.width() > WEBP_MAX_DIMENSION || image.height() > WEBP_MAX_DIMENSION)
        return std::nullopt;
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return std::nullopt;
    config.lossless = lossless ? 1 : 0;
    config.quality = float(std::clamp(quality, 0.0, 1.0) * 100.0);
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return std::nullopt;
    picture.width = image.width();
    picture.height = image.height();
    // Must be set before the import, which fills either the ARGB or the YUV planes depending on
    // it. Lossless encoding works from ARGB; going through YUV would already lose colour detail.
    picture.use_argb = lossless ? 1 : 0;
    // WebPPictureFree releases the planes the picture owns, not the struct itself, which lives on
    // the stack.
    std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> pictureGuard(&picture, WebPPictureFree);
    // RGB32 has no meaningful fourth byte, so images without alpha use the BGRX import, which
    // ignores it.
    const bool imported = image.hasAlphaChannel()
                              ? WebPPictureImportBGRA(&picture, image.constBits(), int(image.bytesPerLine()))
                              : WebPPictureImportBGRX(&picture, image.constBits(), int(image.bytesPerLine()));
    if (!imported)
        return std::nullopt;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &picture);
    // The bytes are copied out before the writer's memory is cleared below. The clearing runs on
    // failure too, since a failed encode may have written part of its output.
    QByteArray bytes =
        ok ? QByteArray(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size)) : QByteArray();
    WebPMemoryWriterClear(&writer);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

// libheif's write callback. It is a plain C function, so the target array arrives through
// userdata, as given to context_write. It appends, so output delivered in several pieces is joined
// in order.
heif_error appendToBuffer(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

std::optional<QByteArray> encodeHeic(const QImage& source, double quality) {
    // Decides the Qt format, the libheif chroma and the bytes per pixel together; the row copy
    // below is right only while the three agree.
    const bool alpha = source.hasAlphaChannel();
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        return std::nullopt;
    // Without libheif there is no HEIC: the caller reports the failed encoding as for any other.
    const HeifLibrary* heif = HeifLibrary::shared();
    if (!heif)
        return std::nullopt;
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif->context_alloc(), heif->context_free);
    if (!context)
        return std::nullopt;
    heif_encoder* rawEncoder = nullptr;
    if (heif->context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif->encoder_release);
    heif->encoder_set_lossy_quality(encoder.get(), int(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0)));

    heif_image* rawImage = nullptr;
    if (heif->image_create(image.width(), image.height(), heif_colorspace_RGB,
                           alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage)
            .code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> heifImage(rawImage, heif->image_release);
    // The interleaved channel holds all components of a pixel side by side; 8 is the bit depth of
    // each component, not of the whole pixel.
    if (heif->image_add_plane(heifImage.get(), heif_channel_interleaved, image.width(), image.height(), 8).code !=
        heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    uint8_t* plane = heif->image_get_plane(heifImage.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return std::nullopt;
    // Rows are copied one by one because the two buffers may pad them differently. An RGB row of
    // 101 pixels has 303 bytes of content, while Qt stores it in 304; only the content is copied.
    const size_t rowBytes = size_t(image.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(plane + size_t(y) * size_t(stride), image.constScanLine(y), rowBytes);

    heif_image_handle* handle = nullptr;
    if (heif->context_encode_image(context.get(), heifImage.get(), encoder.get(), nullptr, &handle).code !=
        heif_error_Ok)
        return std::nullopt;
    // The encoded image belongs to the context, so its handle can go before the context is written
    // out.
    heif->image_handle_release(handle);
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = appendToBuffer;
    if (heif->context_write(context.get(), &writer, &bytes).code != heif_error_Ok || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<QByteArray> ImageEncoder::encode(const QImage& image, const Settings& settings) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    // Maps 0…1 to the 0…100 scale of Qt's writers, so 0.85 becomes 85; values outside the range
    // are clamped. WebP and HEIC get the unscaled setting and do the same themselves.
    const int qtQuality = int(std::lround(std::clamp(settings.quality, 0.0, 1.0) * 100.0));
    switch (settings.format) {
    case Format::png:
        if (PngStripEncoder::handles(image))
            return PngStripEncoder::encode(image, settings.pointSize);
        return encodeWithQt(image, "png", -1, settings.pointSize);
    case Format::jpeg:
        // JPEG stores each dimension in 16 bits, so 65535 is the largest side it can express.
        if (image.width() > 65535 || image.height() > 65535)
            return std::nullopt;
        return encodeWithQt(image, "jpeg", qtQuality, settings.pointSize);
    case Format::tiff:
        return encodeWithQt(image, "tiff", -1, settings.pointSize);
    case Format::webp:
        return encodeWebP(image, settings.quality, settings.lossless);
    case Format::heic:
        return encodeHeic(image, settings.quality);
    }
    // Reached only when format holds a value outside the enum, as each named one returns above.
    return std::nullopt;
}
