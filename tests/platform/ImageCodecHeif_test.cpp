#include "platform/ImageCodec.h"
#include "platform/ImageEncoder.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <avif/avif.h>
#include <gtest/gtest.h>
#include <memory>

namespace {
// A picture whose halves differ, so that a decoder that loses rows, columns or colours shows it.
QImage twoHalves() {
    QImage image(320, 200, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 160, 200, QColor(220, 40, 40));
    p.fillRect(160, 0, 160, 200, QColor(40, 80, 220));
    return image;
}

bool near(QRgb a, QColor b) {
    return std::abs(qRed(a) - b.red()) < 24 && std::abs(qGreen(a) - b.green()) < 24 &&
           std::abs(qBlue(a) - b.blue()) < 24;
}

// The AVIF file is written with libavif here: the program itself writes none, but reads those it is given.
QByteArray avifBytes(const QImage& source) {
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    std::unique_ptr<avifImage, void (*)(avifImage*)> image(
        avifImageCreate(rgba.width(), rgba.height(), 8, AVIF_PIXEL_FORMAT_YUV444), avifImageDestroy);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.pixels = const_cast<uint8_t*>(rgba.constBits());
    rgb.rowBytes = uint32_t(rgba.bytesPerLine());
    if (avifImageRGBToYUV(image.get(), &rgb) != AVIF_RESULT_OK)
        return {};
    std::unique_ptr<avifEncoder, void (*)(avifEncoder*)> encoder(avifEncoderCreate(), avifEncoderDestroy);
    encoder->speed = 10;
    avifRWData output = AVIF_DATA_EMPTY;
    if (avifEncoderWrite(encoder.get(), image.get(), &output) != AVIF_RESULT_OK)
        return {};
    const QByteArray bytes(reinterpret_cast<const char*>(output.data), qsizetype(output.size));
    avifRWDataFree(&output);
    return bytes;
}
} // namespace

// HEIC (what the program writes when the user picks it) and AVIF captures decode for text
// recognition and thumbnails, whatever their file is called.
TEST(ImageCodecHeif, HeicAndAvifDecodeAndMakeThumbnails) {
    QTemporaryDir dir;
    const QImage source = twoHalves();
    const std::optional<QByteArray> heic = ImageEncoder::encode(source, {ImageEncoder::Format::heic, 0.9});
    ASSERT_TRUE(heic);
    const QByteArray avif = avifBytes(source);
    ASSERT_FALSE(avif.isEmpty());
    const struct {
        const char* name;
        QByteArray bytes;
        ImageCodec::Format format;
    } files[] = {{"capture.png", *heic, ImageCodec::Format::heic}, {"capture.bin", avif, ImageCodec::Format::avif}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const QString path = dir.filePath(file.name);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.bytes);
        out.close();
        EXPECT_EQ(ImageCodec::sniffFile(path), file.format);
        QString error;
        const QImage image = ImageCodec::decodeFile(path, &error);
        ASSERT_EQ(image.size(), source.size()) << error.toStdString();
        EXPECT_TRUE(near(image.pixel(40, 100), QColor(220, 40, 40)));
        EXPECT_TRUE(near(image.pixel(280, 100), QColor(40, 80, 220)));
        const QImage thumb = ImageCodec::thumbnail(path, 64);
        EXPECT_EQ(thumb.size(), QSize(64, 40));
    }
    // A damaged HEIF file says why it can't be read.
    const QString broken = dir.filePath("broken.heic");
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(heic->left(60));
    out.close();
    QString error;
    EXPECT_TRUE(ImageCodec::decodeFile(broken, &error).isNull());
    EXPECT_TRUE(error.contains("can't be decoded")) << error.toStdString();
}
