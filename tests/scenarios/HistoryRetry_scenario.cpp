#include "ScenarioFixture.h"

#include <QDir>
#include <QtTest/QTest>

using namespace Scenario;

namespace {
class ScenarioHistoryRetry : public ScenarioTestBase {};
} // namespace

// A history that cannot be opened at launch (a folder where its file goes), mended while the program
// runs: the Library's Try Again opens it for the whole program, so a new capture is recorded and its
// text is read and found.
TEST_F(ScenarioHistoryRetry, TryAgainInTheLibraryBringsBackRecordingAndTextRecognition) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    ASSERT_TRUE(QDir().mkpath(program.historyDatabase()));
    program.start();
    const std::optional<Screen::Window> home = Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000);
    ASSERT_TRUE(home);
    const std::optional<QPoint> libraryRow = Screen::waitForTextAt(home->frame, QStringLiteral("Library"), 10000);
    ASSERT_TRUE(libraryRow) << "Home shows no Library";
    User::click(*libraryRow);
    const std::optional<Screen::Window> library = Screen::waitForWindow(QStringLiteral("^Library$"), 10000);
    ASSERT_TRUE(library);

    // The user reads why, moves the folder out of the way and presses Try Again.
    const std::optional<QPoint> tryAgain = Screen::waitForTextAt(library->frame, QStringLiteral("Try Again"), 10000);
    ASSERT_TRUE(tryAgain) << "the Library offers no Try Again";
    ASSERT_TRUE(QDir(program.historyDatabase()).removeRecursively());
    User::click(*tryAgain);
    ASSERT_TRUE(Screen::waitForText(library->frame, QStringLiteral("No screenshots yet"), 10000))
        << "Try Again did not open the history: " << Screen::text(library->frame).toStdString();

    PictureWindow document(documentPicture(QSize(800, 300), {QStringLiteral("Invoice for the lighthouse keeper")}),
                           QPoint(100, 650));
    ASSERT_TRUE(document.waitUntilShown()) << "the document never showed on the screen";
    ASSERT_NO_FATAL_FAILURE(selectArea(QPoint(110, 660), QPoint(890, 940)));
    ASSERT_NO_FATAL_FAILURE(finishCapture(QStringLiteral("space"))); // copy

    const HistoryReader history(program.historyDatabase());
    ASSERT_TRUE(
        waitFor([&] { return history.count(QStringLiteral("SELECT count(*) FROM captureSession")) == 1; }, 30000))
        << "the capture was not recorded";
    EXPECT_TRUE(waitFor(
        [&] {
            return history.count(QStringLiteral(
                       "SELECT count(*) FROM captureSession WHERE lower(ocrText) LIKE '%lighthouse%'")) == 1;
        },
        90000))
        << "the capture's text was never read: text recognition stayed off";
}
