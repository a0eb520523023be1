/*
 * Drives the shortcut recorder control on a real X display to check how recording and key grabs
 * affect each other. Both tests build a RecorderOnScreen, wait until its window is active, click
 * the pill to start recording and then send keys. The first sends them with xdotool, so they pass
 * through the X server as a user's would, and reads the effect from the two counters. The second
 * takes a grab over its own xcb connection before the recorder asks for the same keys.
 */
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "X11TestDriver.h"
#include "core/HotkeyRecorder.h"
#include "core/Hotkeys.h"
#include "platform/GlobalHotkeys.h"
#include "settings/ShortcutRecorderControl.h"
#include "support/Eventually.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {
// The home and defaults are declared first, so they exist before the window and its recorder and
// are destroyed after them.
struct RecorderOnScreen {
    TempHome home;
    ScopedDefaults defaults;
    QWidget window;
    ShortcutRecorderControl* recorder = nullptr;
    int captures = 0;
    int intelligentCaptures = 0;
    RecorderOnScreen() {
        Hotkeys::declareNames();
        HotkeyRecorder::shared().onKeyDown(QStringLiteral("capture"), [this] { ++captures; });
        HotkeyRecorder::shared().onKeyDown(QStringLiteral("intelligentCapture"), [this] { ++intelligentCaptures; });
        recorder = new ShortcutRecorderControl(QStringLiteral("capture"), false);
        auto* layout = new QVBoxLayout(&window);
        // The layout makes the window the recorder's parent, so the window deletes it and the raw
        // pointer needs no delete.
        layout->addWidget(recorder);
        window.resize(320, 100);
        window.show();
        window.activateWindow();
    }
    ~RecorderOnScreen() {
        // The constructor's handlers capture this, so empty ones take their names before the
        // counters go away.
        HotkeyRecorder::shared().onKeyDown(QStringLiteral("capture"), [] {});
        HotkeyRecorder::shared().onKeyDown(QStringLiteral("intelligentCapture"), [] {});
    }
    void record() { QTest::mouseClick(recorder->pill(), Qt::LeftButton, {}, recorder->pill()->rect().center()); }
};
} // namespace

// While "capture" records, its own grabbed keys reach the recorder and start nothing; afterwards both
// hot keys work again at once.
TEST(ShortcutRecorderX11, GrabbedKeysAreRecordedNotStarted) {
    ASSERT_TRUE(GlobalHotkeys::shared().isAvailable());
    RecorderOnScreen screen;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.window));
    screen.record();
    ASSERT_TRUE(screen.recorder->isRecording());
    xdotool({"key", "--clearmodifiers", "alt+shift+s"});
    GF_TRY_VERIFY(!screen.recorder->isRecording());
    EXPECT_EQ(screen.recorder->shortcutLabel()->text(), QStringLiteral("Alt+Shift+S"));

    // The keys come in the order they were pressed: had the recorded press started a capture, it would
    // be counted before the next one.
    xdotool({"key", "--clearmodifiers", "alt+shift+s"});
    GF_TRY_VERIFY(screen.captures > 0);
    // The wait above ends at the first capture; this gives a second, late one time to be counted
    // before the check for exactly 1.
    ASSERT_TRUE(Eventually::queuedWorkRan());
    EXPECT_EQ(screen.captures, 1) << "the recorded press started a capture";
    xdotool({"key", "--clearmodifiers", "alt+shift+a"});
    GF_TRY_VERIFY(screen.intelligentCaptures > 0);
    ASSERT_TRUE(Eventually::queuedWorkRan());
    EXPECT_EQ(screen.intelligentCaptures, 1);
    EXPECT_EQ(screen.captures, 1);
}

// Keys another X client holds cannot be grabbed: the recorder shows why in red.
TEST(ShortcutRecorderX11, KeysHeldByAnotherClientShowRedNote) {
    ASSERT_TRUE(GlobalHotkeys::shared().isAvailable());
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x6a); // j
    ASSERT_NE(codes, nullptr);
    // Ctrl+Alt+J (Control 4, Mod1 8).
    xcb_void_cookie_t cookie =
        xcb_grab_key_checked(other, 1, root, 4 | 8, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // Checking the request waits for the server's reply, so the grab is in force before the
    // recorder tries the keys.
    ASSERT_EQ(xcb_request_check(other, cookie), nullptr);
    free(codes);
    xcb_key_symbols_free(symbols);

    RecorderOnScreen screen;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.window));
    screen.record();
    // The key goes straight to the widget, because a real press would be delivered to the client
    // that holds the grab.
    QTest::keyClick(screen.recorder, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(screen.recorder->isRecording());
    EXPECT_TRUE(screen.recorder->conflictLabel()->isVisible());
    EXPECT_FALSE(screen.recorder->conflictLabel()->text().isEmpty());
    // Closing the connection also releases its grab.
    xcb_disconnect(other);
}
