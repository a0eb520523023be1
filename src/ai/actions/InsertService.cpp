/*
 * Pastes a text into a given window by way of the clipboard. insertAndWait reaches the system
 * through InsertDesktop: it activates the target, waits until that window is in front, sets the
 * clipboard content aside, puts the text there, waits for modifier keys and sends the keystroke.
 * restoreLater then runs on its own to give the old content back. Overlapping inserts share one
 * pending record, whose generation number lets only the latest restore act. When pasting cannot be
 * attempted, the text is only put on the clipboard and the user is told.
 */
#include "ai/actions/InsertService.h"

#include "core/Analytics.h"
#include "core/OnboardingProgress.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/InputSynth.h"
#include "platform/TraceLog.h"
#include "platform/WindowList.h"
#include "ui/ActionStatusHUD.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QWindow>

namespace {
class X11InsertDesktop final : public InsertDesktop {
public:
    bool isTrusted() override { return InputSynth::isTrusted(); }
    bool activateWindow(quint32 windowId) override { return WindowList::shared().activateWindow(windowId); }
    std::optional<quint32> activeWindow() override {
        const std::optional<ActiveWindow> active = WindowList::shared().activeWindow();
        if (!active)
            return std::nullopt;
        // Remembers windows that belong to this process by pid, so that isOwnWindow also knows
        // those missing from Qt's window list.
        if (active->pid == QCoreApplication::applicationPid())
            ownByPid_.insert(active->windowId);
        return active->windowId;
    }
    bool isOwnWindow(quint32 windowId) override {
        if (ownByPid_.contains(windowId))
            return true;
        const QWindowList windows = QGuiApplication::allWindows();
        // The handle is tested first because winId() would create a native window for a QWindow
        // that has none yet.
        return std::any_of(windows.cbegin(), windows.cend(),
                           [&](QWindow* w) { return w->handle() && quint32(w->winId()) == windowId; });
    }
    ClipboardSnapshot snapshotClipboard() override {
        ClipboardSnapshot snapshot;
        // What this program itself serves is read in memory.
        const QMimeData* mime = Clipboard::mimeData();
        if (!mime)
            return snapshot;
        for (const QString& format : mime->formats()) {
            // Qt's own conversions of an image are made again from the real formats on restore.
            if (format.startsWith(QLatin1String("application/x-qt-")))
                continue;
            snapshot.formats.append({format, mime->data(format)});
        }
        return snapshot;
    }
    // The answer goes through the program's clipboard like the snapshot it replaces: one owner, whose
    // ownership follows the server's clock rather than the last input Qt happened to see.
    void putAnswer(const QString& text) override {
        ours_ = text.toUtf8();
        Clipboard::shared().setEntries(
            {{QStringLiteral("text/plain;charset=utf-8"), ours_}, {QStringLiteral("text/plain"), ours_}});
    }
    bool clipboardHoldsOurAnswer() override {
        // The very value we put, not merely equal text copied since.
        const QList<ClipboardEntry> served = Clipboard::shared().served();
        // isSharedWith compares the buffer, not the characters, so equal text copied from
        // elsewhere does not match. The null test covers the time before the first answer and
        // after a restore.
        return !ours_.isNull() && !served.isEmpty() && served.first().data.isSharedWith(ours_);
    }
    void restoreClipboard(const ClipboardSnapshot& snapshot) override {
        // Given back through the program's clipboard, which serves a large picture off the UI thread.
        QList<ClipboardEntry> entries;
        for (const auto& [format, data] : snapshot.formats)
            entries.append({format, data});
        ours_ = QByteArray();
        Clipboard::shared().setEntries(entries);
    }
    QList<quint32> heldModifierKeys() override { return InputSynth::heldModifierKeys(); }
    void releaseKeys(const QList<quint32>& keys) override { InputSynth::releaseKeys(keys); }
    bool postPaste() override { return InputSynth::postPasteKeystroke(); }
    void showCopiedHint(const QString& message) override {
        ActionStatusHUD::shared().show(HUDState::success(QStringLiteral("Insert"), message, std::nullopt, false));
        ActionStatusHUD::shared().scheduleDismiss(2.5);
    }
    void showAlert(const QString& title, const QString& text) override {
        // open() returns at once, so the coroutine that shows the alert is not held up; the box
        // deletes itself when closed.
        auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->open();
    }

private:
    QByteArray ours_;
    QSet<quint32> ownByPid_;
};

InsertDesktop* testingDesktop = nullptr;
InsertService::Timings timings;

InsertDesktop& desktop() {
    if (testingDesktop)
        return *testingDesktop;
    static X11InsertDesktop real;
    return real;
}

// The clipboard kept aside by the first of overlapping inserts, and which restore may give it back.
struct PendingRestore {
    // Set from the first paste until a restore takes it; while it is set, later inserts do not
    // take a snapshot of their own.
    std::optional<ClipboardSnapshot> snapshot;
    quint64 generation = 0;
};
PendingRestore pending;

// With the default delay of 1000 ms, an insert at 0 ms gets generation 1 and another at 400 ms
// gets 2. The first restore wakes at about 1000 ms, sees 2 and leaves; the second wakes at about
// 1400 ms and gives back what the first insert had saved.
QCoro::Task<> restoreLater(quint64 generation) {
    co_await Clock::shared().sleep(timings.restoreDelayMs, CancellationToken());
    if (generation != pending.generation || !pending.snapshot)
        co_return; // a later insert took over the restore
    // Taken out before the ownership check, so the snapshot is dropped even when newer content is
    // kept, and the next insert takes a fresh one.
    const ClipboardSnapshot snapshot = *std::exchange(pending.snapshot, std::nullopt);
    // The user (or another program) put something new on the clipboard meanwhile: keep theirs.
    if (desktop().clipboardHoldsOurAnswer())
        desktop().restoreClipboard(snapshot);
}

void copyOnly(const QString& text, const QString& why) {
    desktop().putAnswer(text);
    debugTrace(QStringLiteral("[Glintframe] insert: copied only (%1)").arg(why));
    desktop().showCopiedHint(QString::fromUtf8(InsertService::copiedHint));
}

// The condition is held by reference across the sleeps, so callers keep it in a named local until
// the await ends. It is tested before the deadline, so one that already holds returns true without
// sleeping.
QCoro::Task<bool> waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const qint64 deadline = Clock::shared().monotonicMs() + timeoutMs;
    while (!condition()) {
        if (Clock::shared().monotonicMs() >= deadline)
            co_return false;
        co_await Clock::shared().sleep(timings.pollMs, CancellationToken());
    }
    co_return true;
}
} // namespace

