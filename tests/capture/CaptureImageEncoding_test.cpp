/*
 * Encodes a synthetic screenshot in each output format and checks the bytes that come back: their
 * recorded size, their resolution, how they react to compression and whether they match a second
 * encoding. The helpers draw the picture and read sizes out of the finished files. The limit test
 * first measures real encodings and builds its byte limits from them, then follows the fallback to
 * smaller formats, the failure reasons and cancellation. Several checks compare whole byte arrays,
 * so they need the encoders to give equal output for equal input.
 */
#include "capture/output/CaptureImageEncoding.h"
#include "platform/CancellationToken.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace CaptureImageEncoding;
using Format = ScreenshotOutputFormat;
using Compression = ScreenshotCompression;

namespace {

// Screenshot-like content: flat panels, text and a strip of noise so lossy formats have work to do.
QImage screenshotLike(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(240, 240, 244));
    QPainter p(&image);
    p.fillRect(0, 0, w, 24, QColor(40, 44, 52));
    p.fillRect(w / 8, h / 6, w / 3, h / 2, QColor(0, 122, 255));
    p.setPen(Qt::black);
    for (int y = 40; y < h; y += 18)
        p.drawText(w / 2, y, QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789"));
    p.end();
    // The fixed seed gives the same noise on every run, so the encoded sizes compared by the tests
    // do not vary with it.
    QRandomGenerator rng(7);
    for (int y = h - h / 5; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = 0xff000000u | (rng.generate() & 0xffffffu);
    }
    return image;
}

QSize decodedSize(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Comes from the image header without decoding the pixels, and is invalid if the format cannot
    // be read, which then fails the comparison.
    return reader.size();
}

// The image size recorded in a HEIF file: the last 'ispe' property. An odd-sized image is coded as an
// even-sized tile wrapped in a grid item of the true size, whose property comes last.
QSize heifSize(const QByteArray& bytes) {
    const int at = bytes.lastIndexOf("ispe");
    // From the tag on, 16 bytes must be there: four each for the tag, the version and flags, the
    // width and the height. The offset of 8 below skips the first two.
    if (at < 0 || at + 16 > bytes.size())
        return {};
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at + 8;
    return QSize(int(qFromBigEndian<quint32>(p)), int(qFromBigEndian<quint32>(p + 4)));
}

QSizeF pointSizeOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QImage image = QImageReader(&buffer).read();
    // A point is 1/72 inch and an inch 0.0254 m, so dots per metre times this is pixels per point.
    // At 144 dpi that is about 5669 * 0.000353 = 2, which makes 2000 pixels 1000 points.
    const double metresPerPoint = 0.0254 / 72.0;
    return QSizeF(image.width() / (image.dotsPerMeterX() * metresPerPoint),
                  image.height() / (image.dotsPerMeterY() * metresPerPoint));
}

} // namespace

TEST(CaptureImageEncoding, CompressionFactors) {
    EXPECT_EQ(compressionFactor(Compression::none), 1.0);
    EXPECT_EQ(compressionFactor(Compression::light), 0.9);
    EXPECT_EQ(compressionFactor(Compression::medium), 0.75);
    EXPECT_EQ(compressionFactor(Compression::high), 0.55);
}

TEST(CaptureImageEncoding, EveryFormatAndCompressionDecodesToTheImageSize) {
    const QImage image = screenshotLike(321, 187); // odd sizes on purpose
    for (Format f : allCases<Format>()) {
        for (Compression c : allCases<Compression>()) {
            const auto bytes = encodeImage(image, {f, c}, 1.0);
            ASSERT_TRUE(bytes) << rawValue(f).toStdString() << "/" << rawValue(c).toStdString();
            // HEIC is measured straight from its container bytes, so the check does not depend on
            // a Qt image plugin for that format.
            const QSize size = f == Format::heic ? heifSize(*bytes) : decodedSize(*bytes);
            EXPECT_EQ(size, image.size()) << rawValue(f).toStdString() << "/" << rawValue(c).toStdString();
        }
    }
}

TEST(CaptureImageEncoding, LossyFormatsShrinkWithCompressionAndPngTiffIgnoreIt) {
    const QImage image = screenshotLike(640, 400);
    for (Format f : {Format::png, Format::tiff}) {
        const auto reference = encodeImage(image, {f, Compression::none}, 1.0);
        for (Compression c : allCases<Compression>())
            EXPECT_EQ(encodeImage(image, {f, c}, 1.0), reference) << rawValue(f).toStdString();
    }
    // Starts at light rather than none, because WebP without compression is lossless and not on
    // the same quality scale.
    for (Format f : {Format::jpeg, Format::webp, Format::heic}) {
        const auto light = encodeImage(image, {f, Compression::light}, 1.0);
        const auto high = encodeImage(image, {f, Compression::high}, 1.0);
        EXPECT_LT(high->size(), light->size()) << rawValue(f).toStdString();
    }
}

TEST(CaptureImageEncoding, WebPIsLosslessOnlyWithoutCompression) {
    const QImage image = screenshotLike(200, 120);
    const auto lossless = encodeImage(image, {Format::webp, Compression::none}, 1.0);
    const auto lossy = encodeImage(image, {Format::webp, Compression::light}, 1.0);
    // A WebP file opens with "RIFF", a four-byte length and "WEBP", so the first chunk's tag sits
    // at offset 12. The lossy tag ends in a space.
    EXPECT_EQ(lossless->mid(12, 4), "VP8L");
    EXPECT_EQ(lossy->mid(12, 4), "VP8 ");
    // The decoder may choose another pixel format, so the result is converted to the source's
    // before the pixels are compared.
    EXPECT_EQ(QImage::fromData(*lossless).convertToFormat(QImage::Format_RGB32), image);
}

