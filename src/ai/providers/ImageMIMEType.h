#pragma once

#include <QByteArray>
#include <QString>

// The image type of encoded image bytes from their leading bytes: JPEG, WebP, TIFF, HEIC and GIF are
// recognised by their signatures, anything else is taken for PNG. Used to label files and attachments;
// what goes to a provider passes through AIProviderImage, which never sends bytes under a wrong type.
QString imageMIMEType(const QByteArray& bytes);
// "jpg", "webp", "tiff", "heic", "gif", else "png" (no dot).
QString imageFileExtension(const QByteArray& bytes);
