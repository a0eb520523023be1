/*
 * Runs the history store against a database file and image files on disk, and checks both sides
 * after each step: the rows through the store, the images through the file system. The tests take
 * their store and sample captures from a fixture and use dates fixed in UTC, so each cut-off can
 * be probed to the millisecond. Where the store reads the time itself, a fake clock is set up
 * before the fixture, because opening a store already applies the image retention. Deleting and
 * clearing remove captures with their actions, chat links and images but leave the chats, while
 * retention removes images and leaves the rows. Where notifications matter, the counter is created
 * after the setup, so that it counts only the calls under test.
 */
#include "HistoryTestSupport.h"

#include "FakeClock.h"
#include "history/HistoryDatabase.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// True for a folder as well as a file, so a check says only that something is at the path.
bool exists(const QString& path) { return QFileInfo::exists(path); }
} // namespace

TEST(HistoryStoreSessions, SessionAndActionRoundTripThroughTheFile) {
    HistoryFixture f;
    CaptureSession s = f.session(utc(2026, 2, 1, 9, 30, 15, 250));
    s.exportedPath = "/home/me/Pictures/shot.png";
    f.store->insertSession(s);
    s.ocrText = QString(); // recognised, nothing found
    f.store->updateSession(s);

    CaptureActionRecord withUsage = HistoryFixture::action(s, utc(2026, 2, 1, 10));
    withUsage.inputTokens = 120;
    withUsage.costUSD = 0.0031;
    withUsage.error = QStringLiteral("Timed out");
    f.store->addAction(withUsage);

    // A second store on the same file, so the values compared below come from the written rows and
    // not from anything the first store holds.
    HistoryStore reopened(f.dbPath);
    const auto read = reopened.fetchSession(s.id);
    ASSERT_TRUE(read);
    CaptureSession expected = s;
    expected.updatedAt = withUsage.createdAt; // an action moves the capture's updatedAt
    EXPECT_EQ(*read, expected);
    // An empty text and no text are different states: the first says that recognition has run. A
    // null QString stored as NULL would come back as no value and fail here.
    ASSERT_TRUE(read->ocrText.has_value());
    EXPECT_TRUE(read->ocrText->isEmpty());
    EXPECT_EQ(reopened.actions(s.id), QList<CaptureActionRecord>{withUsage});
    EXPECT_FALSE(reopened.fetchSession("missing"));
}

TEST(HistoryStoreSessions, InsertNeverReplacesAndUpdateNeedsARow) {
    HistoryFixture f;
    CaptureSession s = f.session(utc(2026, 2, 1));
    f.store->insertSession(s);
    CaptureSession changed = s;
    changed.title = "Other";
    // The second insert has the same id and must fail as a whole; the title read next shows that
    // the first row was left as it was.
    EXPECT_THROW(f.store->insertSession(changed), HistoryStoreError);
    EXPECT_EQ(f.store->fetchSession(s.id)->title, s.title);
    CaptureSession ghost = f.session(utc(2026, 2, 1), "Ghost", false);
    // An update must not quietly create the row. The missing capture has an error type of its own,
    // which lets a caller tell it from other store errors.
    EXPECT_THROW(f.store->updateSession(ghost), HistoryRecordNotFoundError);
}

TEST(HistoryStoreSessions, ActionForAMissingCaptureIsKept) {
    HistoryFixture f;
    CaptureSession gone = f.session(utc(2026, 2, 1), "Gone", false);
    // No insert of the capture came before this, so the action table must accept an id without a
    // matching capture row, and must not make up a capture for it.
    f.store->addAction(HistoryFixture::action(gone, utc(2026, 2, 2)));
    EXPECT_EQ(f.store->actions(gone.id).size(), 1);
    EXPECT_TRUE(f.store->allSessions().isEmpty());
}

TEST(HistoryStoreSessions, ExportedPathUpdatesAndNotifiesOnlyForStoredCaptures) {
    // Two days after the capture's own date, so the updatedAt checked at the end can only be the
    // time of the path update.
    FakeClock clock(utc(2026, 3, 3, 8));
    HistoryFixture f;
    CaptureSession s = f.session(utc(2026, 3, 1));
    f.store->insertSession(s);
    NotificationCounter changes(HistoryNotifications::historyDidChange);
    f.store->updateExportedPath("no-such-id", "/tmp/x.png");
    EXPECT_EQ(changes.count, 0);
    f.store->updateExportedPath(s.id, "/tmp/saved.png");
    EXPECT_EQ(changes.count, 1);
    const auto read = f.store->fetchSession(s.id);
    EXPECT_EQ(read->exportedPath, "/tmp/saved.png");
    EXPECT_EQ(read->updatedAt, utc(2026, 3, 3, 8));
}

