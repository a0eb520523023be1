#include "ScenarioFixture.h"

#include <QtTest/QTest>

using namespace Scenario;

namespace {
class ScenarioShortcuts : public ScenarioTestBase {};
} // namespace

// Settings → Shortcuts: a new capture hot key recorded on the Smart capture row works at once, and the
// old one is let go.
TEST_F(ScenarioShortcuts, ARecordedCaptureHotKeyOpensTheOverlay) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000));
    QTest::qWait(300);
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
    User::keys(QStringLiteral("alt+shift+s"));
    // A watch for something that must not happen has to end some time: an overlay shows within a few
    // hundred milliseconds here, so three seconds without one is an answer.
    EXPECT_FALSE(waitFor([&] { return overlayShows(); }, 3000)) << "the old hot key still captures";
}
