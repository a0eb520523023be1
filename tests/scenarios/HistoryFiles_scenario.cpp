#include "ScenarioFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>
#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Scenario;

namespace {
class ScenarioHistoryFiles : public ScenarioTestBase {
protected:
    // A capture copied from a picture of the test's own: recorded in the history the program has open.
    void copyACapture(QPoint at) {
        PictureWindow document(documentPicture(QSize(500, 300), {QStringLiteral("Quarterly figures")}), at);
        ASSERT_TRUE(document.waitUntilShown()) << "the document never showed on the screen";
        ASSERT_NO_FATAL_FAILURE(selectArea(at + QPoint(10, 10), at + QPoint(490, 290)));
        ASSERT_NO_FATAL_FAILURE(finishCapture(QStringLiteral("space"))); // copy
    }
    // Home (shown at launch) → Library; answers the Library window.
    std::optional<Screen::Window> openLibrary() {
        const std::optional<Screen::Window> home = Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000);
        if (!home)
            return std::nullopt;
        const std::optional<QPoint> row = Screen::waitForTextAt(home->frame, QStringLiteral("Library"), 10000);
        if (!row)
            return std::nullopt;
        User::click(*row);
        return Screen::waitForWindow(QStringLiteral("^Library$"), 10000);
    }
    static QByteArray bytesOf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static mode_t modeOf(const QString& path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 0777;
    }
    // The shape both kinds of damage share: a history of some years, damaged while the program is not
    // running, then a launch.
    void damagedHistoryIsKeptAside(const std::function<void(QFile&)>& damage) {
        program.setDefaults({{QStringLiteral("home_shows_on_launch"), false}});
        program.start();
        const HistoryReader history(program.historyDatabase());
        ASSERT_TRUE(
            waitFor([&] { return history.count(QStringLiteral("SELECT count(*) FROM captureSession")) == 0; }, 30000));
        ASSERT_TRUE(program.terminate());
        ASSERT_TRUE(exec(program.historyDatabase(),
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                         "INSERT INTO captureSession (id, title, mode, imagePath, width, height, scale, createdAt, "
                         "updatedAt, ocrText) SELECT 'S' || i, 'Copied Screenshot', 'copy', '/nowhere/S' || i || "
                         "'.png', 10, 10, 1, '2026-01-01 10:00:00.000', '2026-01-01 10:00:00.000', "
                         "hex(randomblob(4000)) FROM n; PRAGMA wal_checkpoint(TRUNCATE);"));
        {
            QFile file(program.historyDatabase());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            damage(file);
        }
        QFile::remove(program.historyDatabase() + QStringLiteral("-wal"));
        QFile::remove(program.historyDatabase() + QStringLiteral("-shm"));
        const QByteArray damaged = bytesOf(program.historyDatabase());

        program.start();
        const std::optional<Screen::Window> told =
            Screen::waitForWindow(QStringLiteral("^History Could Not Be Read$"), 15000);
        ASSERT_TRUE(told) << "the user was not told";
        const QString words = Screen::text(told->frame);
        EXPECT_TRUE(words.contains(QStringLiteral("damaged")) && words.contains(QStringLiteral("kept as")))
            << words.toStdString();
        User::keys(QStringLiteral("Return"));
        ASSERT_TRUE(Screen::waitUntilGone(QStringLiteral("^History Could Not Be Read$"), 5000));

        const QStringList aside =
            QDir(program.dataDir()).entryList({QStringLiteral("history.sqlite.damaged-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << "the damaged history is gone";
        EXPECT_EQ(bytesOf(QDir(program.dataDir()).filePath(aside.first())), damaged) << "the damaged file changed";
        ASSERT_NO_FATAL_FAILURE(copyACapture(QPoint(200, 200)));
        EXPECT_TRUE(
            waitFor([&] { return history.count(QStringLiteral("SELECT count(*) FROM captureSession")) == 1; }, 30000))
            << "no capture was recorded after the damaged history was set aside";
    }
    static bool exec(const QString& path, const QByteArray& sql) {
        sqlite3* db = nullptr;
        const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
};

// A file last written an hour ago: pictures restored from a backup keep their times.
void ageBy(const QString& path, qint64 seconds) {
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds), QFileDevice::FileModificationTime);
}
} // namespace

// The user moves their data folder (a new disk, a restored backup) between two runs: every picture is
// still on disk and still shown by the Library, though the rows name the old place.
TEST_F(ScenarioHistoryFiles, AMovedDataFolderKeepsEveryPicture) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();
    const HistoryReader before(program.historyDatabase());
    ASSERT_NO_FATAL_FAILURE(copyACapture(QPoint(200, 200)));
    ASSERT_TRUE(
        waitFor([&] { return before.count(QStringLiteral("SELECT count(*) FROM captureSession")) == 1; }, 30000));
    ASSERT_NO_FATAL_FAILURE(copyACapture(QPoint(300, 300)));
    ASSERT_TRUE(
        waitFor([&] { return before.count(QStringLiteral("SELECT count(*) FROM captureSession")) == 2; }, 30000));
    ASSERT_TRUE(program.terminate());

