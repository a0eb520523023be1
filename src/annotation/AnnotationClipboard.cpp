/*
 * Splits a copied annotation in two: a random token goes to the system clipboard, while the item
 * waits in a static slot beside the same token. Copying fills the slot only after the token reads
 * back correctly, and pasting compares the clipboard's token with the slot's before it hands out a
 * duplicate.
 */
#include "annotation/AnnotationClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

const char* const kAnnotationClipboardMimeType = "app.glintframe.annotation-item";

namespace {

struct ClipboardSlot {
    QString token;
    AnnotationItem item;
};

// One slot for the whole process, touched on the main thread only.
std::optional<ClipboardSlot>& slot() {
    static std::optional<ClipboardSlot> stored;
    return stored;
}

QString clipboardToken() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    const QString type = QString::fromLatin1(kAnnotationClipboardMimeType);
    if (!data || !data->hasFormat(type))
        return QString();
    return QString::fromUtf8(data->data(type));
}

} // namespace

bool annotationClipboardCopy(const AnnotationItem& item) {
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kAnnotationClipboardMimeType), token.toUtf8());
    clipboard->setMimeData(data, QClipboard::Clipboard);
    // QClipboard reports no failure; reading our token back is the proof that the write took.
    if (clipboardToken() != token)
        return false;
    slot() = ClipboardSlot{token, item};
    return true;
}

std::optional<AnnotationItem> annotationClipboardPaste() {
    const QString token = clipboardToken();
    // A clipboard without our type yields an empty token, and the slot is empty until a first copy
    // succeeds. The slot is not emptied by a paste, so repeated pastes start from the same stored
    // item and get the same offset.
    if (token.isEmpty() || !slot() || token != slot()->token)
        return std::nullopt;
    return slot()->item.duplicated(12, -12);
}
