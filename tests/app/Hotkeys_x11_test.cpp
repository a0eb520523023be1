#include "X11TestDriver.h"
#include "core/HotkeyRecorder.h"
#include "core/Hotkeys.h"
#include "platform/GlobalHotkeys.h"
#include "platform/UserDefaults.h"
#include "support/Eventually.h"

#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

TEST(GlobalHotkeysX11, AGrabbedShortcutFiresOncePerPress) {
    ASSERT_TRUE(GlobalHotkeys::shared().isAvailable());
    int fired = 0;
    QString error;
    // Alt+Shift+S, as the "capture" default.
    const auto id = GlobalHotkeys::shared().registerHotkey(
        0x73, 8 | 1, [&] { ++fired; }, &error);
    ASSERT_TRUE(id.has_value()) << error.toStdString();
    xdotool({"key", "--clearmodifiers", "alt+shift+s"});
    GF_TRY_COMPARE_WITH_TIMEOUT(fired, 1, 3000);
    // Held down for a while (the server may auto-repeat), still one press.
    xdotool({"keydown", "alt+shift+s"});
    QTest::qWait(800);
    xdotool({"keyup", "alt+shift+s"});
    QTest::qWait(300);
    EXPECT_EQ(fired, 2);
    // Another key with the same modifiers does nothing.
    xdotool({"key", "alt+shift+d"});
    QTest::qWait(300);
    EXPECT_EQ(fired, 2);
    GlobalHotkeys::shared().unregisterHotkey(*id);
    xdotool({"key", "alt+shift+s"});
    QTest::qWait(300);
    EXPECT_EQ(fired, 2);
}

TEST(GlobalHotkeysX11, AShortcutHeldByAnotherProgramIsReported) {
    // Another X client grabs Alt+Shift+A first.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x61);
    ASSERT_NE(codes, nullptr);
    xcb_void_cookie_t cookie =
        xcb_grab_key_checked(other, 1, root, 8 | 1, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    ASSERT_EQ(xcb_request_check(other, cookie), nullptr);
    free(codes);
    xcb_key_symbols_free(symbols);

    QTemporaryDir dir;
    UserDefaults store(dir.path() + "/defaults.json");
    UserDefaults::setStandardForTesting(&store);
    HotkeyRecorder& recorder = HotkeyRecorder::shared();
    Hotkeys::declareNames();
    QStringList failed;
    QObject::connect(&recorder, &HotkeyRecorder::grabFailed,
                     [&](const QString& name, const QString&) { failed << name; });
    recorder.onKeyDown("intelligentCapture", [] {});
    EXPECT_EQ(failed, QStringList{"intelligentCapture"});
    EXPECT_EQ(recorder.grabError("intelligentCapture"), "Another program already uses this shortcut.");

    // Once the other program lets go, choosing the shortcut again takes it.
    xcb_disconnect(other);
    QTest::qWait(200);
    recorder.setShortcut(KeyboardShortcut{0, 2048 | 512}, "intelligentCapture");
    EXPECT_TRUE(recorder.grabError("intelligentCapture").isEmpty());
    UserDefaults::setStandardForTesting(nullptr);
}

namespace {
// A window of our own that counts what the keyboard sends it.
class KeyCounter : public QWidget {
public:
    int presses = 0;
    int releases = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!e->isAutoRepeat())
            ++presses;
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        if (!e->isAutoRepeat())
            ++releases;
    }
};
} // namespace

TEST(GlobalHotkeysX11, TheGrabbedKeyTypedIntoOurOwnWindowStaysThatWindows) {
    ASSERT_TRUE(GlobalHotkeys::shared().isAvailable());
    int fired = 0;
    QString error;
    const auto id = GlobalHotkeys::shared().registerHotkey(
        0x73, 8 | 1, [&] { ++fired; }, &error);
    ASSERT_TRUE(id.has_value()) << error.toStdString();
    KeyCounter window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    xdotool({"key", "s"});
    GF_TRY_COMPARE_WITH_TIMEOUT(window.releases, 1, 3000);
    EXPECT_EQ(window.presses, 1);
    EXPECT_EQ(fired, 0);

    // The shortcut itself still fires while our window has the keyboard.
    xdotool({"key", "--clearmodifiers", "alt+shift+s"});
    GF_TRY_COMPARE_WITH_TIMEOUT(fired, 1, 3000);

    GlobalHotkeys::shared().unregisterHotkey(*id);
}

TEST(GlobalHotkeysX11, AReleaseThatReachesAGrabbingWindowStillEndsThePress) {
    ASSERT_TRUE(GlobalHotkeys::shared().isAvailable());
    int fired = 0;
    QString error;
    const auto id = GlobalHotkeys::shared().registerHotkey(
        0x73, 8 | 1, [&] { ++fired; }, &error);
    ASSERT_TRUE(id.has_value()) << error.toStdString();
    KeyCounter window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    xdotool({"key", "--clearmodifiers", "alt+shift+s"});
    GF_TRY_COMPARE_WITH_TIMEOUT(fired, 1, 3000);

    // A press whose release reaches the window that took the keyboard meanwhile (as the overlay the
    // shortcut opens does) still ends: the next press fires again. (The window grabs the keyboard as the
    // overlay does, through its QWindow.)
    xdotool({"keydown", "alt+shift+s"});
    GF_TRY_COMPARE_WITH_TIMEOUT(fired, 2, 3000);
    ASSERT_TRUE(window.windowHandle()->setKeyboardGrabEnabled(true));
    QTest::qWait(100);
    xdotool({"keyup", "alt+shift+s"});
    QTest::qWait(200);
    // The overlay ends the same way: it lets go of the keyboard and hides its window.
    window.windowHandle()->setKeyboardGrabEnabled(false);
    window.hide();
    QTest::qWait(100);
    xdotool({"key", "--clearmodifiers", "alt+shift+s"});
    GF_TRY_COMPARE_WITH_TIMEOUT(fired, 3, 3000);
    GlobalHotkeys::shared().unregisterHotkey(*id);
}