    const QString moved = program.home() + QStringLiteral("/moved/share");
    ASSERT_TRUE(QDir().mkpath(program.home() + QStringLiteral("/moved")));
    ASSERT_TRUE(QDir().rename(program.home() + QStringLiteral("/.local/share"), moved));
    const QString images = moved + QStringLiteral("/Glintframe/History/Images");
    const QStringList pictures = QDir(images).entryList(QDir::Files);
    ASSERT_EQ(pictures.size(), 2) << pictures.join(' ').toStdString();
    for (const QString& name : pictures)
        ageBy(QDir(images).filePath(name), 3600);
    program.setEnvironment(QStringLiteral("XDG_DATA_HOME"), moved);
    program.start();

    const std::optional<Screen::Window> library = openLibrary();
    ASSERT_TRUE(library);
    const std::optional<QPoint> card =
        Screen::waitForTextAt(library->frame, QStringLiteral("Copied Screenshot"), 10000);
    ASSERT_TRUE(card) << "the Library shows no capture";
    EXPECT_EQ(QDir(images).entryList(QDir::Files), pictures) << "pictures were deleted after the move";
    User::click(*card);
    ASSERT_TRUE(Screen::waitForText(library->frame, QStringLiteral("Details"), 10000)) << "no detail page";
    const QString shown = Screen::text(library->frame);
    EXPECT_FALSE(shown.contains(QStringLiteral("no longer available"))) << shown.toStdString();
    EXPECT_EQ(HistoryReader(moved + QStringLiteral("/Glintframe/history.sqlite"))
                  .count(QStringLiteral("SELECT count(*) FROM captureSession")),
              2);
}

// A history a newer version wrote, in its own journal mode and file mode: the program records nothing
// in it and changes not one byte of it, nor its mode, and says why in the Library.
TEST_F(ScenarioHistoryFiles, ANewerVersionsHistoryIsLeftAsItWas) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    ASSERT_TRUE(QDir().mkpath(program.dataDir()));
    const QString path = program.historyDatabase();
    ASSERT_TRUE(exec(path, "PRAGMA journal_mode=DELETE; CREATE TABLE captureSession (id TEXT PRIMARY KEY, title TEXT);"
                           "INSERT INTO captureSession VALUES ('A', 'From the future'); PRAGMA user_version = 99;"));
    ::chmod(QFile::encodeName(path).constData(), 0644);
    const QByteArray before = bytesOf(path);
    program.start();
    ASSERT_NO_FATAL_FAILURE(copyACapture(QPoint(200, 200)));
    const std::optional<Screen::Window> library = openLibrary();
    ASSERT_TRUE(library);
    EXPECT_TRUE(Screen::waitForText(library->frame, QStringLiteral("newer version"), 10000))
        << Screen::text(library->frame).toStdString();
    ASSERT_TRUE(program.terminate());
    EXPECT_EQ(bytesOf(path), before) << "the newer history was written to";
    EXPECT_EQ(modeOf(path), mode_t(0644)) << "the newer history's mode was changed";
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
}

// A history damaged on disk (a failing disk zeroed part of it; a copy was cut short): the program says
// what it did, keeps the damaged file aside as it was, and records captures in a new history.
TEST_F(ScenarioHistoryFiles, AHistoryZeroedInTheMiddleIsKeptAsideAndCapturesAreRecordedAgain) {
    ASSERT_NO_FATAL_FAILURE(damagedHistoryIsKeptAside([](QFile& f) {
        const qint64 size = f.size();
        f.seek(size / 3);
        f.write(QByteArray(int(size / 3), '\0'));
    }));
}

TEST_F(ScenarioHistoryFiles, AHistoryCutInHalfIsKeptAsideAndCapturesAreRecordedAgain) {
    ASSERT_NO_FATAL_FAILURE(damagedHistoryIsKeptAside([](QFile& f) { f.resize(f.size() / 2); }));
}

// A history folder the user may not write to: the Library says so in the program's words.
TEST_F(ScenarioHistoryFiles, AReadOnlyHistoryFolderIsNamedSo) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    ASSERT_TRUE(QDir().mkpath(program.dataDir() + QStringLiteral("/History/Images")));
    ::chmod(QFile::encodeName(program.dataDir()).constData(), 0555);
    if (::access(QFile::encodeName(program.dataDir()).constData(), W_OK) == 0) {
        ::chmod(QFile::encodeName(program.dataDir()).constData(), 0700);
        GTEST_SKIP() << "this user may write to a read-only folder (root): nothing to see";
    }
    program.start();
    const std::optional<Screen::Window> library = openLibrary();
    ASSERT_TRUE(library);
    EXPECT_TRUE(Screen::waitForText(library->frame, QStringLiteral("be written to"), 30000))
        << Screen::text(library->frame).toStdString();
    EXPECT_FALSE(Screen::text(library->frame).contains(QStringLiteral("unable to open")));
    ::chmod(QFile::encodeName(program.dataDir()).constData(), 0700);
}
