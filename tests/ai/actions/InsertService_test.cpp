/*
 * Runs the paste sequence of InsertService against a recorded desktop and a clock moved by hand.
 * The fixture registers the fake, insert() drives the coroutine to its result, and the steps list
 * shows what the service did and in which order. On success the answer is pasted and the earlier
 * clipboard comes back about a second later; otherwise the answer stays on the clipboard and the
 * user is told.
 */
#include "FakeClock.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "ai/actions/InsertService.h"

#include <gtest/gtest.h>

namespace {
// Records every step; the target becomes active after activationPolls polls (never when negative).
class FakeDesktop final : public InsertDesktop {
public:
    QStringList steps;
    bool trusted = true;
    int activationPolls = 0;
    // Counts over the whole life of the fixture, so a second insert finds its target active at
    // once. With activationPolls at 3, the calls that see 0, 1 and 2 change nothing and the fourth
    // activates the window.
    int polls = 0;
    std::optional<quint32> active;
    quint32 requested = 0;
    QList<std::pair<QString, QByteArray>> clipboard{{"image/png", QByteArray("PNGDATA")}};
    // True from putAnswer until the restore; a test clears it to play a user who copied something
    // else.
    bool ours = false;
    QList<quint32> held;

    bool isTrusted() override { return trusted; }
    // Only notes the request. Success here does not mean the window is in front, which
    // activeWindow reports later.
    bool activateWindow(quint32 id) override {
        steps << QStringLiteral("activate %1").arg(id);
        requested = id;
        return true;
    }
    std::optional<quint32> activeWindow() override {
        if (activationPolls >= 0 && polls++ >= activationPolls)
            active = requested;
        return active;
    }
    bool isOwnWindow(quint32 id) override { return id == 7; }
    ClipboardSnapshot snapshotClipboard() override {
        steps << QStringLiteral("snapshot");
        return {clipboard};
    }
    void putAnswer(const QString& text) override {
        steps << QStringLiteral("answer ") + text;
        clipboard = {{"text/plain", text.toUtf8()}};
        ours = true;
    }
    bool clipboardHoldsOurAnswer() override { return ours; }
    void restoreClipboard(const ClipboardSnapshot& s) override {
        steps << QStringLiteral("restore");
        clipboard = s.formats;
        ours = false;
    }
    QList<quint32> heldModifierKeys() override { return held; }
    void releaseKeys(const QList<quint32>& keys) override {
        // Records how many keys were released, not which: holding key 50 gives "release 1".
        steps << QStringLiteral("release %1").arg(keys.size());
        held.clear();
    }
    bool postPaste() override {
        steps << QStringLiteral("paste");
        return true;
    }
    void showCopiedHint(const QString& message) override { steps << QStringLiteral("hint ") + message; }
    void showAlert(const QString& title, const QString&) override { steps << QStringLiteral("alert ") + title; }
};

struct InsertFixture {
    TempHome home;
    ScopedDefaults defaults;
    FakeClock clock;
    FakeDesktop desktop;
    InsertFixture() { InsertService::setDesktopForTesting(&desktop); }
    ~InsertFixture() {
        // The body runs before the members are destroyed, so the service lets go of the desktop
        // while it still exists. The timings are static too and would otherwise leak into the next
        // test.
        InsertService::setDesktopForTesting(nullptr);
        InsertService::setTimingsForTesting({});
    }
    // Runs the event loop while moving the fake clock in small steps.
    void advance(qint64 ms) {
        // Steps are whole, so 30 ms moves the clock by 50. The second pass over the events gives
        // work queued by the first a chance to run before time moves on.
        for (qint64 t = 0; t < ms; t += 25) {
            clock.advance(25);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
    }
    bool insert(const QString& text, std::optional<quint32> target) {
        std::optional<bool> result;
        // The coroutine reaches result, text and target through this closure, so the lambda must
        // stay a named variable while the task runs.
        auto task = [&]() -> QCoro::Task<> { result = co_await InsertService::insertAndWait(text, target); };
        [[maybe_unused]] QCoro::Task<> running = task();
        // Gives up after 200 rounds of 25 ms, five seconds of fake time. An insert still
        // unfinished then reads as false, just like a refused one.
        for (int i = 0; i < 200 && !result; ++i)
            advance(25);
        return result.value_or(false);
    }
};
} // namespace

TEST(InsertService, StepOrderAndRestore) {
    InsertFixture f;
    f.desktop.activationPolls = 3;
    f.desktop.held = {50};
    EXPECT_TRUE(f.insert("answer", 99));
    // The snapshot must come before the answer, which replaces the clipboard, and held modifiers
    // must be released before the paste, or they would mix into the keystroke.
    EXPECT_EQ(f.desktop.steps, (QStringList{"activate 99", "snapshot", "answer answer", "release 1", "paste"}));
    f.advance(1100);
    EXPECT_EQ(f.desktop.steps.last(), QStringLiteral("restore"));
    EXPECT_EQ(f.desktop.clipboard.first().second, QByteArray("PNGDATA"));
}

TEST(InsertService, RestoreOnlyWhileTheClipboardIsOurs) {
    InsertFixture f;
    EXPECT_TRUE(f.insert("answer", 99));
    f.desktop.ours = false; // the user copied something else meanwhile
    f.advance(1100);
    EXPECT_FALSE(f.desktop.steps.contains("restore"));
}

TEST(InsertService, OverlappingInsertsKeepTheFirstSnapshot) {
    InsertFixture f;
    EXPECT_TRUE(f.insert("one", 99));
    // Short enough that the first restore is still pending when the second insert begins.
    f.advance(300);
    EXPECT_TRUE(f.insert("two", 99));
    // A second snapshot would have taken "one" for the user's own content and restored that
    // instead of the picture.
    EXPECT_EQ(f.desktop.steps.count("snapshot"), 1);
    f.advance(1100);
    EXPECT_EQ(f.desktop.steps.count("restore"), 1);
    EXPECT_EQ(f.desktop.clipboard.first().second, QByteArray("PNGDATA"));
}

TEST(InsertService, NoKeystrokeWithoutAConfirmedForeignTarget) {
    struct Case {
        const char* what;
        std::optional<quint32> target;
        int activationPolls;
    };
    // Window 7 is the one the fake calls our own. All three cases must end alike: no paste, the
    // answer left on the clipboard and the hint as the last step.
    const Case cases[] = {{"target never active", 99, -1}, {"our own window", 7, 0}, {"no target", std::nullopt, 0}};
    for (const Case& c : cases) {
        InsertFixture f;
        f.desktop.activationPolls = c.activationPolls;
        EXPECT_FALSE(f.insert("answer", c.target)) << c.what;
        EXPECT_FALSE(f.desktop.steps.contains("paste")) << c.what;
        EXPECT_EQ(f.desktop.clipboard.first().second, QByteArray("answer")) << c.what;
        EXPECT_EQ(f.desktop.steps.last(), QStringLiteral("hint Copied – paste with Ctrl+V")) << c.what;
    }
    InsertFixture f;
    f.desktop.trusted = false;
    EXPECT_FALSE(f.insert("answer", 99));
    // Without the permission the service does not even try to activate the target or take a
    // snapshot.
    EXPECT_EQ(f.desktop.steps, (QStringList{"answer answer", "alert Can't Paste Automatically"}));
}
