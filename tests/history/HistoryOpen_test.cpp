// Histories the program finds in a state it did not leave them in: written by a newer version, damaged,
// or in a folder it may not write to. Each either opens, or is refused with words that say why and is
// left exactly as it was.
#include "HistoryTestSupport.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryRecordMapping.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// A history as another program (or an older copy of the library underneath) writes one: a rollback
// journal, the default page size, readable by others.
void writeForeignHistory(const QString& path, int userVersion) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray sql = "CREATE TABLE captureSession (id TEXT PRIMARY KEY, title TEXT NOT NULL);"
                           "INSERT INTO captureSession VALUES ('A', 'Copied Screenshot');"
                           "CREATE TABLE futureThings (id TEXT);"
                           "PRAGMA user_version = " +
                           QByteArray::number(userVersion) + ";";
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ::chmod(QFile::encodeName(path).constData(), 0644);
}

CaptureSession plainSession(const QString& id, const QString& imagesDir) {
    CaptureSession s;
    s.id = id;
    s.title = QStringLiteral("Copied Screenshot");
    s.mode = QStringLiteral("copy");
    s.imagePath = QDir(imagesDir).filePath(s.id + QStringLiteral(".png"));
    s.width = s.height = 10;
    s.scale = 1;
    s.createdAt = s.updatedAt = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    return s;
}

// A history of ours with enough captures to span many pages, closed cleanly (no journal beside it),
// and the picture of one capture in its images folder.
struct WrittenHistory {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    QString imagesDir;
    QString picture;

    WrittenHistory() {
        HistoryStore store(path);
        imagesDir = store.imagesDirectoryPath();
        for (int i = 0; i < 120; ++i) {
            CaptureSession s = plainSession(QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0')), imagesDir);
            s.ocrText = QStringLiteral("recognised words ").repeated(600);
            store.insertSession(s);
        }
        picture = QDir(imagesDir).filePath(QStringLiteral("S0000.png"));
        QFile f(picture);
        f.open(QIODevice::WriteOnly);
        f.write("png");
    }
};

void zeroTheMiddle(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    ASSERT_GT(size, 16384 * 8);
    f.seek(size / 3);
    f.write(QByteArray(int(size / 3), '\0'));
}

void cutInHalf(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.resize(f.size() / 2));
}
} // namespace

// A history a newer version wrote in its own way (here: a rollback journal, mode 0644) is refused before
// anything is written: not the journal mode, not the header, not the file's mode.
TEST(HistoryOpen, ANewerVersionsFileKeepsEveryByteAndItsMode) {
    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    writeForeignHistory(path, HistorySchema::currentVersion + 1);
    const QByteArray before = bytesOf(path);
    ASSERT_EQ(modeOf(path), mode_t(0644));
    try {
        HistoryStore store(path);
        FAIL() << "a newer history was opened for writing";
    } catch (const HistoryStoreError& e) {
        EXPECT_EQ(e.message(), HistorySchema::newerVersionMessage());
    }
    EXPECT_EQ(bytesOf(path), before) << "the newer history's file was changed";
    EXPECT_EQ(modeOf(path), mode_t(0644)) << "the newer history's mode was changed";
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
}

// A damaged history is moved aside whole (journal files and pictures with it, nothing deleted), the
// program says where, and a new history takes captures again.
TEST(HistoryOpen, ADamagedHistoryIsKeptAsideAndANewOneTakesCaptures) {
    const std::pair<const char*, std::function<void(const QString&)>> damages[] = {
        {"zeroed in the middle", zeroTheMiddle},
        {"cut in half", cutInHalf},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        WrittenHistory history;
        damage(history.path);
        const QByteArray damaged = bytesOf(history.path);

        HistoryStore store(history.path);
        ASSERT_FALSE(store.setAsidePath().isEmpty()) << "the damaged history was not set aside";
        EXPECT_EQ(bytesOf(store.setAsidePath()), damaged) << "the damaged file was not kept as it was";
        EXPECT_TRUE(QFileInfo(store.setAsideImagesPath() + QStringLiteral("/S0000.png")).isFile())
            << "the damaged history's pictures were not kept with it";
        EXPECT_TRUE(store.allSessions().isEmpty());
        const CaptureSession next = plainSession(QStringLiteral("NEXT"), store.imagesDirectoryPath());
        EXPECT_NO_THROW(store.insertSession(next));
        EXPECT_EQ(HistoryStore(history.path).fetchSession(next.id), next) << "the new history does not keep captures";
    }
}

// Work on a file that turns out damaged after it was opened says what happened to that work.
TEST(HistoryOpen, ADamagedReadSaysItCannotBeReadAndNotThatNothingWasAdded) {
    WrittenHistory history;
    zeroTheMiddle(history.path);
    const std::shared_ptr<HistoryDatabase> db = HistoryDatabase::open(history.path);
    try {
        db->read([](const HistoryConnection& c) { return c.fetchAll(HistoryQuery(HistoryTables::captureSession)); });
        FAIL() << "a damaged table was read";
    } catch (const HistoryStoreError& e) {
        EXPECT_TRUE(e.message().contains("can't be read")) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("nothing was added")) << e.message().toStdString();
    }
}

// A history folder the user may not write to gets the program's own words, not SQLite's.
TEST(HistoryOpen, AReadOnlyHistoryFolderSaysSo) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "a history there already" : "no history yet");
        QTemporaryDir dir;
        const QString folder = dir.filePath("Glintframe");
        const QString path = folder + "/history.sqlite";
        if (existing) {
            HistoryStore made(path, dir.filePath("images"));
        } else {
            QDir().mkpath(folder);
        }
        ::chmod(QFile::encodeName(folder).constData(), 0555);
        if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) {
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            GTEST_SKIP() << "this user may write to a read-only folder (root): nothing to see";
        }
        try {
            HistoryStore store(path, dir.filePath("images"));
            ADD_FAILURE() << "opened";
        } catch (const HistoryStoreError& e) {
            EXPECT_EQ(e.message(), HistoryDatabase::readOnlyMessage());
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
}
