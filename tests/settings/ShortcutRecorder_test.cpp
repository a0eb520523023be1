/*
 * Drives the shortcut recorder with synthetic clicks and keys and checks what is stored, what the
 * pill and note show, and which global hot keys stay grabbed. A fake grabber stands in for the
 * window system: it lists the held combinations, can refuse some, and press() delivers a key only
 * while it is held. Hotkeys and HotkeyRecorder are shared by the whole process, so each test makes
 * its HotkeyFixture first and any window or pane after it. The fixture then outlives the widgets
 * and clears its handlers last.
 */
#include "FakeHotkeyGrabber.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "core/HotkeyRecorder.h"
#include "core/Hotkeys.h"
#include "settings/SettingsConfirmation.h"
#include "settings/ShortcutRecorderControl.h"
#include "settings/ShortcutsSettingsView.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {
// A window with a recorder and a text field after it, as the Shortcuts pane has neighbours.
struct RecorderWindow {
    QWidget window;
    // Both children are handed to the window through its layout, which reparents them, so the
    // window deletes them and these pointers must not be deleted here.
    ShortcutRecorderControl* recorder;
    QLineEdit* next;
    RecorderWindow(const QString& name, bool allowsPlainKeys) {
        auto* layout = new QVBoxLayout(&window);
        recorder = new ShortcutRecorderControl(name, allowsPlainKeys);
        next = new QLineEdit;
        layout->addWidget(recorder);
        layout->addWidget(next);
        window.resize(300, 120);
        window.show();
        // Keys go to the focused widget, so the window is made active by hand instead of waiting
        // for a desktop to do it.
        QApplication::setActiveWindow(&window);
        QCoreApplication::processEvents();
    }
    void clickPill() { QTest::mouseClick(recorder->pill(), Qt::LeftButton, {}, recorder->pill()->rect().center()); }
    // The key as the keyboard sends it: down, then up, to whatever has the focus.
    void type(int key, Qt::KeyboardModifiers modifiers) {
        // The focus is looked up for each key, so after clickPill() the key lands on whatever the
        // recorder made the focus. Without a focused widget it goes to the window.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
};

// Registers handlers for two names, capture and intelligentCapture. With their default, distinct
// keys this gives the two held combinations that the tests below count.
struct HotkeyFixture {
    TempHome home;
    ScopedDefaults defaults;
    FakeHotkeyGrabber grabber;
    int captures = 0;
    // Counts presses of intelligentCapture, the second name registered in the constructor.
    int windowCaptures = 0;
    HotkeyFixture() {
        Hotkeys::declareNames();
        HotkeyRecorder::shared().onKeyDown(QStringLiteral("capture"), [this] { ++captures; });
        HotkeyRecorder::shared().onKeyDown(QStringLiteral("intelligentCapture"), [this] { ++windowCaptures; });
    }
    // The shared recorder outlives this fixture and its handlers hold `this`, so they are replaced
    // with empty ones before the counters go. The confirmation answer is cleared too, since tests
    // install one that refers to their own locals.
    ~HotkeyFixture() {
        HotkeyRecorder::shared().onKeyDown(QStringLiteral("capture"), [] {});
        HotkeyRecorder::shared().onKeyDown(QStringLiteral("intelligentCapture"), [] {});
        SettingsConfirmation::setAnswerForTesting({});
    }
};
} // namespace