namespace InsertService {
void setDesktopForTesting(InsertDesktop* d) {
    testingDesktop = d;
    // A snapshot taken from one desktop must not be restored into another.
    pending = PendingRestore{};
}

void setTimingsForTesting(Timings t) {
    timings = t;
}

// Gives true only when the paste keystroke was reported as sent; the paths that merely copy give
// false.
QCoro::Task<bool> insertAndWait(QString text, std::optional<quint32> targetWindow) {
    InsertDesktop& d = desktop();
    if (!d.isTrusted()) {
        d.putAnswer(text);
        Analytics::track(QStringLiteral("insert blocked"),
                         {{QStringLiteral("reason"), QStringLiteral("accessibility_permission")}});
        d.showAlert(QStringLiteral("Can't Paste Automatically"),
                    QStringLiteral("The answer was copied to your clipboard: paste it with Ctrl+V. Pasting "
                                   "automatically needs an X11 session with the XTEST extension."));
        co_return false;
    }
    if (!targetWindow || d.isOwnWindow(*targetWindow)) {
        copyOnly(text, QStringLiteral("no window to paste into"));
        co_return false;
    }
    const quint32 target = *targetWindow;
    // The result is not used: the wait below decides by which window is really in front.
    d.activateWindow(target);
    const std::function<bool()> targetIsActive = [&d, target] {
        const std::optional<quint32> now = d.activeWindow();
        // Ownership is asked again after activeWindow, since that call may just have learned from
        // the pid that the window is ours.
        return now && *now == target && !d.isOwnWindow(*now);
    };
    const bool active = co_await waitUntil(targetIsActive, timings.activationTimeoutMs);
    if (!active) {
        copyOnly(text, QStringLiteral("the window did not come to the front"));
        co_return false;
    }
    // Overlapping inserts keep the clipboard the first one found: that is the user's.
    if (!pending.snapshot)
        pending.snapshot = d.snapshotClipboard();
    // Raising the number makes restores still waiting from earlier inserts do nothing.
    const quint64 generation = ++pending.generation;
    // Must follow the snapshot, which would otherwise contain the answer instead of the user's
    // content.
    d.putAnswer(text);
    const std::function<bool()> modifiersReleased = [&d] { return d.heldModifierKeys().isEmpty(); };
    // A modifier still held would join the keystroke: Shift, for instance, would turn Ctrl+V into
    // Ctrl+Shift+V. A timeout is not an error here, as keys still down are released below.
    co_await waitUntil(modifiersReleased, timings.modifierTimeoutMs);
    if (const QList<quint32> held = d.heldModifierKeys(); !held.isEmpty())
        d.releaseKeys(held);
    const bool pasted = d.postPaste();
    // The milestone is recorded only after a sent paste, because the && skips the call otherwise.
    if (pasted && OnboardingProgress::recordMilestone(OnboardingMilestone::firstInsert))
        Analytics::track(QStringLiteral("onboarding milestone reached"),
                         {{QStringLiteral("milestone"), QStringLiteral("first_insert")}});
    // Not awaited, so the caller gets the result without the restore delay; a QCoro task starts at
    // once and keeps running after its Task object is gone.
    [[maybe_unused]] QCoro::Task<> restore = restoreLater(generation);
    co_return pasted;
}

void insert(const QString& text, std::optional<quint32> targetWindow) {
    // insertAndWait takes the text by value, so the coroutine owns a copy that outlives this
    // call's reference.
    [[maybe_unused]] QCoro::Task<bool> task = insertAndWait(text, targetWindow);
}
} // namespace InsertService