TEST(HistoryStoreSessions, DeleteRemovesRowsLinksAndOwnedImageButKeepsChats) {
    HistoryFixture f;
    CaptureSession s = f.session(utc(2026, 2, 1));
    f.store->insertSession(s);
    f.store->addAction(HistoryFixture::action(s, utc(2026, 2, 1, 13)));
    const AIChatSession chat = HistoryFixture::chat("About it", utc(2026, 2, 1, 14));
    f.store->saveChat(chat, {}, s.id);

    NotificationCounter changes(HistoryNotifications::historyDidChange);
    f.store->deleteSession(s.id);
    EXPECT_EQ(changes.count, 1);
    EXPECT_FALSE(f.store->fetchSession(s.id));
    EXPECT_TRUE(f.store->actions(s.id).isEmpty());
    EXPECT_FALSE(exists(s.imagePath));
    // The whole chat is compared, not just its presence: deleting the capture may cut the link but
    // must not alter the chat, its dates included.
    EXPECT_EQ(f.store->chatSession(chat.id), chat);
    EXPECT_FALSE(f.store->captureSessionID(chat.id));

    f.store->deleteSession(s.id); // already gone: nothing happens
    EXPECT_EQ(changes.count, 1);
}

TEST(HistoryStoreSessions, FailedRowDeletionKeepsTheImage) {
    HistoryFixture f;
    CaptureSession s = f.session(utc(2026, 2, 1));
    f.store->insertSession(s);
    // The trigger makes SQLite abort each delete on the capture table, which stands in for a
    // database that refuses the write. It shows the order inside deleteSession: the row has to go
    // before the file, since a file removed first could not be brought back when the row stays.
    f.store->database().write([](const HistoryConnection& c) {
        c.execute("CREATE TRIGGER keep BEFORE DELETE ON captureSession BEGIN SELECT RAISE(ABORT, 'locked'); END");
    });
    EXPECT_THROW(f.store->deleteSession(s.id), HistoryStoreError);
    EXPECT_TRUE(f.store->fetchSession(s.id));
    EXPECT_TRUE(exists(s.imagePath)) << "the row still names its image, so the image must stay";
}

TEST(HistoryStoreSessions, ImageOutsideTheImagesFolderIsNeverDeleted) {
    HistoryFixture f;
    QTemporaryDir elsewhere;
    // Years past the one-day limit used below, so age alone would select this image; the count of
    // 0 is due to its place outside the images folder.
    CaptureSession s = f.session(utc(2020, 1, 1));
    QFile::rename(s.imagePath, elsewhere.filePath("mine.png"));
    // The capture has to name the new place before it is inserted, because ownership is judged by
    // this path.
    s.imagePath = elsewhere.filePath("mine.png");
    f.store->insertSession(s);
    EXPECT_FALSE(f.store->ownsImage(s));
    EXPECT_EQ(f.store->applyImageRetention(utc(2026, 1, 1), HistoryRetention::oneDay), 0);
    f.store->deleteSession(s.id);
    EXPECT_TRUE(exists(s.imagePath));
    EXPECT_FALSE(f.store->fetchSession(s.id));
}

TEST(HistoryStoreRetention, ByAgeWithAFakeClock) {
    FakeClock clock(utc(2026, 5, 20, 12));
    HistoryFixture f;
    const QDateTime now = clock.now();
    // With now at 20 May 12:00 the seven-day cut-off is 13 May 12:00. An image of exactly that
    // time goes and one a millisecond younger stays, so with the 40-day-old one the count is 2.
    const CaptureSession atCutOff = f.session(now.addSecs(-7 * 86400));
    const CaptureSession justAfter = f.session(now.addSecs(-7 * 86400).addMSecs(1));
    const CaptureSession old = f.session(now.addDays(-40));
    for (const auto& s : {atCutOff, justAfter, old})
        f.store->insertSession(s);

    EXPECT_EQ(f.store->applyImageRetention(now, HistoryRetention::forever), 0);
    EXPECT_EQ(f.store->applyImageRetention(now, HistoryRetention::sevenDays), 2);
    EXPECT_FALSE(exists(atCutOff.imagePath));
    EXPECT_FALSE(exists(old.imagePath));
    EXPECT_TRUE(exists(justAfter.imagePath));
    EXPECT_EQ(f.store->allSessions().size(), 3) << "retention never removes rows";

    // Opening a store applies the stored setting with the clock's time (absent = thirty days).
    const CaptureSession month = f.session(now.addDays(-31));
    f.store->insertSession(month);
    HistoryStore reopened(f.dbPath);
    EXPECT_FALSE(exists(month.imagePath));
    // Written before the next store is opened, since the setting is applied at opening.
    UserDefaults::standard().setValue(AppPreferences::historyImageRetentionKey, QStringLiteral("1d"));
    clock.advance(3LL * 86400 * 1000);
    HistoryStore again(f.dbPath);
    EXPECT_FALSE(exists(justAfter.imagePath));
    // The defaults outlive this store, so the key is taken out again; otherwise later openings
    // would keep images for one day instead of thirty.
    UserDefaults::standard().remove(AppPreferences::historyImageRetentionKey);
}

