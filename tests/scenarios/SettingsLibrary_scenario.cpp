#include "ScenarioFixture.h"

#include <QtTest/QTest>

using namespace Scenario;

namespace {
class ScenarioSettingsLibrary : public ScenarioTestBase {};
} // namespace

// Settings → General → "Clear History…" asks first. With the question open, the capture hot key opens
// the overlay over it and Escape closes the overlay (not the question); Return on the question then
// clears nothing, as clearing is never the default answer.
TEST_F(ScenarioSettingsLibrary, TheOverlayOverTheClearHistoryQuestionAndReturnKeepsTheHistory) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();
    const std::optional<Screen::Window> home = Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000);
    ASSERT_TRUE(home) << "Home did not open at launch";
    PictureWindow document(documentPicture(QSize(600, 360), {QStringLiteral("Quarterly numbers")}), QPoint(200, 200));
    QTest::qWait(300);
    ASSERT_NO_FATAL_FAILURE(selectArea(QPoint(220, 220), QPoint(560, 480)));
    User::keys(QStringLiteral("space")); // copy
    const HistoryReader history(program.historyDatabase());
    const QString sessions = QStringLiteral("SELECT count(*) FROM captureSession");
    ASSERT_TRUE(waitFor([&] { return history.count(sessions) == 1; }, 30000));
    document.hide();

    // Home takes the keyboard again (a click on its title bar), and Ctrl+, opens Settings.
    User::click(QPoint(home->frame.center().x(), home->frame.top() - 10));
    QTest::qWait(300);
    User::keys(QStringLiteral("ctrl+comma"));
    const std::optional<Screen::Window> settings = Screen::waitForWindow(QStringLiteral("^General$"), 10000);
    ASSERT_TRUE(settings) << "Ctrl+, opened no Settings window";
    // The button at the right of the "Clear history" row (the row's title on the left reads the same).
    QRect buttons = settings->frame;
    buttons.setLeft(settings->frame.left() + settings->frame.width() * 2 / 3);
    const std::optional<QPoint> clear = Screen::waitForTextAt(buttons, QStringLiteral("Clear History"), 10000);
    ASSERT_TRUE(clear) << "the General pane shows no Clear History button";
    User::click(*clear);
    const QString questionTitle = QStringLiteral("^Clear All History\\?$");
    ASSERT_TRUE(Screen::waitForWindow(questionTitle, 5000)) << "no question before clearing";
    QTest::qWait(500);
    const QImage asked = Screen::grab();
    User::keys(QStringLiteral("alt+shift+s"));
    ASSERT_TRUE(waitFor([&] { return overlayShows(); }, 30000)) << "the hot key opened no overlay";
    EXPECT_TRUE(waitFor([&] { return differingFraction(asked, Screen::grab()) > 0.2; }, 30000))
        << "the overlay's veil is not over the question";

    User::keys(QStringLiteral("Escape"));
    EXPECT_TRUE(Screen::waitUntilGone(QStringLiteral("^Glintframe Capture$"), 5000)) << "Escape left the overlay";
    EXPECT_LT(differingFraction(asked, Screen::grab()), 0.02) << "Escape left the overlay on the screen";
    EXPECT_FALSE(Screen::windows(questionTitle).isEmpty()) << "Escape answered the question instead";

    User::keys(QStringLiteral("Return"));
    EXPECT_TRUE(Screen::waitUntilGone(questionTitle, 5000)) << "Return left the question open";
    QTest::qWait(800);
    EXPECT_EQ(history.count(sessions), 1) << "Return cleared the history";
}
