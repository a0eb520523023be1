/*
 * Names the type of encoded image bytes by comparing signatures at fixed offsets, and derives the
 * file extension from that same answer, so the two agree.
 */
#include "ai/providers/ImageMIMEType.h"

#include <array>

QString imageMIMEType(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("image/jpeg");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    // The lengths are given because both signatures contain a zero byte, at which a plain C string
    // would end.
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("image/tiff");
    // The brand follows "ftyp" at offset 8. One that is not listed, such as "avif", matches
    // nothing further down and ends as PNG.
    if (bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp") {
        static const std::array<QByteArray, 6> brands{"heic", "heix", "hevc", "hevx", "mif1", "msf1"};
        const QByteArray brand = bytes.mid(8, 4);
        for (const QByteArray& b : brands)
            if (brand == b)
                return QStringLiteral("image/heic");
    }
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("image/gif");
    return QStringLiteral("image/png");
}

QString imageFileExtension(const QByteArray& bytes) {
    const QString type = imageMIMEType(bytes);
    if (type == QLatin1String("image/jpeg"))
        return QStringLiteral("jpg");
    if (type == QLatin1String("image/webp"))
        return QStringLiteral("webp");
    if (type == QLatin1String("image/heic"))
        return QStringLiteral("heic");
    if (type == QLatin1String("image/tiff"))
        return QStringLiteral("tiff");
    if (type == QLatin1String("image/gif"))
        return QStringLiteral("gif");
    return QStringLiteral("png");
}
