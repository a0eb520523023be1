#include "ScenarioFixture.h"

#include <QFile>
#include <QtTest/QTest>
#include <sqlite3.h>

using namespace Scenario;

namespace {
class ScenarioLibraryLockedHistory : public ScenarioTestBase {
protected:
    void copyACapture(QPoint at) {
        PictureWindow document(documentPicture(QSize(500, 300), {QStringLiteral("Harbour timetable")}), at);
        ASSERT_TRUE(document.waitUntilShown()) << "the document never showed on the screen";
        ASSERT_NO_FATAL_FAILURE(selectArea(at + QPoint(10, 10), at + QPoint(490, 290)));
        ASSERT_NO_FATAL_FAILURE(finishCapture(QStringLiteral("space"))); // copy
    }
};
} // namespace

// Another program holds the history EXCLUSIVE (a backup tool, a viewer) while a capture's record waits
// for it and the user opens a capture in the Library and deletes it. No window stops answering; once
// the other program lets go the capture is deleted, or the user reads that it was not.
TEST_F(ScenarioLibraryLockedHistory, OpeningAndDeletingACaptureWhileAnotherProgramHoldsTheHistory) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true},
                         {QStringLiteral("history_delete_confirmation_enabled"), false}});
    program.start();
    const HistoryReader history(program.historyDatabase());
    ASSERT_NO_FATAL_FAILURE(copyACapture(QPoint(200, 200)));
    ASSERT_TRUE(
        waitFor([&] { return history.count(QStringLiteral("SELECT count(*) FROM captureSession")) == 1; }, 30000));
    const QString id =
        history.rows(QStringLiteral("SELECT id FROM captureSession")).value(0).value(QStringLiteral("id")).toString();

    const std::optional<Screen::Window> home = Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000);
    ASSERT_TRUE(home);
    const std::optional<QPoint> libraryRow = Screen::waitForTextAt(home->frame, QStringLiteral("Library"), 10000);
    ASSERT_TRUE(libraryRow);
    User::click(*libraryRow);
    const std::optional<Screen::Window> library = Screen::waitForWindow(QStringLiteral("^Library$"), 10000);
    ASSERT_TRUE(library);
    const std::optional<QPoint> card =
        Screen::waitForTextAt(library->frame, QStringLiteral("Copied Screenshot"), 10000);
    ASSERT_TRUE(card) << "the Library shows no capture";

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(program.historyDatabase()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    // A second capture: its record now waits for the history, holding the program's connection.
    ASSERT_NO_FATAL_FAILURE(copyACapture(QPoint(700, 300)));
    User::click(*card);
    ASSERT_TRUE(Screen::waitForText(library->frame, QStringLiteral("Details"), 10000)) << "no detail page";
    const std::optional<QPoint> remove = Screen::waitForTextAt(library->frame, QStringLiteral("Delete"), 10000);
    ASSERT_TRUE(remove) << "the detail page offers no Delete";
    User::click(*remove);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // Deleted, or a second "Library" window (the message) saying it was not deleted.
    const QString deleted = QStringLiteral("SELECT count(*) FROM captureSession WHERE id = '%1'").arg(id);
    QString told;
    ASSERT_TRUE(waitFor(
        [&] {
            const QList<Screen::Window> windows = Screen::windows(QStringLiteral("^Library$"));
            if (windows.size() > 1)
                told = Screen::text(windows.last().frame);
            return history.count(deleted) == 0 || told.contains(QStringLiteral("deleted"));
        },
        30000))
        << "the capture was not deleted and the user was not told: " << told.toStdString();
    if (!told.isEmpty()) {
        EXPECT_TRUE(told.contains(QStringLiteral("not deleted"))) << told.toStdString();
    }
    program.checkResponsiveness();
}
