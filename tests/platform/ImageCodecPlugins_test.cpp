#include "platform/ImageCodec.h"
#include "platform/ImageEncoder.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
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
