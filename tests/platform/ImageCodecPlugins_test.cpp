#include "platform/ImageCodec.h"
#include "platform/ImageEncoder.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// The names of Qt's image format plugins this process has loaded.
QStringList loadedImagePlugins() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    QStringList names;
    if (!maps.open(QIODevice::ReadOnly))
        return names;
    static const QRegularExpression plugin(QStringLiteral("imageformats/(lib\\w+\\.so)"));
    for (const QString& line : QString::fromLatin1(maps.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = plugin.match(line);
        if (m.hasMatch() && !names.contains(m.captured(1)))
            names << m.captured(1);
    }
    return names;
}

[[noreturn]] void leave(int code, const QString& why) {
    std::fputs(qPrintable(why), stderr);
    std::fflush(stderr);
    ::_exit(code);
}
} // namespace

// Reading a capture's PNG (its thumbnail, the history, the editor) loads none of Qt's image plugins: the
// format comes from the first bytes, whatever the file is called, and only its own reader is asked. Left to
// guess, Qt would load every plugin it has, a dozen libraries that stay mapped in the idle program. A fresh
// process, so no earlier test has loaded any.
TEST(ImageCodec, ReadsAPngWithoutLoadingImagePlugins) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QImage source(40, 30, QImage::Format_RGB32);
            source.fill(QColor(200, 40, 40));
            const std::optional<QByteArray> png = ImageEncoder::encode(source, {ImageEncoder::Format::png});
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("capture.jpg")); // PNG bytes under another name
            QFile file(path);
            if (!png || !file.open(QIODevice::WriteOnly) || file.write(*png) <= 0)
                leave(1, QStringLiteral("could not write the fixture\n"));
            file.close();
            QString error;
            if (ImageCodec::decodeFile(path, &error).size() != source.size() ||
                ImageCodec::thumbnail(path, 16, &error).size() != QSize(16, 12) ||
                ImageCodec::decodeBytes(*png, 0, &error).size() != source.size())
                leave(2, QStringLiteral("the PNG was not read: %1\n").arg(error));
            if (!loadedImagePlugins().isEmpty())
                leave(3, QStringLiteral("plugins loaded for a PNG: %1\n").arg(loadedImagePlugins().join(u' ')));
            leave(0, QString());
        },
        testing::ExitedWithCode(0), "");
}

// What the editor draws from: a picture already premultiplied in a known colour space is the very same
// pixels (nothing copied on the way in); any other keeps its colours and gains sRGB when it had none.
TEST(ImageCodec, TheDrawingFormKeepsAReadyPictureAndConvertsTheOthers) {
    QImage ready(7, 5, QImage::Format_ARGB32_Premultiplied);
    ready.fill(qRgba(10, 20, 30, 128));
    ready.setColorSpace(QColorSpace::DisplayP3);
    const QImage kept = ImageCodec::drawingForm(ready);
    EXPECT_EQ(kept.constBits(), ready.constBits());
    EXPECT_EQ(kept.colorSpace(), QColorSpace(QColorSpace::DisplayP3));

    struct Case {
        QImage::Format format;
        QColor color;
    };
    for (const Case& c : {Case{QImage::Format_RGB32, QColor(200, 100, 50)},
                          Case{QImage::Format_ARGB32, QColor(200, 100, 50, 128)},
                          Case{QImage::Format_RGB888, QColor(1, 2, 3)},
                          Case{QImage::Format_Grayscale8, QColor(90, 90, 90)}}) {
        QImage source(6, 4, c.format);
        source.fill(c.color);
        const QImage drawn = ImageCodec::drawingForm(source);
        EXPECT_EQ(drawn.format(), QImage::Format_ARGB32_Premultiplied) << c.format;
        EXPECT_EQ(drawn.colorSpace(), QColorSpace(QColorSpace::SRgb)) << c.format;
        EXPECT_EQ(drawn.size(), source.size());
        // Premultiplying half-transparent colours may round by one level.
        const QColor got = drawn.pixelColor(5, 3), want = source.pixelColor(5, 3);
        for (const auto& [a, b] : {std::pair{got.red(), want.red()}, std::pair{got.green(), want.green()},
                                   std::pair{got.blue(), want.blue()}, std::pair{got.alpha(), want.alpha()}})
            EXPECT_LE(std::abs(a - b), 1) << c.format << ": " << qPrintable(got.name(QColor::HexArgb)) << " for "
                                          << qPrintable(want.name(QColor::HexArgb));
        EXPECT_EQ(source.format(), c.format) << "the caller's picture is left as it was";
    }
}
