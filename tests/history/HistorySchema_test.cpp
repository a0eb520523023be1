/*
 * Opens history databases in many starting states and checks the schema, the file modes and the
 * words of each refusal. HistoryDatabase::open gives a bare connection without creating tables, so
 * tests use it to lay out old or broken files; constructing a HistoryStore on the same path then
 * runs the upgrade. Setup that writes a file sits in an inner scope or a short-lived store, so
 * that it is closed before the open under test. Refusals are checked twice: by the message of the
 * HistoryStoreError and by what is left on disk.
 */
#include "HistoryTestSupport.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryRecordMapping.h"
#include "platform/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {
QStringList columnsOf(HistoryDatabase& db, const QString& table) {
    return db.read([&](const HistoryConnection& c) { return c.columns(table); });
}

// Reads SQLite's own catalogue, where type is "table", "index" or "view". Sorting makes the result
// independent of the order of creation.
QStringList tableNames(HistoryDatabase& db, const QString& type) {
    return db.read([&](const HistoryConnection& c) {
        QStringList names;
        for (const HistoryRow& row :
             c.fetchAll(HistoryQuery(QStringLiteral("sqlite_master")).where(QStringLiteral("type"), type)))
            names << row.string(QStringLiteral("name"));
        names.sort();
        return names;
    });
}

// Keeps only the permission bits. The struct starts zeroed, so a path that cannot be read gives 0,
// which equals none of the expected modes.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}
} // namespace

TEST(HistorySchema, FreshDatabaseHasEveryTableColumnAndIndex) {
    HistoryFixture f;
    HistoryDatabase& db = f.store->database();
    EXPECT_EQ(tableNames(db, QStringLiteral("table")),
              (QStringList{"captureAction", "captureSession", "chatCaptureLink", "chatMessage", "chatMessageUsage",
                           "chatSession", "historyEntry", "suggestionMemory"}));
    // The filter drops the indexes SQLite makes by itself for primary keys, whose names lack
    // "_on_". The sort is by character code, so "chatMessageUsage_on_" comes before
    // "chatMessage_on_": 'U' is below '_'.
    EXPECT_EQ(
        tableNames(db, QStringLiteral("index")).filter(QStringLiteral("_on_")),
        (QStringList{"captureAction_on_sessionID", "captureSession_on_createdAt", "chatCaptureLink_on_captureSessionID",
                     "chatMessageUsage_on_sessionID", "chatMessage_on_sessionID", "suggestionMemory_on_createdAt"}));
    // Comparing lists makes the column order part of the check; for captureAction and
    // suggestionMemory only the number of columns is fixed.
    EXPECT_EQ(columnsOf(db, QStringLiteral("captureSession")),
              (QStringList{"id", "title", "mode", "imagePath", "exportedPath", "width", "height", "scale", "createdAt",
                           "updatedAt", "ocrText"}));
    EXPECT_EQ(columnsOf(db, QStringLiteral("chatMessage")),
              (QStringList{"id", "sessionID", "role", "text", "imagePNG", "createdAt", "position",
                           "includesImageInRequest", "attachmentsData"}));
    EXPECT_EQ(columnsOf(db, QStringLiteral("captureAction")).size(), 15);
    EXPECT_EQ(columnsOf(db, QStringLiteral("suggestionMemory")).size(), 8);
    EXPECT_EQ(modeOf(f.dbPath), 0600u);
    EXPECT_EQ(modeOf(f.imagesDir()), 0700u);
}

TEST(HistorySchema, DefaultLocationsAreInTheDataFolder) {
    EXPECT_EQ(HistoryStore::defaultDatabasePath(), XdgPaths::dataDir() + "/history.sqlite");
    EXPECT_EQ(HistoryStore::defaultImagesDirectoryPath(), XdgPaths::dataDir() + "/History/Images");
    // Opening without a path creates both the file and the images folder, which the checks below
    // look for.
    HistoryStore store;
    EXPECT_EQ(store.imagesDirectoryPath(), HistoryStore::defaultImagesDirectoryPath());
    EXPECT_TRUE(QFileInfo(HistoryStore::defaultDatabasePath()).isFile());
    EXPECT_TRUE(QFileInfo(HistoryStore::defaultImagesDirectoryPath()).isDir());
}

TEST(HistorySchema, DatabaseUrlAloneGetsImagesFolderBesideIt) {
    QTemporaryDir dir;
    // The folder "a" does not exist yet, so the open has to create it. The images folder takes the
    // file's base name: h.sqlite gives h-images.
    const QString db = dir.filePath("a/h.sqlite");
    HistoryStore store(db);
    EXPECT_TRUE(QFileInfo(db).isFile());
    EXPECT_EQ(store.imagesDirectoryPath(), dir.filePath("a/h-images"));
    EXPECT_TRUE(QFileInfo(dir.filePath("a/h-images")).isDir());
    // A folder given explicitly wins over the derived one, even for a database that was first
    // opened without it.
    HistoryStore other(db, dir.filePath("elsewhere"));
    EXPECT_EQ(other.imagesDirectoryPath(), dir.filePath("elsewhere"));
}

