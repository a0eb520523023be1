/*
 * Sorts what a paste or drop offers into one Intake and turns the chosen pictures into PNG bytes.
 * classify comes first and takes out only bytes, an image already held, text or file paths; the
 * loaders then decode from those alone, so they can run later and on another thread. Both stages
 * judge encoded pictures and files by their content through ImageCodec, not by a declared type or
 * a file name. The functions share no state and report failure as an empty result.
 */
#include "ai/chat/AIChatAttachmentIntake.h"

#include "ai/chat/ChatDisplayHelpers.h"
#include "platform/ImageCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace AIChatAttachmentIntake {
namespace {
// The encoded forms a copied picture is taken in, most faithful first.
const char* const kImageTypes[] = {"image/png",  "image/tiff", "image/jpeg", "image/webp",
                                   "image/heic", "image/avif", "image/bmp",  "image/gif"};
} // namespace

bool isAttachableImageFile(const QString& path) {
    const QFileInfo info(path);
    // Kind and size are checked before the sniff opens the file, since opening a FIFO could block.
    if (!info.exists() || !info.isFile() || info.size() > maxFileBytes)
        return false;
    return ImageCodec::sniffFile(info.canonicalFilePath()) != ImageCodec::Format::unknown;
}

bool isTooLargeImageFile(const QString& path) {
    const QFileInfo info(path);
    // The size test mirrors the one in isAttachableImageFile, so no size passes both: 52,428,800
    // bytes can be attached, 52,428,801 are too large.
    if (!info.exists() || !info.isFile() || info.size() <= maxFileBytes)
        return false;
    return ImageCodec::sniffFile(info.canonicalFilePath()) != ImageCodec::Format::unknown;
}

QString tooLargeMessage(const QStringList& paths) {
    if (paths.isEmpty())
        return {};
    // A single file is named without its folder; several are only counted, so three paths give “3
    // images are too large to attach (over 50 MB)”.
    if (paths.size() == 1)
        return QStringLiteral("“%1” is too large to attach (over 50 MB)").arg(QFileInfo(paths.first()).fileName());
    return QStringLiteral("%1 images are too large to attach (over 50 MB)").arg(paths.size());
}

QStringList offeredImageTypes(const QMimeData* mime) {
    // A copied chat message gives an empty list even if it also offers image/png, which leaves it
    // to classify, where its text is taken along with its image.
    if (!mime || mime->hasFormat(ChatDisplayHelpers::chatMessageImagePasteboardType()))
        return {};
    QStringList offered;
    for (const char* type : kImageTypes)
        if (mime->hasFormat(QString::fromLatin1(type)))
            offered << QString::fromLatin1(type);
    return offered;
}

Intake classify(const QMimeData* mime) {
    Intake intake;
    if (!mime)
        return intake;
    const QString ownType = ChatDisplayHelpers::chatMessageImagePasteboardType();
    if (mime->hasFormat(ownType)) {
        const QByteArray bytes = mime->data(ownType);
        // Bytes that are no known image do not end the search: the ordinary picture types, files
        // and text below still get their turn.
        if (ImageCodec::sniff(bytes) != ImageCodec::Format::unknown) {
            intake.kind = Intake::Kind::messageImage;
            intake.messageImagePNG = bytes;
            intake.text = mime->hasText() ? mime->text() : QString();
            return intake;
        }
    }
    for (const char* type : kImageTypes) {
        const QString format = QString::fromLatin1(type);
        if (!mime->hasFormat(format))
            continue;
        QByteArray bytes = mime->data(format);
        // The type on offer is only a claim. If image/png brings unrecognised bytes, image/tiff is
        // tried next, and so on down the list.
        if (ImageCodec::sniff(bytes) == ImageCodec::Format::unknown)
            continue;
        intake.kind = Intake::Kind::imageData;
        intake.imageBytes = std::move(bytes);
        return intake;
    }
    // A picture another part of this program put there, held as an image already.
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull()) {
            intake.kind = Intake::Kind::imageData;
            // imageBytes stays empty here, which is how the receiver tells this form of imageData
            // from the encoded one.
            intake.image = image;
            return intake;
        }
    }
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (!url.isLocalFile())
                continue;
            if (isAttachableImageFile(url.toLocalFile()))
                intake.files.append(url.toLocalFile());
            else if (isTooLargeImageFile(url.toLocalFile()))
                intake.tooLargeFiles.append(url.toLocalFile());
        }
        // One attachable file is enough for imageFiles. With two good images and one of 60 MB,
        // files holds two paths and tooLargeFiles one.
        if (!intake.files.isEmpty()) {
            intake.kind = Intake::Kind::imageFiles;
            return intake;
        }
        // Images too large to attach are not pasted as their addresses either.
        if (!intake.tooLargeFiles.isEmpty()) {
            intake.kind = Intake::Kind::tooLarge;
            return intake;
        }
    }
    // URLs that name no local image end up here too: text offered with them wins, otherwise the
    // addresses are inserted one to a line.
    if (mime->hasText() && !mime->text().isEmpty()) {
        intake.kind = Intake::Kind::text;
        intake.text = mime->text();
    } else if (mime->hasUrls()) {
        QStringList urls;
        for (const QUrl& url : mime->urls())
            urls.append(url.toString());
        intake.kind = Intake::Kind::text;
        intake.text = urls.join(QLatin1Char('\n'));
    }
    return intake;
}

QByteArray encodePNG(const QImage& image) {
    return ChatDisplayHelpers::makeChatPNGData(image).value_or(QByteArray());
}

QList<QByteArray> loadImageFilesAsPNG(const QStringList& paths) {
    QList<QByteArray> images;
    for (const QString& path : paths) {
        // Checked again here: the file may have changed since the paste was classified.
        if (!isAttachableImageFile(path))
            continue;
        const QImage image = ImageCodec::decodeFile(path);
        const QByteArray png = encodePNG(image);
        // Skipped files leave no gap, so the result can be shorter than paths and its positions
        // need not match.
        if (!png.isEmpty())
            images.append(png);
    }
    return images;
}

QList<QByteArray> imageBytesAsPNG(const QByteArray& bytes) {
    // Even a PNG that is returned unchanged is decoded first, because a correct signature does not
    // prove that the rest can be read.
    const QImage image = ImageCodec::decodeBytes(bytes);
    if (image.isNull())
        return {};
    if (ImageCodec::sniff(bytes) == ImageCodec::Format::png)
        return {bytes};
    const QByteArray png = encodePNG(image);
    return png.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{png};
}
} // namespace AIChatAttachmentIntake
