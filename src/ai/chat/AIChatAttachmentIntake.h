#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QMimeData;

// What a paste or a drop into the composer brings, in the order the composer honours: a chat
// message copied with its image (the image and its text), image data, image files, plain text.
namespace AIChatAttachmentIntake {
// Files above this size are never read for an attachment.
inline constexpr qint64 maxFileBytes = 50LL * 1024 * 1024;

struct Intake {
    enum class Kind { nothing, messageImage, imageData, imageFiles, text, tooLarge };
    Kind kind = Kind::nothing;
    QByteArray messageImagePNG; // messageImage: attached unchanged
    QString text;               // messageImage (inserted too) and text
    QByteArray imageBytes;      // imageData: the picture as it was copied (PNG, JPEG, …), still encoded
    QImage image;               // imageData offered only as a picture, with no encoded form
    QStringList files;          // imageFiles, in the order given
    QStringList tooLargeFiles;  // images over maxFileBytes, left out (the user is told)
};

// Looks only at the types on offer and takes bytes: nothing is decoded (a copied photo takes longer
// to decode than a frame lasts), and a picture is taken in its encoded form before Qt's own conversion.
Intake classify(const QMimeData* mime);
// The encoded picture types classify would try on this data, in its order, by the types on offer alone
// (no bytes are read); none when it offers none, or offers a copied chat message.
QStringList offeredImageTypes(const QMimeData* mime);
// A regular file of at most maxFileBytes whose first bytes say it is an image. A FIFO, a device or
// a huge file is refused without reading it.
bool isAttachableImageFile(const QString& path);
// A regular image file over maxFileBytes (only its first bytes are read).
bool isTooLargeImageFile(const QString& path);
// What the user is told about images left out for their size.
QString tooLargeMessage(const QStringList& paths);
// Reads, decodes (with the codec's allocation limit) and re-encodes as PNG; a file that fails any step
// is skipped. CPU and disk work: call it on the pool.
QList<QByteArray> loadImageFilesAsPNG(const QStringList& paths);
QByteArray encodePNG(const QImage& image);
// Copied picture bytes as an attachment: a PNG that decodes is kept as it is, another picture is
// re-encoded as PNG; nothing when the bytes are no picture this computer can read. Call it on the pool.
QList<QByteArray> imageBytesAsPNG(const QByteArray& bytes);
} // namespace AIChatAttachmentIntake
