#include "ScenarioFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest/QTest>
#include <sqlite3.h>

using namespace Scenario;

namespace {
class ScenarioHistoryLocked : public ScenarioTestBase {
protected:
    QStringList savedFiles() const {
        return QDir(program.saveFolder()).entryList({QStringLiteral("*.png")}, QDir::Files);
    }
};
} // namespace

// Another program holds the history database locked (a backup tool, a second copy of a viewer): a save
// still lands in the save folder at once, and the capture reaches the history once the lock is gone.
TEST_F(ScenarioHistoryLocked, ASaveIsOnDiskAtOnceWhileAnotherProgramHoldsTheHistory) {
    program.start();
    const HistoryReader history(program.historyDatabase());
    // The history is there (the program made it at launch, or the test's first look waits for it).
    ASSERT_TRUE(
        waitFor([&] { return history.count(QStringLiteral("SELECT count(*) FROM captureSession")) == 0; }, 30000));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(program.historyDatabase()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

    ASSERT_NO_FATAL_FAILURE(selectArea(QPoint(200, 200), QPoint(600, 500)));
    QElapsedTimer sinceSave;
    sinceSave.start();
    User::keys(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(waitFor([&] { return savedFiles().size() == 1; }, 30000));
    EXPECT_LT(sinceSave.elapsed(), 2500) << "the file waited for the locked history";

    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_TRUE(waitFor(
        [&] {
            return history.count(
                       QStringLiteral("SELECT count(*) FROM captureSession WHERE exportedPath IS NOT NULL")) == 1;
        },
        20000))
        << "the capture did not reach the history once it was free";
}