TEST(HistoryStoreRetention, GoesOnPastAnUndeletableFileAndTracesTheFirstError) {
    HistoryFixture f;
    const QDateTime now = utc(2026, 5, 20);
    // The first image read cannot be deleted: it is a non-empty folder where the file should be.
    CaptureSession stuck = f.session(now.addDays(-10), "Stuck", false);
    QDir().mkpath(stuck.imagePath);
    // The file inside keeps the folder from being empty, so neither a file removal nor a plain
    // folder removal can succeed.
    QFile(stuck.imagePath + "/inner").open(QIODevice::WriteOnly);
    f.store->insertSession(stuck);
    const CaptureSession a = f.session(now.addDays(-9));
    const CaptureSession b = f.session(now.addDays(-8));
    f.store->insertSession(a);
    f.store->insertSession(b);
    // Three images are past the limit, but the result counts only those really deleted.
    EXPECT_EQ(f.store->applyImageRetention(now, HistoryRetention::oneDay), 2);
    EXPECT_FALSE(exists(a.imagePath));
    EXPECT_FALSE(exists(b.imagePath));
    QFile trace(TraceLog::currentPath());
    trace.open(QIODevice::ReadOnly);
    // Exactly one line is expected, so another retention failure traced to the same file would
    // also fail this check.
    EXPECT_EQ(trace.readAll().count(QByteArray("retention can't delete")), 1);
}

TEST(HistoryStoreClearing, ClearSinceDeletesExactlyWhatItSelects) {
    HistoryFixture f;
    const QDateTime since = utc(2026, 4, 10);
    // These three captures pin the lower bound: a millisecond before it stays, exactly on it goes,
    // and later ones go.
    const CaptureSession before = f.session(since.addMSecs(-1));
    const CaptureSession exactly = f.session(since);
    const CaptureSession after = f.session(since.addDays(2));
    for (const auto& s : {before, exactly, after}) {
        f.store->insertSession(s);
        f.store->addAction(HistoryFixture::action(s, s.createdAt.addSecs(5)));
    }
    const AIChatSession keptChat = HistoryFixture::chat("kept link", since);
    f.store->saveChat(keptChat, {}, before.id);
    const AIChatSession orphaned = HistoryFixture::chat("loses link", since);
    f.store->saveChat(orphaned, {}, after.id);
    // The legacy entries are written with plain SQL, values in column order with the date last.
    // Only the one dated a day before the bound should remain.
    f.store->database().write([&](const HistoryConnection& c) {
        c.execute("INSERT INTO historyEntry VALUES ('old', 'a', 'm', 'r', ?)", {HistoryValue::dateText(since.addDays(-1))});
        c.execute("INSERT INTO historyEntry VALUES ('new', 'a', 'm', 'r', ?)", {HistoryValue::dateText(since)});
    });

    // Taken before the clearing, because afterwards the rows that name the images and actions to
    // check are gone.
    const QList<CaptureSession> selected = f.store->sessionsCreatedAtOrAfter(since);
    EXPECT_EQ(selected.size(), 2);
    NotificationCounter changes(HistoryNotifications::historyDidChange);
    f.store->clear(since);
    EXPECT_EQ(changes.count, 1);

    const QList<CaptureSession> left = f.store->allSessions();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].id, before.id);
    EXPECT_EQ(f.store->actions(before.id).size(), 1);
    EXPECT_TRUE(exists(before.imagePath));
    for (const auto& s : selected) {
        EXPECT_FALSE(exists(s.imagePath));
        EXPECT_TRUE(f.store->actions(s.id).isEmpty());
    }
    EXPECT_EQ(f.store->captureSessionID(keptChat.id), before.id);
    EXPECT_FALSE(f.store->captureSessionID(orphaned.id));
    EXPECT_EQ(f.store->chatSessions().size(), 2);
    const int entries = f.store->database().read([](const HistoryConnection& c) {
        return int(c.fetchAll(HistoryQuery("historyEntry")).size());
    });
    EXPECT_EQ(entries, 1);

    f.store->clear(since.addYears(1)); // later than everything: nothing goes, still posts
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(f.store->allSessions().size(), 1);
}

