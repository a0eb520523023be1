#include "Eventually.h"
#include "FakeHttpServer.h"
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "TextLayoutCheck.h"
#include "X11TestDriver.h"
#include "cloud/APIClient.h"
#include "cloud/CloudAccountView.h"
#include "cloud/CloudAuthManager.h"
#include "core/HotkeyRecorder.h"
#include "core/Hotkeys.h"
#include "platform/Appearance.h"
#include "platform/GlobalHotkeys.h"
#include "platform/UserDefaults.h"
#include "settings/ShortcutRecorderControl.h"
#include "settings/ShortcutsSettingsView.h"
#include "support/Eventually.h"
#include "ui/SettingsPane.h"
#include "ui/SystemLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {
void clickAt(const QWidget* widget, QPoint local = {}) {
    const QPoint global = widget->mapToGlobal(local.isNull() ? widget->rect().center() : local);
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// Another X client holding Ctrl+Alt+J on the root window, as a desktop's own shortcut would.
class OtherClientGrab {
public:
    OtherClientGrab() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x6a); // j
        if (codes) {
            const xcb_void_cookie_t cookie =
                xcb_grab_key_checked(connection_, 1, root, 4 | 8, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
            held_ = error == nullptr;
            free(error);
            free(codes);
        }
        xcb_key_symbols_free(symbols);
    }
    ~OtherClientGrab() { xcb_disconnect(connection_); }
    bool held() const { return held_; }

private:
    xcb_connection_t* connection_ = nullptr;
    bool held_ = false;
};

struct ShortcutsOnScreen {
    TempHome home;
    ScopedDefaults defaults;
    ShortcutsSettingsView pane;
    ShortcutsOnScreen() {
        Hotkeys::declareNames();
        for (const char* name : {"capture", "windowCapture", "areaCapture", "fullScreenCapture", "intelligentCapture"})
            HotkeyRecorder::shared().onKeyDown(QString::fromLatin1(name), [] {});
        pane.resize(610, 600);
        pane.show();
        pane.activateWindow();
    }
    ~ShortcutsOnScreen() {
        for (const char* name : {"capture", "windowCapture", "areaCapture", "fullScreenCapture", "intelligentCapture"})
            HotkeyRecorder::shared().onKeyDown(QString::fromLatin1(name), [] {});
    }
    QWidget* rowOf(ShortcutRecorderControl* recorder) const { return recorder->parentWidget(); }
};
} // namespace

// The combination another program holds, pressed for real while the recorder waits: the recorder
// takes it (it holds the keyboard while recording), stores it, and says in red under the pill, in a
// line of its own, that another program uses it. The stored shortcut is drawn in the label colour.
TEST(SettingsLayoutX11, KeysHeldByAnotherClientAreRecordedAndNamed) {
    ASSERT_TRUE(GlobalHotkeys::shared().isAvailable());
    OtherClientGrab other;
    ASSERT_TRUE(other.held());
    ShortcutsOnScreen screen;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.pane));
    ShortcutRecorderControl* recorder = screen.pane.recorder(QStringLiteral("windowCapture"));
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(waitUntilShownOnScreen(&screen.pane));
    // The pane can still lay itself out once more after it first shows (the pill moved by 15 px after
    // the click was aimed, under load): the hand aims at what the settled window shows.
    ASSERT_TRUE(Eventually::queuedWorkRan());
    ASSERT_TRUE(waitUntilShownOnScreen(&screen.pane));
    clickAt(recorder->pill());
    GF_TRY_VERIFY(recorder->isRecording());
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+j")});
    GF_TRY_VERIFY(!recorder->isRecording());
    EXPECT_EQ(recorder->shortcutLabel()->text(), QStringLiteral("Ctrl+Alt+J"));
    QLabel* note = recorder->conflictLabel();
    GF_TRY_VERIFY(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("Another program already uses this shortcut."));
    EXPECT_EQ(note->palette().color(QPalette::WindowText).name(QColor::HexArgb),
              Appearance::color(SystemColor::red, recorder).name(QColor::HexArgb));
    EXPECT_EQ(recorder->shortcutLabel()->palette().color(QPalette::WindowText).name(QColor::HexArgb),
              Appearance::color(SystemColor::label, recorder).name(QColor::HexArgb));
    // Once the row has laid out the note.
    GF_TRY_COMPARE(TextLayoutCheck::faults(screen.rowOf(recorder)).join(u'\n').toStdString(), "");
    EXPECT_GE(note->geometry().top(), recorder->pill()->geometry().bottom());
}