TEST(CaptureImageEncoding, ThePointSizeIsRecordedAsResolution) {
    const QImage image = screenshotLike(2000, 1200);
    for (Format f : {Format::png, Format::jpeg, Format::tiff}) {
        const QSizeF points = pointSizeOf(*encodeImage(image, {f, Compression::none}, 2.0));
        // Resolution is held in whole dots per metre, so the size read back is slightly off 1000
        // and needs a tolerance.
        EXPECT_NEAR(points.width(), 1000, 1) << rawValue(f).toStdString();
        EXPECT_NEAR(points.height(), 600, 1) << rawValue(f).toStdString();
    }
}

TEST(CaptureImageEncoding, WithinLimitTellsTooLargeAndFailedApart) {
    const QImage image = screenshotLike(800, 500);
    const CancellationToken token;
    // Limits come from measured sizes, so the table holds whatever sizes the encoders produce, as
    // long as the order asserted below is kept.
    const qint64 png = encodeImage(image, {Format::png, Compression::none}, 1.0)->size();
    const qint64 jpegMedium = encodeImage(image, {Format::jpeg, Compression::medium}, 1.0)->size();
    const qint64 jpegHigh = encodeImage(image, {Format::jpeg, Compression::high}, 1.0)->size();
    ASSERT_LT(jpegHigh, jpegMedium);
    ASSERT_LT(jpegMedium, png);

    struct Case {
        const char* what;
        ScreenshotOutputOptions request;
        // The target is the size to aim for, the maximum the size that may not be passed; both are
        // in bytes and inclusive.
        qint64 target, maximum;
        std::optional<ScreenshotOutputOptions> used;
        EncodingFailure failure;
    };
    // The request is tried first, then JPEG medium, then JPEG high, and the first one within both
    // limits is used. With a target of 10 nothing fits, so the smallest is taken if it is within
    // the maximum: jpegHigh passes, while jpegHigh - 1 gives tooLarge.
    const Case cases[] = {
        {"fits as requested",
         {Format::png, Compression::none},
         png,
         png * 10,
         ScreenshotOutputOptions{Format::png, Compression::none},
         {}},
        {"png too big: jpeg medium fits",
         {Format::png, Compression::none},
         jpegMedium,
         png * 10,
         ScreenshotOutputOptions{Format::jpeg, Compression::medium},
         {}},
        {"only jpeg high fits",
         {Format::png, Compression::none},
         jpegHigh,
         png * 10,
         ScreenshotOutputOptions{Format::jpeg, Compression::high},
         {}},
        {"jpeg medium request skips to high",
         {Format::jpeg, Compression::medium},
         jpegHigh,
         png * 10,
         ScreenshotOutputOptions{Format::jpeg, Compression::high},
         {}},
        {"nothing fits the target: smallest within maximum",
         {Format::png, Compression::none},
         10,
         jpegHigh,
         ScreenshotOutputOptions{Format::jpeg, Compression::high},
         {}},
        {"maximum below target counts",
         {Format::png, Compression::none},
         png * 10,
         jpegMedium,
         ScreenshotOutputOptions{Format::jpeg, Compression::medium},
         {}},
        {"even the smallest is too large",
         {Format::png, Compression::none},
         10,
         jpegHigh - 1,
         std::nullopt,
         EncodingFailure::tooLarge},
    };
    for (const Case& c : cases) {
        const LimitedEncoding result = encodeImageWithinLimit(image, c.request, c.target, c.maximum, 1.0, token);
        ASSERT_EQ(result.encoded.has_value(), c.used.has_value()) << c.what;
        if (c.used) {
            EXPECT_EQ(result.encoded->options, *c.used) << c.what;
            // The reported options must describe the returned bytes, so encoding directly with
            // them has to give the same result.
            EXPECT_EQ(result.encoded->bytes, *encodeImage(image, *c.used, 1.0)) << c.what;
        } else {
            EXPECT_EQ(result.failure, c.failure) << c.what;
        }
    }

    // A null image cannot be encoded at all, which must be reported as failed and not as tooLarge,
    // however small the limits.
    const LimitedEncoding failed =
        encodeImageWithinLimit(QImage(), {Format::png, Compression::none}, 10, 10, 1.0, token);
    EXPECT_FALSE(failed.encoded);
    EXPECT_EQ(failed.failure, EncodingFailure::failed);
    EXPECT_EQ(userMessage(EncodingFailure::failed), "Capture encoding failed");
    EXPECT_EQ(userMessage(EncodingFailure::tooLarge), "Screenshot exceeds the 25 MB upload limit");

    const CancellationToken cancelled;
    cancelled.cancel();
    // Without the cancelled token these limits would yield JPEG high, as in the table, so the
    // empty result can only come from the cancellation.
    const LimitedEncoding none =
        encodeImageWithinLimit(image, {Format::png, Compression::none}, 10, png * 10, 1.0, cancelled);
    EXPECT_FALSE(none.encoded);
    EXPECT_EQ(none.failure, EncodingFailure::cancelled);
}

TEST(CaptureImageEncoding, AsyncEncodingRunsOffTheCallingThread) {
    const QImage image = screenshotLike(300, 200);
    QFuture<std::optional<QByteArray>> future = encodeImageAsync(image, {Format::png, Compression::none}, 1.0);
    // Blocks this thread without running its event loop, so the encoding must finish without any
    // event being handled here.
    future.waitForFinished();
    EXPECT_EQ(future.result(), encodeImage(image, {Format::png, Compression::none}, 1.0));
}
