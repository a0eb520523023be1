// Which image files the history deletes: its own, wherever the data folder was written with a
// trailing slash, and the leftovers of an unlink that failed after their rows were gone.
#include "HistoryTestSupport.h"
#include "TempHome.h"
#include "history/HistoryDatabase.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
CaptureSession sessionWithImage(const HistoryStore& store, const QDateTime& createdAt) {
    CaptureSession s;
    s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    s.title = QStringLiteral("Copied Screenshot");
    s.mode = QStringLiteral("copy");
    s.imagePath = QDir(store.imagesDirectoryPath()).filePath(s.id + QStringLiteral(".png"));
    s.width = 10;
    s.height = 10;
    s.scale = 1.0;
    s.createdAt = createdAt;
    s.updatedAt = createdAt;
    QFile f(s.imagePath);
    f.open(QIODevice::WriteOnly);
    f.write("png");
    return s;
}
// A file last written an hour ago.
void writeHourOldFile(const QString& path) {
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("png");
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
}
} // namespace

// "$XDG_DATA_HOME/" (or "…/share/./") must not make every image look like someone else's.
TEST(HistoryImageFiles, ANonCleanDataFolderStillOwnsItsImages) {
    for (const char* suffix : {"/", "/./", "//"}) {
        SCOPED_TRACE(suffix);
        TempHome home;
        qputenv("XDG_DATA_HOME", (home.dataDir() + QLatin1String(suffix)).toUtf8());
        const HistoryStore store;
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-40);
        const CaptureSession deleted = sessionWithImage(store, old);
        const CaptureSession retained = sessionWithImage(store, old);
        const CaptureSession cleared = sessionWithImage(store, QDateTime::currentDateTimeUtc());
        store.insertSession(deleted);
        store.insertSession(retained);
        store.insertSession(cleared);

        store.deleteSession(deleted.id);
        EXPECT_FALSE(QFileInfo::exists(deleted.imagePath)) << "delete";
        EXPECT_EQ(store.applyImageRetention(QDateTime::currentDateTimeUtc(), HistoryRetention::thirtyDays), 1);
        EXPECT_FALSE(QFileInfo::exists(retained.imagePath)) << "retention";
        store.clearAll();
        EXPECT_FALSE(QFileInfo::exists(cleared.imagePath)) << "clear";
    }
}

TEST(HistoryImageFiles, AnImageWhoseUnlinkFailedIsRemovedByTheNextPass) {
    HistoryFixture f;
    const CaptureSession s = f.session(QDateTime::currentDateTimeUtc());
    f.store->insertSession(s);
    // A directory in the file's place cannot be unlinked, not even by root.
    QFile::remove(s.imagePath);
    ASSERT_TRUE(QDir().mkpath(s.imagePath));
    QFile inside(s.imagePath + QStringLiteral("/x"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    EXPECT_THROW(f.store->deleteSession(s.id), HistoryStoreError);
    EXPECT_FALSE(f.store->fetchSession(s.id)) << "the rows went first";

    // Whatever held the file lets go; the leftover is an ordinary file of no capture, and old enough.
    ASSERT_TRUE(QDir(s.imagePath).removeRecursively());
    writeHourOldFile(s.imagePath);
    // A capture being recorded right now (its file written a moment ago, its row not yet) stays.
    const QString fresh = QDir(f.imagesDir()).filePath(QStringLiteral("FRESH.png"));
    QFile(fresh).open(QIODevice::WriteOnly);

    EXPECT_EQ(f.store->removeOrphanedImages(), 1);
    EXPECT_FALSE(QFileInfo::exists(s.imagePath));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    // The next store to open runs the same pass with its retention.
    writeHourOldFile(s.imagePath);
    const HistoryStore reopened(f.dbPath);
    EXPECT_FALSE(QFileInfo::exists(s.imagePath));
}

// The data folder moved, renamed or restored elsewhere between two runs: the rows still name the old
// place. Every picture is found by its name in the images folder of now, and none is taken for an
// orphan; a file that no row names is still swept.
TEST(HistoryImageFiles, AMovedDataFolderKeepsEveryPicture) {
    TempHome home;
    const QString before = home.path() + QStringLiteral("/before");
    const QString after = home.path() + QStringLiteral("/after");
    qputenv("XDG_DATA_HOME", before.toUtf8());
    QList<CaptureSession> sessions;
    {
        const HistoryStore store;
        for (int i = 0; i < 3; ++i) {
            sessions << sessionWithImage(store, QDateTime::currentDateTimeUtc().addDays(-i));
            store.insertSession(sessions.last());
        }
        writeHourOldFile(QDir(store.imagesDirectoryPath()).filePath(QStringLiteral("NO-ROW.png")));
    }
    ASSERT_TRUE(QDir().rename(before, after));
    qputenv("XDG_DATA_HOME", after.toUtf8());
    const auto movedPicture = [&](const CaptureSession& s) { return QString(s.imagePath).replace(before, after); };
    for (const CaptureSession& s : sessions)
        writeHourOldFile(movedPicture(s)); // settled long ago, as after a real move

    const HistoryStore store; // sweeps at its open
    for (const CaptureSession& s : sessions)
        EXPECT_TRUE(QFileInfo::exists(movedPicture(s))) << "deleted at the open after the move";
    EXPECT_FALSE(QFileInfo::exists(QDir(store.imagesDirectoryPath()).filePath(QStringLiteral("NO-ROW.png"))));
    EXPECT_EQ(store.removeOrphanedImages(), 0);
    EXPECT_EQ(store.fetchSession(sessions.at(0).id)->imagePath, movedPicture(sessions.at(0)));
    const QList<HistorySessionSummary> summaries = store.sessionSummaries();
    ASSERT_EQ(summaries.size(), 3);
    for (const HistorySessionSummary& summary : summaries)
        EXPECT_TRUE(QFileInfo::exists(summary.session.imagePath)) << "the Library would show no picture";

    // What deletes pictures deletes them where they are now.
    store.deleteSession(sessions.at(0).id);
    EXPECT_FALSE(QFileInfo::exists(movedPicture(sessions.at(0))));
    EXPECT_EQ(store.applyImageRetention(QDateTime::currentDateTimeUtc().addDays(40), HistoryRetention::thirtyDays), 2);
    EXPECT_FALSE(QFileInfo::exists(movedPicture(sessions.at(1))));
}
