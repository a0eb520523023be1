#include "platform/ImageCodec.h"
#include "platform/ImageEncoder.h"

#include <QFile>
#include <QImage>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
bool heifMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libheif.so");
}

[[noreturn]] void leave(int code, const char* why) {
    std::fputs(why, stderr);
    std::fflush(stderr);
    ::_exit(code);
}
} // namespace

// The HEVC and AV1 codecs behind libheif would cost every idle launch megabytes: the library comes in with
// the first HEIC image written or read, and works from there. A fresh process, so no earlier test has loaded it.
TEST(HeifLibrary, LoadsWithTheFirstHeicImage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (heifMapped())
                leave(1, "libheif mapped before any HEIC image\n");
            QImage source(96, 64, QImage::Format_RGB32);
            source.fill(QColor(30, 160, 90));
            const std::optional<QByteArray> heic = ImageEncoder::encode(source, {ImageEncoder::Format::heic, 0.9});
            if (!heic)
                leave(2, "HEIC encoding failed\n");
            if (!heifMapped())
                leave(3, "libheif not mapped after a HEIC encoding\n");
            QString error;
            const QImage decoded = ImageCodec::decodeBytes(*heic, 0, &error);
            if (decoded.size() != source.size())
                leave(4, qPrintable(QStringLiteral("HEIC decoding failed: %1\n").arg(error)));
            leave(0, "");
        },
        testing::ExitedWithCode(0), "");
}