TEST(HistorySchema, OlderDatabaseGainsMissingColumnsAndKeepsRows) {
    QTemporaryDir dir;
    const QString path = dir.filePath("old.sqlite");
    {
        auto db = HistoryDatabase::open(path);
        db->write([](const HistoryConnection& c) {
            // The older layout: captureSession lacks ocrText, and the chatMessage table below
            // lacks includesImageInRequest and attachmentsData.
            c.execute("CREATE TABLE captureSession (id TEXT PRIMARY KEY, title TEXT NOT NULL, mode TEXT NOT NULL, "
                      "imagePath TEXT NOT NULL, exportedPath TEXT, width INTEGER NOT NULL, height INTEGER NOT NULL, "
                      "scale DOUBLE NOT NULL, createdAt DATETIME NOT NULL, updatedAt DATETIME NOT NULL)");
            c.execute("CREATE TABLE chatMessage (id TEXT PRIMARY KEY, sessionID TEXT NOT NULL, role TEXT NOT NULL, "
                      "text TEXT NOT NULL, imagePNG BLOB, createdAt DATETIME NOT NULL, position INTEGER NOT NULL)");
            c.execute("INSERT INTO captureSession VALUES ('S1', 'Saved Screenshot', 'save', '/nowhere/S1.png', NULL, "
                      "10, 20, 1.0, '2025-03-01 10:00:00.000', '2025-03-01 10:00:00.000')");
            c.execute("INSERT INTO chatMessage VALUES ('7D444840-9DC0-11D1-B245-5FFDCE74FAD2', 'C1', 'user', 'hi', "
                      "NULL, '2025-03-01 10:00:00.000', 0)");
        });
    }
    HistoryStore store(path);
    const auto session = store.fetchSession("S1");
    ASSERT_TRUE(session);
    // The added column holds no value for old rows, so the capture counts as not yet read and is
    // the one found by sessionsWithoutText below.
    EXPECT_FALSE(session->ocrText.has_value());
    EXPECT_EQ(session->createdAt, utc(2025, 3, 1, 10));
    const QList<AIChatMessage> messages = store.chatMessages("C1");
    ASSERT_EQ(messages.size(), 1);
    // Messages from before this column existed must read as including their image, not as false.
    EXPECT_TRUE(messages[0].includesImageInRequest);
    EXPECT_TRUE(messages[0].attachments.isEmpty());
    EXPECT_EQ(store.sessionsWithoutText(8).size(), 1);

    // A second open creates nothing and changes no row.
    HistoryStore again(path);
    EXPECT_EQ(again.fetchSession("S1"), session);
    // Counts the name in the column list: a second upgrade must not add the column again.
    EXPECT_EQ(columnsOf(again.database(), "captureSession").count("ocrText"), 1);
}

TEST(HistorySchema, FileThatIsNotADatabaseIsRefusedAndLeftAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    // 36 bytes repeated 200 times, 7200 in all, without the header that starts an SQLite file.
    const QByteArray content = QByteArray("These are my notes, not a database.\n").repeated(200);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    try {
        HistoryStore store(path);
        FAIL() << "opened a file that is not a database";
    } catch (const HistoryStoreError& e) {
        EXPECT_TRUE(e.message().contains("is not a history database")) << e.message().toStdString();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    // The refusal must not leave a journal file beside the user's file either.
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
}

TEST(HistorySchema, FailedUpgradeLeavesNoNewTableBehind) {
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.sqlite");
    {
        // A view where a table is expected: adding ocrText to it fails in the last upgrade step.
        auto db = HistoryDatabase::open(path);
        db->write([](const HistoryConnection& c) { c.execute("CREATE VIEW captureSession AS SELECT 1 AS id"); });
    }
    // The variable needs its name: HistoryStore(path); as a statement would declare a new variable
    // called path and open the default history.
    EXPECT_THROW(HistoryStore store(path), HistoryStoreError);
    auto db = HistoryDatabase::open(path);
    // Tables made by earlier upgrade steps must be rolled back with the failed one. The view
    // itself is still there, but has type "view" and is not listed.
    EXPECT_TRUE(tableNames(*db, "table").isEmpty());
}

TEST(HistorySchema, DatesAreStoredAsFixedWidthUtcText) {
    // The zone is 3600 seconds ahead of UTC, so 03:04:05.067 is stored as 02:04:05.067. With every
    // field at fixed width, sorting the text sorts by time.
    EXPECT_EQ(HistoryValue::dateText(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 67), QTimeZone(3600))),
              "2026-01-02 02:04:05.067");
    EXPECT_EQ(HistoryValue::parseDate(u"2026-01-02 02:04:05.067"), utc(2026, 1, 2, 2, 4, 5, 67));
    // Unreadable text gives an invalid date instead of an exception.
    EXPECT_FALSE(HistoryValue::parseDate(u"yesterday").isValid());
}

