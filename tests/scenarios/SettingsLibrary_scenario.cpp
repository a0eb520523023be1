#include "ScenarioFixture.h"

#include <QtTest/QTest>

using namespace Scenario;

namespace {
class ScenarioSettingsLibrary : public ScenarioTestBase {};
} // namespace

// Settings → General → "Clear History…" asks first. With the question open, the capture hot key opens
// the overlay over it and Escape closes the overlay (not the question); Return on the question then
// clears nothing, as clearing is never the default answer: a capture taken afterwards is recorded beside the
// first.
TEST_F(ScenarioSettingsLibrary, TheOverlayOverTheClearHistoryQuestionAndReturnKeepsTheHistory) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();
    const std::optional<Screen::Window> home = Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000);
    ASSERT_TRUE(home) << "Home did not open at launch";
    PictureWindow document(documentPicture(QSize(600, 360), {QStringLiteral("Quarterly numbers")}), QPoint(200, 200));
    ASSERT_TRUE(document.waitUntilShown()) << "the document never showed on the screen";
    ASSERT_NO_FATAL_FAILURE(selectArea(QPoint(220, 220), QPoint(560, 480)));
    ASSERT_NO_FATAL_FAILURE(finishCapture(QStringLiteral("space"))); // copy
    const HistoryReader history(program.historyDatabase());
    const QString sessions = QStringLiteral("SELECT count(*) FROM captureSession");
    ASSERT_TRUE(waitFor([&] { return history.count(sessions) == 1; }, 30000));
    const QString first =
        history.rows(QStringLiteral("SELECT id FROM captureSession")).value(0).value(QStringLiteral("id")).toString();
    document.hide();

    // Home takes the keyboard again (a click on its title bar), and Ctrl+, opens Settings.
    User::click(QPoint(home->frame.center().x(), home->frame.top() - 10));
    ASSERT_TRUE(Screen::waitForActiveWindow(QStringLiteral("^Glintframe$"), 30000)) << "Home did not take the keyboard";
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
    const std::optional<Screen::Window> question = Screen::waitForWindow(questionTitle, 5000);
    ASSERT_TRUE(question) << "no question before clearing";
    ASSERT_TRUE(Screen::waitForText(question->frame, QStringLiteral("This removes all"), 10000))
        << "the question shows: " << Screen::text(question->frame).toStdString();
    const QImage asked = Screen::grab();
    User::keys(QStringLiteral("alt+shift+s"));
    ASSERT_TRUE(waitFor([&] { return overlayShows(); }, 30000)) << "the hot key opened no overlay";
    EXPECT_TRUE(waitFor([&] { return differingFraction(asked, Screen::grab()) > 0.2; }, 30000))
        << "the overlay's veil is not over the question";

    User::keys(QStringLiteral("Escape"));
    EXPECT_TRUE(Screen::waitUntilGone(QStringLiteral("^Glintframe Capture$"), 5000)) << "Escape left the overlay";
    // What lay under the overlay is painted again as it was.
    EXPECT_TRUE(waitFor([&] { return differingFraction(asked, Screen::grab()) < 0.02; }, 30000))
        << "Escape left the overlay on the screen";
    EXPECT_FALSE(Screen::windows(questionTitle).isEmpty()) << "Escape answered the question instead";

    User::keys(QStringLiteral("Return"));
    EXPECT_TRUE(Screen::waitUntilGone(questionTitle, 5000)) << "Return left the question open";
    // A clear goes to the history's worker before anything captured after it: once a second capture is
    // recorded, a clear that Return asked for has run.
    ASSERT_NO_FATAL_FAILURE(selectArea(QPoint(220, 220), QPoint(560, 480)));
    ASSERT_NO_FATAL_FAILURE(finishCapture(QStringLiteral("space"))); // copy
    const QString later = QStringLiteral("SELECT count(*) FROM captureSession WHERE id <> '%1'").arg(first);
    ASSERT_TRUE(waitFor([&] { return history.count(later) == 1; }, 30000)) << "the second capture was not recorded";
    EXPECT_EQ(history.count(QStringLiteral("SELECT count(*) FROM captureSession WHERE id = '%1'").arg(first)), 1)
        << "Return cleared the history";
}
