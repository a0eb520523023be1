/*
 * Translates the user's format and compression into encoder settings and, for uploads, retries as
 * JPEG until the bytes fit. Every encoding passes through encodeImage, so an encoder set for
 * testing also governs the size-limited path. The asynchronous variants run the same functions on
 * the background pool with their own copies of the arguments.
 */
#include "capture/output/CaptureImageEncoding.h"

#include "platform/BackgroundThread.h"
#include "platform/CancellationToken.h"
#include "platform/ImageEncoder.h"

#include <QImage>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace CaptureImageEncoding {

double compressionFactor(ScreenshotCompression compression) {
    switch (compression) {
    case ScreenshotCompression::none:
        return 1.0;
    case ScreenshotCompression::light:
        return 0.9;
    case ScreenshotCompression::medium:
        return 0.75;
    case ScreenshotCompression::high:
        return 0.55;
    }
    // Reached only by a value outside the enum.
    return 1.0;
}

namespace {
ImageEncoder::Format encoderFormat(ScreenshotOutputFormat format) {
    switch (format) {
    case ScreenshotOutputFormat::png:
        return ImageEncoder::Format::png;
    case ScreenshotOutputFormat::jpeg:
        return ImageEncoder::Format::jpeg;
    case ScreenshotOutputFormat::webp:
        return ImageEncoder::Format::webp;
    case ScreenshotOutputFormat::heic:
        return ImageEncoder::Format::heic;
    case ScreenshotOutputFormat::tiff:
        return ImageEncoder::Format::tiff;
    }
    return ImageEncoder::Format::png;
}

Encoder& encoderOverride() {
    // Built on first use, so static initialisation order does not matter. While it is empty,
    // encodeImage uses the real encoder.
    static Encoder encoder;
    return encoder;
}
} // namespace

void setEncoderForTesting(Encoder encoder) {
    encoderOverride() = std::move(encoder);
}

std::optional<QByteArray> encodeImage(const QImage& image, const ScreenshotOutputOptions& options, double scale) {
    // The replacement gets the scale as passed, before the correction below.
    if (const Encoder& encoder = encoderOverride())
        return encoder(image, options, scale);
    // Written as a negation so that NaN is caught along with zero and negative values; the scale
    // is a divisor below.
    if (!(scale > 0))
        scale = 1.0;
    ImageEncoder::Settings settings;
    settings.format = encoderFormat(options.format);
    settings.quality = compressionFactor(options.compression);
    // WebP has separate lossy and lossless modes, so quality 1.0 alone would not ask for the
    // lossless one.
    settings.lossless =
        options.format == ScreenshotOutputFormat::webp && options.compression == ScreenshotCompression::none;
    // Pixels divided by scale: 2880 × 1800 at scale 2.0 is 1440 × 900 points.
    settings.pointSize = QSizeF(image.width() / scale, image.height() / scale);
    return ImageEncoder::encode(image, settings);
}

QFuture<std::optional<QByteArray>> encodeImageAsync(const QImage& image, const ScreenshotOutputOptions& options,
                                                    double scale) {
    return QtConcurrent::run(&BackgroundThread::pool(),
                             [image, options, scale] { return encodeImage(image, options, scale); });
}

QString userMessage(EncodingFailure failure) {
    switch (failure) {
    case EncodingFailure::failed:
        return QStringLiteral("Capture encoding failed");
    case EncodingFailure::tooLarge:
        return QStringLiteral("Screenshot exceeds the 25 MB upload limit");
    case EncodingFailure::cancelled:
        // Empty, so a cancelled encoding has nothing to tell the user.
        return {};
    }
    return {};
}

LimitedEncoding encodeImageWithinLimit(const QImage& image, const ScreenshotOutputOptions& options, qint64 targetBytes,
                                       qint64 maximumBytes, double scale, const CancellationToken& token) {
    if (token.isCancelled())
        return {std::nullopt, EncodingFailure::cancelled};
    const std::optional<QByteArray> first = encodeImage(image, options, scale);
    if (!first)
        return {std::nullopt, EncodingFailure::failed};
    // With a target of 5 MiB and a maximum of 25 MiB the limit is 5. A 9 MiB PNG is retried: 6 MiB
    // at medium becomes the best so far, then 4 MiB at high fits and is returned. Had high given
    // 5.5 MiB, that would be returned after the loop, being under 25.
    const qint64 limit = std::min(targetBytes, maximumBytes);
    if (first->size() <= limit)
        return {EncodedCapture{*first, options}, {}};
    EncodedCapture best{*first, options};
    for (ScreenshotCompression candidate : {ScreenshotCompression::medium, ScreenshotCompression::high}) {
        // Cancelling drops the attempts already made, even one that is within the maximum.
        if (token.isCancelled())
            return {std::nullopt, EncodingFailure::cancelled};
        // The first encoding was this very one and was over the limit.
        if (options.format == ScreenshotOutputFormat::jpeg && options.compression == candidate)
            continue;
        const ScreenshotOutputOptions jpeg{ScreenshotOutputFormat::jpeg, candidate};
        const std::optional<QByteArray> bytes = encodeImage(image, jpeg, scale);
        // A failed retry is not fatal, because best still holds an earlier result; only a failed
        // first encoding ends the call.
        if (!bytes)
            continue;
        if (bytes->size() < best.bytes.size())
            best = {*bytes, jpeg};
        if (bytes->size() <= limit)
            return {EncodedCapture{*bytes, jpeg}, {}};
    }
    if (best.bytes.size() <= maximumBytes)
        return {best, {}};
    return {std::nullopt, EncodingFailure::tooLarge};
}

QFuture<LimitedEncoding> encodeImageWithinLimitAsync(const QImage& image, const ScreenshotOutputOptions& options,
                                                     qint64 targetBytes, qint64 maximumBytes, double scale,
                                                     const CancellationToken& token) {
    return QtConcurrent::run(&BackgroundThread::pool(), [=] {
        return encodeImageWithinLimit(image, options, targetBytes, maximumBytes, scale, token);
    });
}

} // namespace CaptureImageEncoding