TEST(HistoryStoreClearing, ClearAllKeepsChatsAndSuggestions) {
    HistoryFixture f;
    const CaptureSession s = f.session(utc(2026, 4, 1));
    f.store->insertSession(s);
    const AIChatSession chat = HistoryFixture::chat("Keep me", utc(2026, 4, 1));
    f.store->saveChat(chat, {HistoryFixture::message(AIChatRole::user, "hello", utc(2026, 4, 1))}, s.id);
    SuggestionMemoryEvent event{"E1", "Translate", "translate", "typed", {}, {}, {}, utc(2026, 4, 1)};
    f.store->recordSuggestionEvent(event, 300, 7776000);

    NotificationCounter changes(HistoryNotifications::historyDidChange);
    f.store->clearAll();
    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(f.store->allSessions().isEmpty());
    EXPECT_FALSE(exists(s.imagePath));
    EXPECT_EQ(f.store->chatSessions(), QList<AIChatSession>{chat});
    // The messages must survive along with their chat; only its link to the capture is dropped.
    EXPECT_EQ(f.store->chatMessages(chat.id).size(), 1);
    EXPECT_FALSE(f.store->captureSessionID(chat.id));
    EXPECT_EQ(f.store->suggestionEvents(), QList<SuggestionMemoryEvent>{event});
}

// Clearing everything up to a date (the moment the user confirmed) leaves a capture recorded after it,
// with its action, its chat link and its image; the earlier ones go with theirs, legacy entries by date.
TEST(HistoryStoreClearing, ClearAllUpToADateKeepsLaterCaptures) {
    const QDateTime asked = utc(2026, 4, 10, 9);
    FakeClock clock(asked.addSecs(60)); // every image is young enough for the retention that runs first
    HistoryFixture f;
    const CaptureSession before = f.session(asked.addDays(-3));
    const CaptureSession exactly = f.session(asked);
    const CaptureSession later = f.session(asked.addMSecs(1));
    for (const auto& s : {before, exactly, later}) {
        f.store->insertSession(s);
        f.store->addAction(HistoryFixture::action(s, s.createdAt));
        f.store->saveChat(HistoryFixture::chat("linked", s.createdAt), {}, s.id);
    }
    f.store->database().write([&](const HistoryConnection& c) {
        c.execute("INSERT INTO historyEntry VALUES ('old', 'a', 'm', 'r', ?)", {HistoryValue::dateText(asked)});
        c.execute("INSERT INTO historyEntry VALUES ('new', 'a', 'm', 'r', ?)", {HistoryValue::dateText(later.createdAt)});
    });

    NotificationCounter changes(HistoryNotifications::historyDidChange);
    // Here the date is the upper bound and is inclusive: the capture made at 09:00:00.000 goes,
    // the one a millisecond later stays. clear(since) works from the other side, with the date as
    // its earliest.
    f.store->clearAll(asked);
    EXPECT_EQ(changes.count, 1);
    const QList<CaptureSession> left = f.store->allSessions();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].id, later.id);
    EXPECT_TRUE(exists(later.imagePath));
    EXPECT_EQ(f.store->actions(later.id).size(), 1);
    EXPECT_EQ(f.store->chatSessionsLinkedToCapture(later.id).size(), 1);
    for (const auto& s : {before, exactly}) {
        EXPECT_FALSE(exists(s.imagePath));
        EXPECT_TRUE(f.store->actions(s.id).isEmpty());
        EXPECT_TRUE(f.store->chatSessionsLinkedToCapture(s.id).isEmpty());
    }
    EXPECT_EQ(f.store->chatSessions().size(), 3) << "chats stay";
    const int entries = f.store->database().read([](const HistoryConnection& c) {
        return int(c.fetchAll(HistoryQuery("historyEntry")).size());
    });
    EXPECT_EQ(entries, 1);
}

TEST(HistoryStoreClearing, LongIdListsAreBoundInChunks) {
    HistoryFixture f;
    const QDateTime since = utc(2026, 1, 1);
    // The rows go in through one write call with direct SQL, which avoids 1200 separate inserts
    // through the store. The dates use the same text form as the store's, so that they compare
    // correctly with the bound.
    f.store->database().write([&](const HistoryConnection& c) {
        for (int i = 0; i < 1200; ++i) {
            CaptureSession s = f.session(since.addSecs(i), "Bulk", false);
            c.execute("INSERT INTO captureSession (id, title, mode, imagePath, width, height, scale, createdAt, "
                      "updatedAt) VALUES (?, ?, 'copy', ?, 1, 1, 1.0, ?, ?)",
                      {s.id, s.title, s.imagePath, HistoryValue::dateText(s.createdAt),
                       HistoryValue::dateText(s.createdAt)});
        }
    });
    // The captures are one second apart, so those at seconds 100 to 1199 go, which is 1100 ids,
    // and seconds 0 to 99 stay. That is more than the 999 parameters older SQLite builds accept in
    // one statement by default, so a single list with all ids could fail there.
    f.store->clear(since.addSecs(100));
    EXPECT_EQ(f.store->allSessions().size(), 100);
}
