/*
 * Puts entries or text on the clipboard through ClipboardOwner where there is one, and through
 * Qt's clipboard otherwise. Readers call mimeData(), which first asks the shared clipboard what it
 * serves and builds its answer from that, turning to Qt only when the list is empty. A clipboard
 * installed for tests replaces the system one on both paths.
 */
#include "platform/Clipboard.h"

#include "platform/ClipboardOwner.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>

namespace {
class SystemClipboard final : public Clipboard {
public:
    void setEntries(const QList<ClipboardEntry>& entries) override {
        // Served from the owner's thread; Qt's clipboard (which serves from the UI thread) only where
        // the program does not run on X.
        if (ClipboardOwner* owner = ClipboardOwner::shared(); owner && owner->own(entries))
            return;
        // Reached when there is no owner or own() answered false. QClipboard takes ownership of
        // the object.
        auto* mime = new QMimeData;
        for (const auto& e : entries)
            mime->setData(e.mimeType, e.data);
        QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    }
    void setText(const QString& text) override {
        const QByteArray utf8 = text.toUtf8();
        // Both types carry the same UTF-8 bytes, for readers that ask for plain text without a
        // charset.
        if (ClipboardOwner* owner = ClipboardOwner::shared();
            owner &&
            owner->own({{QStringLiteral("text/plain;charset=utf-8"), utf8}, {QStringLiteral("text/plain"), utf8}}))
            return;
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    }
    QList<ClipboardEntry> served() const override {
        ClipboardOwner* owner = ClipboardOwner::shared();
        // Without an owner the list is empty, which sends mimeData() to Qt's clipboard.
        return owner ? owner->served() : QList<ClipboardEntry>{};
    }
    void handOverAtQuit(int timeoutMs) override {
        if (ClipboardOwner* owner = ClipboardOwner::shared())
            owner->handOverToManager(timeoutMs);
    }
};

// Not owned: whoever installs it must keep it alive until it is replaced or reset.
Clipboard* testingClipboard = nullptr;
std::unique_ptr<QMimeData> servedMime;
} // namespace

const QMimeData* Clipboard::mimeData() {
    const QList<ClipboardEntry> entries = shared().served();
    if (entries.isEmpty())
        return qGuiApp ? QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard) : nullptr;
    // This destroys the object handed out before, so callers must not hold on to the pointer.
    servedMime = std::make_unique<QMimeData>(); // the values are shared, not copied
    for (const ClipboardEntry& e : entries)
        servedMime->setData(e.mimeType, e.data);
    return servedMime.get();
}

Clipboard& Clipboard::shared() {
    if (testingClipboard)
        return *testingClipboard;
    static SystemClipboard clipboard;
    return clipboard;
}

void Clipboard::setSharedForTesting(Clipboard* clipboard) {
    testingClipboard = clipboard;
}
