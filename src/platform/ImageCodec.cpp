/*
 * Decodes images held in a file or in memory, choosing the decoder from the first 32 bytes. HEIC
 * and AVIF go to the libheif path in decodeHeif, and the other known formats go to a QImageReader
 * that is told its format. On both paths the dimensions, where the header gives them, are checked
 * against the allocation limit before any pixels are decoded. Failures come back as a null image,
 * with the reason written through setError. encodedSize stands apart: it lets Qt pick the reader
 * and never decodes.
 */
#include "platform/ImageCodec.h"

#include "platform/HeifLibrary.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>

#include <functional>
#include <memory>

namespace ImageCodec {
namespace {
// The length is passed in because some signatures contain a zero byte, which would end a C string
// early. A head shorter than offset + length is no match, so the comparison stays inside the
// array: "WEBP" at offset 8 needs at least 12 bytes.
bool startsWith(const QByteArray& head, const char* magic, int length, int offset = 0) {
    return head.size() >= offset + length && std::equal(magic, magic + length, head.constData() + offset);
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Counts four bytes per pixel, whatever the format stores, in 64 bits so that the product of two
// int dimensions can't overflow before the comparison. An image of 16384 × 16384 needs exactly
// 1024 MB and passes; one more column is refused.
bool fitsAllocationLimit(qint64 width, qint64 height) {
    return width * height * 4 <= qint64(kAllocationLimitMB) * 1024 * 1024;
}

QString tooLarge(const QString& path, qint64 width, qint64 height) {
    return QStringLiteral("“%1” is too large to open (%2 × %3 pixels).").arg(path).arg(width).arg(height);
}

// The reader is told the format the first bytes showed and looks no further: left to guess, Qt asks every
// image plugin it has whether it reads the format, loading a dozen libraries that then stay mapped.
void useFormat(QImageReader& reader, Format format) {
    const char* name = "";
    switch (format) {
    case Format::png:
        name = "png";
        break;
    case Format::jpeg:
        name = "jpeg";
        break;
    case Format::gif:
        name = "gif";
        break;
    case Format::bmp:
        name = "bmp";
        break;
    case Format::tiff:
        name = "tiff";
        break;
    case Format::webp:
        name = "webp";
        break;
    // openReader and decodeBytes turn unknown away themselves, and the callers send HEIC and AVIF
    // to decodeHeif first. Listing the three instead of writing a default lets the compiler warn
    // when a new Format is added.
    case Format::unknown:
    case Format::heic:
    case Format::avif:
        break;
    }
    reader.setFormat(name);
    reader.setAutoDetectImageFormat(false);
}

// A reader on the file that refuses images whose pixels would not fit the allocation limit.
bool openReader(QImageReader& reader, const QString& path, QString* error) {
    // Checked first so that a missing file gets its own message: sniffFile answers unknown for a
    // file it can't open just as for one it doesn't recognise.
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
    useFormat(reader, format);
    // read() will return the picture turned upright, but size() keeps reporting the stored,
    // unturned size. The limit check below is unaffected, since swapping width and height leaves
    // the pixel count the same.
    reader.setAutoTransform(true);
    // This is a static setting in Qt, so it holds for every QImageReader in the process and not
    // just for this one.
    reader.setAllocationLimit(kAllocationLimitMB);
    if (!reader.canRead()) {
        setError(error, QStringLiteral("“%1” can't be read: %2").arg(path, reader.errorString()));
        return false;
    }
    const QSize size = reader.size();
    // A format whose header gives no size passes here; the limit set on the reader then applies
    // while it decodes.
    if (size.isValid() && !fitsAllocationLimit(size.width(), size.height())) {
        setError(error, tooLarge(path, size.width(), size.height()));
        return false;
    }
    return true;
}
// HEIC and AVIF share the HEIF container; libheif decodes both (HEVC and AV1) with the file's
// rotation and mirroring applied. Qt has no reader for either. `name` names the image in errors;
// `read` loads the container from a file or from memory.
QImage decodeHeif(const QString& name, QString* error,
                  const std::function<heif_error(const HeifLibrary&, heif_context*)>& read) {
    // Reports the reason and yields the null image in one expression, so each failing step below
    // can return straight away and leave the cleanup to the smart pointers.
    auto fail = [&](const char* reason) {
        setError(error, QStringLiteral("“%1” can't be decoded: %2").arg(name, QString::fromUtf8(reason)));
        return QImage();
    };
    const HeifLibrary* heif = HeifLibrary::shared();
    if (!heif)
        return fail("HEIC and AVIF images can't be read on this computer (libheif could not be loaded).");
    // Context, handle and image are each owned by a guard declared in the order they are obtained,
    // so they are released in reverse: the image first, the context last. Keep that order when
    // adding a step.
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif->context_alloc(), heif->context_free);
    if (!context)
        return fail("out of memory");
    heif_error status = read(*heif, context.get());
    if (status.code != heif_error_Ok)
        return fail(status.message);
    heif_image_handle* rawHandle = nullptr;
    status = heif->context_get_primary_image_handle(context.get(), &rawHandle);
    if (status.code != heif_error_Ok)
        return fail(status.message);
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle,
                                                                                  heif->image_handle_release);
    // The handle knows the dimensions from the container alone, so an oversized image is refused
    // before decode_image allocates anything for it.
    const qint64 width = heif->image_handle_get_width(handle.get());
    const qint64 height = heif->image_handle_get_height(handle.get());
    if (!fitsAllocationLimit(width, height)) {
        setError(error, tooLarge(name, width, height));
        return {};
    }
    // This one flag picks the chroma asked of libheif and both QImage formats below. They must
    // agree, or rows of three bytes per pixel would be read as four.
    const bool alpha = heif->image_handle_has_alpha_channel(handle.get());
    heif_image* rawImage = nullptr;
    status = heif->decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                                alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (status.code != heif_error_Ok)
        return fail(status.message);
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif->image_release);
    // Rows in libheif's buffer may be padded, so the distance between them comes from the library
    // and is handed to QImage rather than worked out from the width.
    int stride = 0;
    const uint8_t* pixels = heif->image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif->image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif->image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || w <= 0 || h <= 0)
        return fail("no pixels");
    // The view over libheif's buffer is converted (copied) before the buffer goes.
    const QImage view(pixels, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // The target always differs from the view's format, and that is what makes this a copy: asked
    // for the format it already has, convertToFormat would return an image still pointing into
    // libheif's buffer.
    return view.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QImage decodeHeif(const QString& path, QString* error) {
    // Held in a named variable because the lambda passes a bare pointer to libheif, which must
    // stay valid through the read.
    const QByteArray file = QFile::encodeName(path);
    return decodeHeif(path, error, [&file](const HeifLibrary& heif, heif_context* context) {
        return heif.context_read_from_file(context, file.constData(), nullptr);
    });
}

QImage decodeHeif(const QByteArray& bytes, QString* error) {
    return decodeHeif(QStringLiteral("The HEIC image"), error,
                      [&bytes](const HeifLibrary& heif, heif_context* context) {
                          // libheif keeps pointing at the caller's bytes instead of copying them.
                          // That holds because the context is freed before decodeHeif returns,
                          // while the bytes are still alive.
                          return heif.context_read_from_memory_without_copy(context, bytes.constData(),
                                                                            size_t(bytes.size()), nullptr);
                      });
}

bool isHeif(Format format) {
    return format == Format::heic || format == Format::avif;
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
    // An ISO media file starts with a four-byte box size, then "ftyp", then the brand at bytes 8
    // to 11. Video files open the same way, so a brand not listed here stays unknown. The split
    // between avif and heic doesn't affect decoding, as both go to libheif.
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
    if (isHeif(sniffFile(path)))
        return decodeHeif(path, error);
    QImageReader reader;
    if (!openReader(reader, path, error))
        return {};
    QImage image = reader.read();
    if (image.isNull())
        setError(error, QStringLiteral("“%1” can't be decoded: %2").arg(path, reader.errorString()));
    return image;
}

// HEIF images are decoded whole and then shrunk, while other formats are asked for the reduced
// size before decoding. A maxPixelSize of zero or less keeps the full size.
QImage thumbnail(const QString& path, int maxPixelSize, QString* error) {
    if (isHeif(sniffFile(path))) {
        const QImage image = decodeHeif(path, error);
        if (image.isNull() || maxPixelSize <= 0 || std::max(image.width(), image.height()) <= maxPixelSize)
            return image;
        return image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QImageReader reader;
    if (!openReader(reader, path, error))
        return {};
    const QSize size = reader.size();
    if (size.isValid() && maxPixelSize > 0 && std::max(size.width(), size.height()) > maxPixelSize) {
        // The scaled size is of the stored (unrotated) image; the orientation is applied afterwards.
        const QSize scaled = size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio);
        // Rounding can take the short side of a very long image to zero: 10000 × 20 within 100
        // gives 100 × 0, which is raised to 100 × 1.
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        setError(error, QStringLiteral("“%1” can't be decoded: %2").arg(path, reader.errorString()));
        return {};
    }
    // Catches images whose size was not known before decoding, so no reduced size could be
    // requested.
    if (maxPixelSize > 0 && std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

namespace {
// A null image measures 0 × 0 and so passes through untouched, which lets decodeBytes wrap a
// decode that may have failed.
QImage scaledDown(QImage image, int maxPixelSize) {
    if (maxPixelSize > 0 && std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

QImage decodeBytes(const QByteArray& bytes, int maxPixelSize, QString* error) {
    const Format format = sniff(bytes.left(32));
    if (format == Format::unknown) {
        setError(error, QStringLiteral("This is not an image this computer can read."));
        return {};
    }
    if (isHeif(format))
        return scaledDown(decodeHeif(bytes, error), maxPixelSize);
    // The reader works on the buffer through a pointer, so the buffer is declared first and
    // outlives it.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    useFormat(reader, format);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMB);
    const QSize size = reader.size();
    if (size.isValid() && !fitsAllocationLimit(size.width(), size.height())) {
        setError(
            error,
            QStringLiteral("The image is too large to open (%1 × %2 pixels).").arg(size.width()).arg(size.height()));
        return {};
    }
    if (size.isValid() && maxPixelSize > 0 && std::max(size.width(), size.height()) > maxPixelSize)
        reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) {
        setError(error, QStringLiteral("The image can't be decoded: %1").arg(reader.errorString()));
        return {};
    }
    return scaledDown(std::move(image), maxPixelSize);
}
QSize encodedSize(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // size() ignores the orientation, so a quarter turn has to be applied by hand: a stored 4000 ×
    // 3000 becomes 3000 × 4000. The 270° value contains the 90° flag, so this one test covers both
    // directions; a half turn or a mirroring leaves the size alone.
    if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

QImage drawingForm(QImage image) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Only attaches a label: the pixel values stay as they are and are from now on read as sRGB. A
    // picture that already names a colour space keeps it.
    if (!image.colorSpace().isValid())
        image.setColorSpace(QColorSpace::SRgb);
    return image;
}

} // namespace ImageCodec