TEST(HistorySchema, SecondConnectionWaitsForAWriterInsteadOfFailing) {
    HistoryFixture f;
    HistoryStore other(f.dbPath);
    // One store holds the write lock while another writes: the second waits for the busy timeout.
    std::atomic<bool> inside{false};
    std::thread writer([&] {
        f.store->database().write([&](const HistoryConnection&) {
            inside = true;
            // The lock is held for a while on purpose, well inside the busy timeout the other store waits.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
    });
    // Without this wait the insert could run before the writer has its lock, and the test would
    // pass without any contention.
    while (!inside)
        std::this_thread::yield();
    // The macro catches an exception, so join is still reached; destroying a thread that was not
    // joined would end the whole process.
    EXPECT_NO_THROW(other.insertSession(f.session(utc(2026, 1, 1))));
    writer.join();
    // Only the insert is counted, as the writer's transaction changes nothing.
    EXPECT_EQ(f.store->allSessions().size(), 1);
}

TEST(HistorySchema, TheDatabasePathIsNeverFollowedAndItsFilesArePrivate) {
    struct Case {
        const char* name;
        std::function<void(const QString& path, const QString& elsewhere)> prepare;
        // Whether the open must succeed; where it is false, the refusal must mention the symbolic
        // link.
        bool opens;
    };
    // The store is destroyed on return, so the database is closed before its mode is changed or a
    // link to it is made.
    const auto makeDatabase = [](const QString& path) { HistoryStore store(path); };
    const QList<Case> cases = {
        {"nothing there yet", [](const QString&, const QString&) {}, true},
        {"a database left readable by others",
         [&](const QString& path, const QString&) {
             makeDatabase(path);
             // Opening for append creates a side file that is gone and keeps the content of one
             // that exists, so all three files can be given the loose mode.
             for (const char* suffix : {"", "-wal", "-shm"}) {
                 (void)QFile(path + suffix).open(QIODevice::Append); // -wal and -shm may be gone after a clean close
                 ::chmod(QFile::encodeName(path + suffix).constData(), 0644);
             }
         },
         true},
        {"a dangling link", [](const QString& path, const QString& elsewhere) { QFile::link(elsewhere, path); }, false},
        {"a link to a database",
         [&](const QString& path, const QString& elsewhere) {
             makeDatabase(elsewhere);
             QFile::link(elsewhere, path);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        const QString elsewhere = dir.filePath("elsewhere.sqlite");
        c.prepare(path, elsewhere);
        // Taken after prepare: false for the dangling link, true for the link to a database.
        // Opening must not change it, since following the dangling link would create the target.
        const bool elsewhereExisted = QFileInfo::exists(elsewhere);
        try {
            HistoryStore store(path);
            EXPECT_TRUE(c.opens);
            for (const char* suffix : {"", "-wal", "-shm"}) {
                // Side files need not exist, but those that do must be as private as the database.
                if (QFileInfo::exists(path + suffix)) {
                    EXPECT_EQ(modeOf(path + suffix), mode_t(0600)) << suffix;
                }
            }
        } catch (const HistoryStoreError& e) {
            EXPECT_FALSE(c.opens) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("symbolic link")) << e.message().toStdString();
        }
        EXPECT_EQ(QFileInfo::exists(elsewhere), elsewhereExisted) << "a database was created through the link";
    }
}

// A history written by a newer version is never written to: its file stays byte for byte as it was,
// and the reason says so in words. An older file (version 0) is brought up to ours.
TEST(HistorySchema, ADatabaseOfANewerVersionIsLeftUntouched) {
    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    {
        HistoryStore store(path);
        EXPECT_EQ(store.database().read([](const HistoryConnection& c) { return c.userVersion(); }),
                  HistorySchema::currentVersion);
        // Makes the file look newer by raising its version past ours and adding a table this
        // schema does not know.
        store.database().write([](const HistoryConnection& c) {
            c.setUserVersion(HistorySchema::currentVersion + 1);
            c.execute("CREATE TABLE futureThings (id TEXT)");
        });
    }
    auto fileBytes = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Read once the first store is closed, so that whatever closing writes is not mistaken for a
    // change made by the refused open.
    const QByteArray before = fileBytes();
    try {
        HistoryStore store(path);
        FAIL() << "a newer history was opened for writing";
    } catch (const HistoryStoreError& e) {
        EXPECT_EQ(e.message(), HistorySchema::newerVersionMessage());
    }
    EXPECT_EQ(fileBytes(), before);
}

// Each reason the history cannot be opened or written has its own words.
TEST(HistorySchema, EachOpenFailureSaysItsOwnReason) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> prepare;
        // A fragment that the message must contain, not the whole message.
        const char* words;
    };
    const Case cases[] = {
        {"a folder in its place", [](const QString& p) { QDir().mkpath(p); }, "can't be opened"},
        {"not a database",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray("notes, not a database\n").repeated(100));
         },
         "is not a history database"},
        {"a symbolic link", [](const QString& p) { QFile::link(p + ".target", p); }, "symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        c.prepare(path);
        try {
            HistoryStore store(path);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test.
            ADD_FAILURE() << "opened";
        } catch (const HistoryStoreError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.words))) << e.message().toStdString();
            // No second connection exists in these cases, so none may be blamed on another
            // program.
            EXPECT_FALSE(e.message().contains("another program")) << e.message().toStdString();
        }
    }
}
