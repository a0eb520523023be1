#include "ScenarioFixture.h"

#include <QKeyEvent>
#include <QtTest/QTest>

using namespace Scenario;

namespace {
class ScenarioShortcuts : public ScenarioTestBase {};

// Another application in front, a window of the test's own: it notes the keys that reach it.
class KeyWindow : public QWidget {
public:
    KeyWindow() {
        setWindowTitle(QStringLiteral("Scenario keys"));
        setGeometry(1100, 600, 400, 200);
        show();
    }
    QList<QKeyCombination> pressed;

protected:
    void keyPressEvent(QKeyEvent* event) override { pressed << event->keyCombination(); }
};
} // namespace

// Settings → Shortcuts: a new capture hot key recorded on the Smart capture row works at once, and the
// old one is let go.
TEST_F(ScenarioShortcuts, ARecordedCaptureHotKeyOpensTheOverlay) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000));
    ASSERT_TRUE(Screen::waitForActiveWindow(QStringLiteral("^Glintframe$"), 30000)) << "Home never had the keyboard";
    User::keys(QStringLiteral("ctrl+comma"));
    std::optional<Screen::Window> settings = Screen::waitForWindow(QStringLiteral("^General$"), 10000);
    ASSERT_TRUE(settings) << "Ctrl+, opened no Settings window";
    const std::optional<QPoint> tab = Screen::waitForTextAt(settings->frame, QStringLiteral("Shortcuts"), 10000);
    ASSERT_TRUE(tab);
    User::click(*tab);
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Shortcuts$"), 5000));
    const std::optional<QPoint> recorder = Screen::waitForTextAt(settings->frame, QStringLiteral("Alt+Shift+S"), 10000);
    ASSERT_TRUE(recorder) << "the Smart capture row shows no shortcut";
    User::click(*recorder);
    const QRect row(QPoint(settings->frame.left(), recorder->y() - 20), QSize(settings->frame.width(), 40));
    ASSERT_TRUE(Screen::waitForText(row, QStringLiteral("Type shortcut"), 5000)) << "the recorder did not start";
    User::keys(QStringLiteral("ctrl+alt+k"));
    EXPECT_TRUE(Screen::waitForText(row, QStringLiteral("Ctrl+Alt+K"), 5000))
        << "the row shows: " << Screen::text(row).toStdString();

    ASSERT_NO_FATAL_FAILURE(openOverlay(QStringLiteral("ctrl+alt+k")));
    User::keys(QStringLiteral("Escape"));
    ASSERT_TRUE(Screen::waitUntilGone(QStringLiteral("^Glintframe Capture$"), 5000)) << "Escape left the overlay";
    // Settings is back in front, as it was when the hot key was recorded.
    ASSERT_TRUE(Screen::waitForTextAt(settings->frame, QStringLiteral("Ctrl+Alt+K"), 5000));
    // Pressed in another application, the old hot key reaches that application: a key the program still
    // held would go to the program instead, whatever window is in front.
    KeyWindow other;
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Scenario keys$"), 10000));
    other.activateWindow();
    ASSERT_TRUE(Screen::waitForActiveWindow(QStringLiteral("^Scenario keys$"), 30000))
        << "the other application never had the keyboard";
    User::keys(QStringLiteral("alt+shift+s"));
    const QKeyCombination oldHotKey(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_S);
    EXPECT_TRUE(waitFor([&] { return other.pressed.contains(oldHotKey); }, 30000))
        << "the old hot key never reached the window in front: the program still takes it";
    EXPECT_FALSE(overlayShows()) << "the old hot key still captures";
}
