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
    QTest::qWait(300);
    User::keys(QStringLiteral("ctrl+alt+k"));
    const QRect row(QPoint(settings->frame.left(), recorder->y() - 20), QSize(settings->frame.width(), 40));
    EXPECT_TRUE(Screen::waitForText(row, QStringLiteral("Ctrl+Alt+K"), 5000))
        << "the row shows: " << Screen::text(row).toStdString();

    const int overlaysBefore = program.trace().count(QStringLiteral("overlay opens kind=selection"));
    User::keys(QStringLiteral("ctrl+alt+k"));
    ASSERT_TRUE(waitFor(
        [&] { return program.trace().count(QStringLiteral("overlay opens kind=selection")) > overlaysBefore; }, 5000))
        << "the new hot key opened no overlay";
    QTest::qWait(500);
    User::keys(QStringLiteral("Escape"));
    QTest::qWait(500);
    const int afterNew = program.trace().count(QStringLiteral("overlay opens kind=selection"));
    User::keys(QStringLiteral("alt+shift+s"));
    QTest::qWait(1500);
    EXPECT_EQ(program.trace().count(QStringLiteral("overlay opens kind=selection")), afterNew)
        << "the old hot key still captures";
}