// Which keys a recorder takes, with and without plain keys allowed.
TEST(ShortcutRecorder, AcceptanceTable) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool storedStrict;   // recorder for a global hot key
        bool storedPlain;    // recorder that allows plain keys
        bool stillRecording; // after a refused key
        const char* text;    // what the pill shows when stored
    };
    // Shift alone does not make A a global hot key, while Ctrl, Alt or Super does, and F5 and Left
    // need no modifier. Escape and Tab are never stored. Backtab with Shift counts as an ordinary
    // key: the strict recorder refuses it and goes on waiting, the plain one stores it as
    // "Shift+Tab".
    const QList<Case> cases = {
        {Qt::Key_A, Qt::NoModifier, false, true, true, "A"},
        {Qt::Key_A, Qt::ShiftModifier, false, true, true, "Shift+A"},
        {Qt::Key_A, Qt::ControlModifier, true, true, false, "Ctrl+A"},
        {Qt::Key_A, Qt::AltModifier, true, true, false, "Alt+A"},
        {Qt::Key_A, Qt::MetaModifier, true, true, false, "Super+A"},
        {Qt::Key_F5, Qt::NoModifier, true, true, false, "F5"},
        {Qt::Key_Left, Qt::NoModifier, true, true, false, "Left"},
        {Qt::Key_Escape, Qt::NoModifier, false, false, false, ""},
        {Qt::Key_Tab, Qt::NoModifier, false, false, false, ""},
        {Qt::Key_Backtab, Qt::ShiftModifier, false, true, true, "Shift+Tab"},
    };
    for (const bool plain : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(
                QStringLiteral("plain=%1 key=%2 mods=%3").arg(plain).arg(c.key).arg(int(c.modifiers)).toStdString());
            // Fresh for each case, so a shortcut stored by one row cannot become the starting
            // value of the next.
            HotkeyFixture f;
            const QString name = plain ? QStringLiteral("captureOverlay.copy") : QStringLiteral("capture");
            // A stored row is recognised by a changed shortcut, so a row that equals the name's
            // default would fail the comparison below even if it was taken.
            const auto before = Hotkeys::shortcut(name);
            RecorderWindow w(name, plain);
            w.clickPill();
            ASSERT_TRUE(w.recorder->isRecording());
            EXPECT_EQ(w.recorder->shortcutLabel()->text(), QStringLiteral("Type shortcut..."));
            w.type(c.key, c.modifiers);
            const bool stored = plain ? c.storedPlain : c.storedStrict;
            if (stored) {
                EXPECT_FALSE(w.recorder->isRecording());
                EXPECT_EQ(w.recorder->shortcutLabel()->text(), QString::fromLatin1(c.text));
                EXPECT_NE(Hotkeys::shortcut(name), before);
            } else {
                EXPECT_EQ(Hotkeys::shortcut(name), before);
                // A refused key normally leaves the recorder waiting. For Shift+A in the strict
                // recorder this is false, so recording must still be on; for Escape it is true, so
                // recording must be over.
                const bool endsRecording = c.key == Qt::Key_Escape || c.key == Qt::Key_Tab;
                EXPECT_EQ(w.recorder->isRecording(), !endsRecording);
            }
            if (c.key == Qt::Key_Tab) {
                EXPECT_TRUE(w.next->hasFocus()); // the focus moved on
            }
            // Refused keys leave recording on, which keeps the shared hot keys suspended, so it is
            // ended before the window and fixture go.
            w.recorder->stopRecording();
        }
    }
}