// Two names with one combination: both recorders say which of them runs, without text over text.
TEST(SettingsLayoutX11, ASharedCombinationSaysWhichNameRuns) {
    ShortcutsOnScreen screen;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen.pane));
    const auto smart = Hotkeys::shortcut(QStringLiteral("capture"));
    ASSERT_TRUE(smart);
    Hotkeys::setShortcut(*smart, QStringLiteral("windowCapture"));
    ShortcutRecorderControl* capture = screen.pane.recorder(QStringLiteral("capture"));
    ShortcutRecorderControl* window = screen.pane.recorder(QStringLiteral("windowCapture"));
    GF_TRY_VERIFY(window->conflictLabel()->isVisible() && capture->conflictLabel()->isVisible());
    EXPECT_EQ(capture->conflictLabel()->text(), QStringLiteral("Also set for “Window capture”; this one runs."));
    EXPECT_EQ(window->conflictLabel()->text(), QStringLiteral("Same as “Smart capture”, which runs instead."));
    EXPECT_TRUE(window->conflictLabel()->isVisible());
    for (ShortcutRecorderControl* r : {capture, window})
        GF_TRY_COMPARE(TextLayoutCheck::faults(screen.rowOf(r)).join(u'\n').toStdString(), "");
    // Set back, the notes go.
    Hotkeys::resetShortcut(QStringLiteral("windowCapture"));
    GF_TRY_VERIFY(!capture->conflictLabel()->isVisible());
    GF_TRY_VERIFY(!window->conflictLabel()->isVisible());
}

// The reset arrow of a row half-way down the page puts its default back and the page stays where it
// was (the arrow hides; the focus it had must not send the page elsewhere).
TEST(SettingsLayoutX11, ResetArrowKeepsThePageWhereItIs) {
    ShortcutsOnScreen screen;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.pane));
    ShortcutRecorderControl* arrow = screen.pane.recorder(QStringLiteral("captureOverlay.tool.arrow"));
    const auto fallback = Hotkeys::defaultShortcut(QStringLiteral("captureOverlay.tool.arrow"));
    Hotkeys::setShortcut(KeyCodeMap::fromQt(Qt::Key_K, Qt::NoModifier), QStringLiteral("captureOverlay.tool.arrow"));
    auto* scroll = screen.pane.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    ASSERT_TRUE(waitUntil([&] {
        scroll->ensureWidgetVisible(arrow, 0, 200);
        return scroll->verticalScrollBar()->value() > 0;
    }));
    ASSERT_TRUE(waitUntilShownOnScreen(&screen.pane)) << "the page never showed where it was scrolled to";
    const int before = scroll->verticalScrollBar()->value();
    ASSERT_TRUE(arrow->resetButton()->isVisible());
    clickAt(arrow->resetButton());
    GF_TRY_VERIFY(!arrow->resetButton()->isVisible());
    // What the last event started has run before it is judged.
    ASSERT_TRUE(Eventually::queuedWorkRan());
    ASSERT_TRUE(Eventually::poolWorkSettled());
    EXPECT_EQ(Hotkeys::shortcut(QStringLiteral("captureOverlay.tool.arrow")), fallback);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), before);
}

// The Account pane, signed out and signed in with a long address and both meters: no text lies over
// another and none is cut.
TEST(SettingsLayoutX11, AccountPaneTextLiesClean) {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    FakeHttpServer server;
    CloudAuthManager::shared().setAPIClientFactory([&server](std::optional<QString> token) {
        return APIClient(server.baseUrl(), QStringLiteral("device-1"), QStringLiteral("Test computer"), token);
    });
    server.on("GET", "/v1/quota",
              FakeHttpServer::Response{
                  200, {}, R"({"plan":"pro","used":1234,"limit":2000,"remaining":766,"resets_at":"x"})"});
    server.on("GET", "/v1/screenshots",
              FakeHttpServer::Response{
                  200, {}, R"({"storage":{"used_bytes":536870912,"limit_bytes":0,"remaining_bytes":0}})"});
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        if (signedIn) {
            secrets.items.insert(QStringLiteral("glintframe_cloud_session"), "tok");
            UserDefaults::standard().setValue(QStringLiteral("glintframe_cloud_email"),
                                              QStringLiteral("ada.lovelace.analytical.engine@example.com"));
        }
        CloudAccountView pane;
        pane.resize(610, 620);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        GF_TRY_VERIFY(!pane.isRefreshingUsage());
        if (signedIn) {
            GF_TRY_COMPARE(pane.storageUsageLabel()->text(), QStringLiteral("512 MB of 1 GB"));
        }
        // Once the pane has laid out what it shows.
        GF_TRY_COMPARE(TextLayoutCheck::faults(&pane).join(u'\n').toStdString(), "");
    }
    CloudAuthManager::shared().setAPIClientFactory({});
}
