#include "platform/ImageCodec.h"

#include <QFile>
#include <QImageReader>

namespace ImageCodec {
namespace {
bool startsWith(const QByteArray& head, const char* magic, int length, int offset = 0) {
    return head.size() >= offset + length && std::equal(magic, magic + length, head.constData() + offset);
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// A reader on the file that refuses images whose pixels would not fit the allocation limit.
bool openReader(QImageReader& reader, const QString& path, QString* error) {
    if (!QFile::exists(path)) {
        setError(error, QStringLiteral("The image file “%1” does not exist.").arg(path));
        return false;
    }
    const Format format = sniffFile(path);
    if (format == Format::unknown) {
        setError(error, QStringLiteral("“%1” is not an image this computer can read.").arg(path));
        return false;
    }
    reader.setFileName(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMB);
    if (!reader.canRead()) {
        setError(error, QStringLiteral("“%1” can't be read: %2").arg(path, reader.errorString()));
        return false;
    }
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > qint64(kAllocationLimitMB) * 1024 * 1024) {
        setError(error, QStringLiteral("“%1” is too large to open (%2 × %3 pixels).")
                            .arg(path)
                            .arg(size.width())
                            .arg(size.height()));
        return false;
    }
    return true;
}
} // namespace

Format sniff(const QByteArray& head) {
    if (startsWith(head, "\x89PNG\r\n\x1a\n", 8))
        return Format::png;
    if (startsWith(head, "\xff\xd8\xff", 3))
        return Format::jpeg;
    if (startsWith(head, "GIF87a", 6) || startsWith(head, "GIF89a", 6))
        return Format::gif;
    if (startsWith(head, "BM", 2))
        return Format::bmp;
    if (startsWith(head, "II*\0", 4) || startsWith(head, "MM\0*", 4))
        return Format::tiff;
    if (startsWith(head, "RIFF", 4) && startsWith(head, "WEBP", 4, 8))
        return Format::webp;
    if (startsWith(head, "ftyp", 4, 4)) {
        const QByteArray brand = head.mid(8, 4);
        if (brand == "avif" || brand == "avis")
            return Format::avif;
        if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "hevc")
            return Format::heic;
    }
    return Format::unknown;
}

Format sniffFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Format::unknown;
    return sniff(file.read(32));
}

QImage decodeFile(const QString& path, QString* error) {
    QImageReader reader;
    if (!openReader(reader, path, error))
        return {};
    QImage image = reader.read();
    if (image.isNull())
        setError(error, QStringLiteral("“%1” can't be decoded: %2").arg(path, reader.errorString()));
    return image;
}

QImage thumbnail(const QString& path, int maxPixelSize, QString* error) {
    QImageReader reader;
    if (!openReader(reader, path, error))
        return {};
    const QSize size = reader.size();
    if (size.isValid() && maxPixelSize > 0 && std::max(size.width(), size.height()) > maxPixelSize) {
        // The scaled size is of the stored (unrotated) image; the orientation is applied afterwards.
        const QSize scaled = size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio);
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        setError(error, QStringLiteral("“%1” can't be decoded: %2").arg(path, reader.errorString()));
        return {};
    }
    if (maxPixelSize > 0 && std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
} // namespace ImageCodec