// While a recorder records no global hot key is grabbed: the capture keys reach the recorder and start
// nothing. Afterwards every hot key is grabbed again, the new one at once.
TEST(ShortcutRecorder, AllGrabsReleasedWhileRecording) {
    HotkeyFixture f;
    const auto captureKeys = *Hotkeys::shortcut(QStringLiteral("capture"));
    const auto windowKeys = *Hotkeys::shortcut(QStringLiteral("intelligentCapture"));
    EXPECT_TRUE(HotkeyRecorder::shared().isGrabbed(QStringLiteral("capture")));
    EXPECT_TRUE(HotkeyRecorder::shared().isGrabbed(QStringLiteral("intelligentCapture")));
    RecorderWindow w(QStringLiteral("capture"), false);
    w.clickPill();
    // The click alone must release both combinations, before any key is typed.
    EXPECT_TRUE(f.grabber.held.isEmpty());
    // Shortcuts are kept as Carbon key codes and modifier bits, while the grabber works with X
    // keysyms and modifier masks, so both halves are converted. The press returns false because
    // nothing holds the combination.
    EXPECT_FALSE(f.grabber.press(*KeyCodeMap::keysym(windowKeys.carbonKeyCode),
                                 KeyCodeMap::xModifiers(windowKeys.carbonModifiers)));
    w.type(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(f.captures, 0);
    EXPECT_EQ(f.windowCaptures, 0);
    const auto recorded = *Hotkeys::shortcut(QStringLiteral("capture"));
    EXPECT_NE(recorded, captureKeys);
    // One for the newly recorded capture keys and one for the unchanged intelligentCapture keys.
    EXPECT_EQ(f.grabber.held.size(), 2);
    EXPECT_TRUE(
        f.grabber.press(*KeyCodeMap::keysym(recorded.carbonKeyCode), KeyCodeMap::xModifiers(recorded.carbonModifiers)));
    EXPECT_TRUE(f.grabber.press(*KeyCodeMap::keysym(windowKeys.carbonKeyCode),
                                KeyCodeMap::xModifiers(windowKeys.carbonModifiers)));
    EXPECT_EQ(f.captures, 1);
    EXPECT_EQ(f.windowCaptures, 1);
}

// Leaving the window, a click elsewhere, or hiding ends recording without a change, with the grabs back.
TEST(ShortcutRecorder, FocusLossAndClickElsewhereStopRecording) {
    HotkeyFixture f;
    const auto before = Hotkeys::shortcut(QStringLiteral("capture"));
    RecorderWindow w(QStringLiteral("capture"), false);
    w.clickPill();
    ASSERT_TRUE(w.recorder->isRecording());
    // Sent by hand, so the result does not depend on another window really taking the activation.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&w.window, &deactivate);
    EXPECT_FALSE(w.recorder->isRecording());
    EXPECT_EQ(f.grabber.held.size(), 2);
    // Starts a second recording, so that the click on the text field has something to end.
    w.clickPill();
    QTest::mouseClick(w.next, Qt::LeftButton);
    EXPECT_FALSE(w.recorder->isRecording());
    EXPECT_EQ(Hotkeys::shortcut(QStringLiteral("capture")), before);
    EXPECT_FALSE(HotkeyRecorder::shared().isSuspended());
}

// Keys another program holds show in red under the recorder.
TEST(ShortcutRecorder, RefusedGrabShowsRedNote) {
    HotkeyFixture f;
    RecorderWindow w(QStringLiteral("capture"), false);
    const auto keys = KeyboardShortcut{*KeyCodeMap::carbonKeyCode(Qt::Key_J),
                                       KeyCodeMap::carbonModifiers(Qt::ControlModifier | Qt::ShiftModifier)};
    // Set before the keys are typed, because the grab is tried as soon as recording ends. The pair
    // is the keysym and the X modifier mask, the same form that press() takes.
    f.grabber.refused.insert({*KeyCodeMap::keysym(keys.carbonKeyCode), KeyCodeMap::xModifiers(keys.carbonModifiers)});
    w.clickPill();
    w.type(Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(HotkeyRecorder::shared().isGrabbed(QStringLiteral("capture")));
    EXPECT_TRUE(w.recorder->conflictLabel()->isVisible());
    EXPECT_EQ(w.recorder->conflictLabel()->text(), QStringLiteral("Another program uses these keys."));
}

// Two names with the same keys share one grab; changing one leaves the other working.
TEST(ShortcutRecorder, SharedCombinationKeepsOneGrab) {
    HotkeyFixture f;
    const auto windowKeys = *Hotkeys::shortcut(QStringLiteral("intelligentCapture"));
    // Both names now ask for the same combination, so the held set shrinks from two entries to
    // one.
    Hotkeys::setShortcut(windowKeys, QStringLiteral("capture"));
    EXPECT_EQ(f.grabber.held.size(), 1);
    // Capture goes back to its own default, giving two entries again. Giving up the shared keys
    // for one name must not release them for the other, which the press below confirms.
    Hotkeys::resetShortcut(QStringLiteral("capture"));
    EXPECT_EQ(f.grabber.held.size(), 2);
    EXPECT_TRUE(f.grabber.press(*KeyCodeMap::keysym(windowKeys.carbonKeyCode),
                                KeyCodeMap::xModifiers(windowKeys.carbonModifiers)));
    EXPECT_EQ(f.windowCaptures, 1);
}

// "Restore Defaults" asks first; Cancel keeps the user's shortcuts.
TEST(ShortcutRecorder, RestoreDefaultsConfirmedOrCancelled) {
    HotkeyFixture f;
    const auto custom = KeyboardShortcut{*KeyCodeMap::carbonKeyCode(Qt::Key_K), KeyCodeMap::commandBit};
    Hotkeys::setShortcut(custom, QStringLiteral("capture"));
    // One global hot key and one key of the capture overlay are changed, so that restoring is
    // checked for both kinds.
    Hotkeys::setShortcut(custom, QStringLiteral("captureOverlay.copy"));
    ShortcutsSettingsView pane;
    bool answer = false;
    QString asked;
    // The answer is captured by reference, so the same handler first cancels and later confirms,
    // once `answer` is set to true.
    SettingsConfirmation::setAnswerForTesting([&](const QString& message, const QString&) {
        asked = message;
        return answer;
    });
    QTest::mouseClick(pane.restoreDefaultsButton(), Qt::LeftButton);
    EXPECT_EQ(asked, QStringLiteral("Restore Default Shortcuts?"));
    EXPECT_EQ(Hotkeys::shortcut(QStringLiteral("capture")), custom);
    // The pane is never shown, so isVisible() would be false either way. isVisibleTo() tells
    // whether the button would appear if the pane were shown.
    EXPECT_TRUE(pane.recorder(QStringLiteral("capture"))->resetButton()->isVisibleTo(&pane));
    answer = true;
    QTest::mouseClick(pane.restoreDefaultsButton(), Qt::LeftButton);
    EXPECT_EQ(Hotkeys::shortcut(QStringLiteral("capture")), Hotkeys::defaultShortcut(QStringLiteral("capture")));
    EXPECT_EQ(Hotkeys::shortcut(QStringLiteral("captureOverlay.copy")),
              Hotkeys::defaultShortcut(QStringLiteral("captureOverlay.copy")));
    EXPECT_FALSE(pane.recorder(QStringLiteral("capture"))->resetButton()->isVisibleTo(&pane));
}
