#include "X11TestDriver.h"
#include "core/HotkeyRecorder.h"
#include "core/Hotkeys.h"
#include "platform/GlobalHotkeys.h"
#include "platform/UserDefaults.h"
#include "support/Eventually.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <optional>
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
    // A second shortcut marks a point in the key events: once it has fired, every key sent before it
    // has been handled, so "nothing more fired" is judged then, not after a guessed time.
    int marks = 0;
    const auto marker = GlobalHotkeys::shared().registerHotkey(
        0x6d, 8 | 1, [&] { ++marks; }, &error);
    ASSERT_TRUE(marker.has_value()) << error.toStdString();
    const auto handledSoFar = [&] {
        const int before = marks;
        xdotool({"key", "--clearmodifiers", "alt+shift+m"});
        return QTest::qWaitFor([&] { return marks > before; }, 30000);
    };
    xdotool({"key", "--clearmodifiers", "alt+shift+s"});
    GF_TRY_COMPARE(fired, 1);
    // Held down, the key comes again and again as the server repeats it (presses without a release):
    // still one press.
    xdotool({"keydown", "alt+shift+s"});
    for (int repeat = 0; repeat < 5; ++repeat)
        xdotool({"keydown", "s"});
    xdotool({"keyup", "alt+shift+s"});
    GF_TRY_COMPARE(fired, 2);
    ASSERT_TRUE(handledSoFar());
    EXPECT_EQ(fired, 2) << "a held key fired again";
    // Another key with the same modifiers does nothing.
    xdotool({"key", "alt+shift+d"});
    ASSERT_TRUE(handledSoFar());
    EXPECT_EQ(fired, 2);
    GlobalHotkeys::shared().unregisterHotkey(*id);
    xdotool({"key", "alt+shift+s"});
    ASSERT_TRUE(handledSoFar());
    EXPECT_EQ(fired, 2);
    GlobalHotkeys::shared().unregisterHotkey(*marker);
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
    const xcb_keycode_t code = codes[0];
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
    // Its release is done once the server has answered a request sent after it.
    xcb_ungrab_key(other, code, root, 8 | 1);
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    xcb_disconnect(other);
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

// Grabs Alt+Shift+S (the "capture" default), counting its presses into `fired`, and gives `window` the
// keyboard.
void grabCaptureShortcutBesideActiveWindow(int& fired, std::optional<int>& id, KeyCounter& window) {
    ASSERT_TRUE(GlobalHotkeys::shared().isAvailable());
    QString error;
    id = GlobalHotkeys::shared().registerHotkey(
        0x73, 8 | 1, [&fired] { ++fired; }, &error);
    ASSERT_TRUE(id.has_value()) << error.toStdString();
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}
} // namespace

TEST(GlobalHotkeysX11, TheGrabbedKeyTypedIntoOurOwnWindowStaysThatWindows) {
    int fired = 0;
    std::optional<int> id;
    KeyCounter window;
    ASSERT_NO_FATAL_FAILURE(grabCaptureShortcutBesideActiveWindow(fired, id, window));

    xdotool({"key", "s"});
    GF_TRY_COMPARE(window.releases, 1);
    EXPECT_EQ(window.presses, 1);
    EXPECT_EQ(fired, 0);

    // The shortcut itself still fires while our window has the keyboard.
    xdotool({"key", "--clearmodifiers", "alt+shift+s"});
    GF_TRY_COMPARE(fired, 1);

    GlobalHotkeys::shared().unregisterHotkey(*id);
}

TEST(GlobalHotkeysX11, AReleaseThatReachesAGrabbingWindowStillEndsThePress) {
    int fired = 0;
    std::optional<int> id;
    KeyCounter window;
    ASSERT_NO_FATAL_FAILURE(grabCaptureShortcutBesideActiveWindow(fired, id, window));
    xdotool({"key", "--clearmodifiers", "alt+shift+s"});
    GF_TRY_COMPARE(fired, 1);

    // A press whose release reaches the window that took the keyboard meanwhile (as the overlay the
    // shortcut opens does) still ends: the next press fires again. (The window grabs the keyboard as the
    // overlay does, through its QWindow.)
    xdotool({"keydown", "alt+shift+s"});
    GF_TRY_COMPARE(fired, 2);
    ASSERT_TRUE(window.windowHandle()->setKeyboardGrabEnabled(true)); // answered by the server: the grab stands
    xdotool({"keyup", "alt+shift+s"});
    // The overlay ends the same way: it lets go of the keyboard and hides its window. The release above
    // reached this process's connection before these requests leave it.
    window.windowHandle()->setKeyboardGrabEnabled(false);
    window.hide();
    // Keys of another client are not ordered after this one's requests: the server has handled the
    // ungrab and the unmap once it answers a request sent after them.
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_TRUE(x11);
        xcb_connection_t* c = x11->connection();
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xdotool({"key", "--clearmodifiers", "alt+shift+s"});
    GF_TRY_COMPARE(fired, 3);
    GlobalHotkeys::shared().unregisterHotkey(*id);
}
