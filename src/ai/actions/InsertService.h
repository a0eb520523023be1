#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcorotask.h>

// Every format the clipboard held, to be given back after a paste.
struct ClipboardSnapshot {
    QList<std::pair<QString, QByteArray>> formats;
};

// What inserting needs of the desktop. The real one is X11 (XTest, EWMH, the Qt clipboard); tests give
// a fake that records the steps.
class InsertDesktop {
public:
    virtual ~InsertDesktop() = default;
    // X11 with XTEST: the program may type into other applications.
    virtual bool isTrusted() = 0;
    virtual bool activateWindow(quint32 windowId) = 0;
    virtual std::optional<quint32> activeWindow() = 0;
    virtual bool isOwnWindow(quint32 windowId) = 0;
    virtual ClipboardSnapshot snapshotClipboard() = 0;
    // The answer as our own clipboard content (plain text).
    virtual void putAnswer(const QString& text) = 0;
    virtual bool clipboardHoldsOurAnswer() = 0;
    virtual void restoreClipboard(const ClipboardSnapshot& snapshot) = 0;
    virtual QList<quint32> heldModifierKeys() = 0;
    virtual void releaseKeys(const QList<quint32>& keys) = 0;
    virtual bool postPaste() = 0;
    // The HUD line and the alert the user sees when the answer was only copied.
    virtual void showCopiedHint(const QString& message) = 0;
    virtual void showAlert(const QString& title, const QString& text) = 0;
};

// Puts an answer into the window the user worked in, as if they had pasted it: that window is brought
// back, the clipboard (every format) is kept aside, the answer is pasted with Ctrl+V and, a second
// later, the clipboard is given back while it still holds our answer. It never types into one of our
// own windows or into a window it could not bring to the front: the answer then stays on the clipboard
// for the user to paste.
namespace InsertService {
struct Timings {
    int activationTimeoutMs = 1500;
    int modifierTimeoutMs = 500;
    int restoreDelayMs = 1000; // X11 clients fetch the clipboard asynchronously: 0.2 s loses to them
    int pollMs = 25;
};

inline constexpr const char* copiedHint = "Copied – paste with Ctrl+V";

// targetWindow: the window that was in front when the capture started; none pastes nowhere.
void insert(const QString& text, std::optional<quint32> targetWindow);
// The same as a task that ends once the paste was sent (or the answer only copied); the clipboard is
// restored later on its own.
QCoro::Task<bool> insertAndWait(QString text, std::optional<quint32> targetWindow);

// Tests replace the desktop and the timings; nullptr / defaults restore the real ones.
void setDesktopForTesting(InsertDesktop* desktop);
void setTimingsForTesting(Timings timings);
} // namespace InsertService
