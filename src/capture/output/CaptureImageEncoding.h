#pragma once

#include "core/AppPreferences.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

class CancellationToken;
class QImage;

// The one encoder of captures into the user's output format and compression.
namespace CaptureImageEncoding {

// The quality of every lossy format: none 1.0, light 0.9, medium 0.75, high 0.55.
double compressionFactor(ScreenshotCompression compression);

// The bytes of the image (pixels; `scale` pixels per point) in the options' format, or nullopt when
// the encoder gives none. PNG and TIFF ignore the compression; WebP without compression is lossless.
// Synchronous, on the caller's thread; the variant below runs on the thread pool.
std::optional<QByteArray> encodeImage(const QImage& image, const ScreenshotOutputOptions& options, double scale);
QFuture<std::optional<QByteArray>> encodeImageAsync(const QImage& image, const ScreenshotOutputOptions& options,
                                                    double scale);

// Tests put a slow or failing encoder in place of the real one (nullptr restores it). Set it only while
// no encoding runs; it is called on whatever thread encodes.
using Encoder = std::function<std::optional<QByteArray>(const QImage&, const ScreenshotOutputOptions&, double)>;
void setEncoderForTesting(Encoder encoder);

struct EncodedCapture {
    QByteArray bytes;
    ScreenshotOutputOptions options; // what was actually used
};

// Why no bytes came back: the encoder failed, every attempt stayed above the maximum, or the work was
// cancelled. Each has its own text for the user.
enum class EncodingFailure { failed, tooLarge, cancelled };
QString userMessage(EncodingFailure failure);

struct LimitedEncoding {
    std::optional<EncodedCapture> encoded;
    EncodingFailure failure = EncodingFailure::failed; // meaningful only without `encoded`
};

// Encodes for an upload: the requested options first; when those bytes exceed min(target, maximum),
// JPEG at medium and then at high compression (skipping the one the request already was), stopping at
// the first that fits. When none fits the target, the smallest attempt is returned if it is within the
// maximum. At most three encodings. Cancellation is looked at before each one.
LimitedEncoding encodeImageWithinLimit(const QImage& image, const ScreenshotOutputOptions& options, qint64 targetBytes,
                                       qint64 maximumBytes, double scale, const CancellationToken& token);
QFuture<LimitedEncoding> encodeImageWithinLimitAsync(const QImage& image, const ScreenshotOutputOptions& options,
                                                     qint64 targetBytes, qint64 maximumBytes, double scale,
                                                     const CancellationToken& token);

} // namespace CaptureImageEncoding
