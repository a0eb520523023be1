#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {
class SystemClipboard final : public Clipboard {
public:
    void setEntries(const QList<ClipboardEntry>& entries) override {
        auto* mime = new QMimeData;
        for (const auto& e : entries)
            mime->setData(e.mimeType, e.data);
        QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    }
    void setText(const QString& text) override { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); }
};

Clipboard* testingClipboard = nullptr;
} // namespace

Clipboard& Clipboard::shared() {
    if (testingClipboard)
        return *testingClipboard;
    static SystemClipboard clipboard;
    return clipboard;
}

void Clipboard::setSharedForTesting(Clipboard* clipboard) {
    testingClipboard = clipboard;
}
