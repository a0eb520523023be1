/*
 * Encodes generated pictures as PNG and decodes them with two independent readers, Qt's and
 * libpng's, to compare pixels. Some tests go through ImageEncoder, as callers do, and others call
 * PngStripEncoder directly to look at strips, size and metadata. Qt's own writer supplies the
 * reference for both pixels and file size. Everything is compared as straight ARGB32, so the
 * source format doesn't matter to the comparison.
 */
#include "platform/ImageEncoder.h"
#include "platform/PngStripEncoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>
#include <png.h>

namespace {

// Flat panels and text (what screenshots hold), a band of noise (what defeats the filters) and, for
// formats with alpha, a gradient of translucency across the columns.
QImage picture(int w, int h, QImage::Format format) {
    // Drawing happens in ARGB32 whatever the target, because the loops below write pixels as
    // 32-bit QRgb values. The conversion comes last.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(240, 240, 244));
    QPainter p(&image);
    p.fillRect(0, 0, w, std::max(1, h / 20), QColor(40, 44, 52));
    p.fillRect(w / 8, h / 6, w / 3 + 1, h / 2 + 1, QColor(0, 122, 255));
    p.setPen(Qt::black);
    for (int y = 14; y < h; y += 18)
        p.drawText(2, y, QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789"));
    // The painter must finish before the rows are written directly.
    p.end();
    // The fixed seed gives the same noise on every run, so sizes and bytes can be compared.
    QRandomGenerator rng(11);
    // The noise fills the bottom sixth: for a height of 700 it starts at row 584. Pictures under 6
    // rows get none.
    for (int y = h - h / 6; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = 0xff000000u | (rng.generate() & 0xffffffu);
    }
    // A one-pixel image is enough to ask whether the format has alpha.
    if (QImage(1, 1, format).hasAlphaChannel()) {
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            // Alpha runs from 0 in the first column to 255 in the last. A width of 1 would divide
            // by zero without the max, and its single column is fully transparent.
            for (int x = 0; x < w; ++x)
                line[x] = (line[x] & 0xffffffu) | (uint(x * 255 / std::max(1, w - 1)) << 24);
        }
    }
    return image.convertToFormat(format);
}

// What every decoder must give back, as straight (not premultiplied) ARGB.
QImage expected(const QImage& image) {
    // A format without alpha goes through RGB32 first, so its pixels come out opaque.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32)
        .convertToFormat(QImage::Format_ARGB32);
}

QImage decodeWithQt(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

// libpng's own reader, strict about checksums: B, G, R, A bytes, which is ARGB32 in memory here.
QImage decodeWithLibpng(const QByteArray& bytes) {
    png_image png{};
    // libpng refuses the structure unless its version is set before the first call.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.constData(), size_t(bytes.size())))
        return {};
    // The output format has to be chosen between the two read calls: the first fills in the size,
    // the second converts to this layout.
    png.format = PNG_FORMAT_BGRA;
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    if (!png_image_finish_read(&png, nullptr, image.bits(), int(image.bytesPerLine()), nullptr)) {
        // After a failure the empty image returned differs from the expected one, so the
        // comparison fails.
        png_image_free(&png);
        return {};
    }
    return image;
}

QByteArray writtenByQt(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

int idatChunks(const QByteArray& bytes) {
    int count = 0;
    // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the data
    // and a 4-byte checksum, hence the step of 12 plus the length: a 13-byte IHDR at 8 puts the
    // next chunk at 33.
    for (qsizetype at = 8; at + 8 <= bytes.size();) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        count += bytes.mid(at + 4, 4) == "IDAT";
        at += 12 + qsizetype(length);
    }
    return count;
}

struct Case {
    int width;
    int height;
    QImage::Format format;
};

} // namespace

TEST(PngStripEncoder, RoundTripsThroughQtAndLibpngAndGivesTheSameBytesTwice) {
    const Case cases[] = {
        {1, 1, QImage::Format_RGB32},
        {1, 1, QImage::Format_ARGB32_Premultiplied},
        {321, 187, QImage::Format_RGB32},
        {333, 77, QImage::Format_ARGB32},
        {299, 123, QImage::Format_ARGB32_Premultiplied},
        {257, 3, QImage::Format_RGBA8888},
        {255, 41, QImage::Format_RGBA8888_Premultiplied},
        {63, 129, QImage::Format_RGB888},
        {101, 99, QImage::Format_RGBX8888},
        {1, 700, QImage::Format_RGB32},
        {37, 16411, QImage::Format_RGB32}, // many strips, each primed with the one before
        {1921, 1081, QImage::Format_ARGB32_Premultiplied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << int(c.format));
        const QImage image = picture(c.width, c.height, c.format);
        // Without this check the encoder could hand the picture to Qt's writer and the test would
        // still pass.
        ASSERT_TRUE(PngStripEncoder::handles(image));
        const auto bytes = ImageEncoder::encode(image, {ImageEncoder::Format::png, 1.0, false, {}});
        ASSERT_TRUE(bytes);
        const QImage want = expected(image);
        const QImage viaQt = decodeWithQt(*bytes);
        const QImage viaLibpng = decodeWithLibpng(*bytes);
        ASSERT_EQ(viaQt.size(), image.size());
        EXPECT_TRUE(viaQt == want);
        EXPECT_TRUE(viaLibpng == want);
        EXPECT_TRUE(viaQt == decodeWithQt(writtenByQt(image))); // what Qt's own writer gives back
        // Encoding again must give identical bytes, so the output can't depend on how the work was
        // scheduled.
        EXPECT_EQ(*ImageEncoder::encode(image, {ImageEncoder::Format::png, 1.0, false, {}}), *bytes);
    }
}

TEST(PngStripEncoder, TallImagesAreCutIntoStripsAndStayCloseToTheOneThreadSize) {
    const QImage image = picture(1280, 4000, QImage::Format_RGB32);
    const auto bytes = PngStripEncoder::encode(image);
    ASSERT_TRUE(bytes);
    EXPECT_GT(idatChunks(*bytes), 8);
    // Cutting into strips may cost up to a tenth more than Qt's file for the same picture.
    EXPECT_LT(double(bytes->size()), 1.10 * double(writtenByQt(image).size()));
}

TEST(PngStripEncoder, RecordsThePointSizeAndTheColourProfile) {
    QImage image = picture(200, 100, QImage::Format_RGB32);
    image.setColorSpace(QColorSpace::DisplayP3);
    const auto bytes = PngStripEncoder::encode(image, QSizeF(100, 50)); // two pixels per point: 144 dpi
    ASSERT_TRUE(bytes);
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    const QImage decoded = QImageReader(&buffer).read();
    // PNG stores density per metre: 144 / 0.0254 is about 5669.3, rounded to 5669.
    EXPECT_EQ(decoded.dotsPerMeterX(), qRound(144 / 0.0254));
    EXPECT_EQ(decoded.dotsPerMeterY(), qRound(144 / 0.0254));
    EXPECT_EQ(decoded.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}

TEST(PngStripEncoder, LeavesOtherPixelFormatsToQtsWriter) {
    QImage grey = picture(64, 32, QImage::Format_Grayscale8);
    QImage deep = picture(64, 32, QImage::Format_RGBA64);
    QImage withText = picture(64, 32, QImage::Format_RGB32);
    // RGB32 is otherwise a format the strip encoder takes; the text alone makes it decline this
    // picture.
    withText.setText(QStringLiteral("Title"), QStringLiteral("a capture"));
    for (const QImage& image : {grey, deep, withText}) {
        EXPECT_FALSE(PngStripEncoder::handles(image));
        const auto bytes = ImageEncoder::encode(image, {ImageEncoder::Format::png, 1.0, false, {}});
        ASSERT_TRUE(bytes);
        // The caller still gets a correct PNG, because ImageEncoder encodes what the strip encoder
        // declines.
        EXPECT_EQ(decodeWithQt(*bytes), image.convertToFormat(QImage::Format_ARGB32));
    }
}
