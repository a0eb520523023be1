#include "Eventually.h"
#include "HistoryTestSupport.h"

#include "FakeClock.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryOCRIndexer.h"
#include "platform/ImageCodec.h"

#include <QImage>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {
// A capture whose cached image is a real PNG of the given width (the fake recogniser reads the width).
CaptureSession captureWithImage(const HistoryFixture& f, const QDateTime& at, int width) {
    CaptureSession s = f.session(at, "s", false);
    QImage image(width, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.save(s.imagePath, "PNG");
    return s;
}

QString widthText(const QImage& image) {
    return QStringLiteral("w%1").arg(image.width());
}

bool waitIdle(const HistoryOCRIndexer& indexer) {
    return QTest::qWaitFor([&] { return !indexer.isPassRunning(); }, 30000);
}
} // namespace

TEST(HistoryOCRIndexer, IndexesEveryPendingCaptureFromTheBestFile) {
    HistoryFixture f;
    const QDateTime t = QDateTime::currentDateTimeUtc(); // recent: opening a store applies retention
    QList<CaptureSession> plain;
    for (int i = 0; i < 20; ++i) {
        plain << captureWithImage(f, t.addSecs(i), 10 + i);
        f.store->insertSession(plain.last());
    }
    // Cached image gone, exported file present: read from the exported file.
    CaptureSession exportedOnly = captureWithImage(f, t.addSecs(100), 77);
    const QString exported = f.dir.filePath("exported.png");
    QFile::rename(exportedOnly.imagePath, exported);
    exportedOnly.exportedPath = exported;
    f.store->insertSession(exportedOnly);
    // Neither file: recognised as empty, never picked up again.
    const CaptureSession noFiles = f.session(t.addSecs(101), "s", false);
    f.store->insertSession(noFiles);
    // A damaged image is not marked as read with empty text.
    const CaptureSession damaged = f.session(t.addSecs(102), "s", true);
    f.store->insertSession(damaged);

    NotificationCounter indexed(HistoryNotifications::historySearchIndexDidChange);
    HistoryOCRIndexer indexer(HistoryStore(f.dbPath), widthText);
    QSignalSpy passes(&indexer, &HistoryOCRIndexer::passFinished);
    indexer.start();
    indexer.start(); // one observer, one pass
    ASSERT_TRUE(waitIdle(indexer));
    GF_TRY_COMPARE(indexed.count, 22); // the notifications are queued to this thread
    EXPECT_EQ(passes.count(), 1);
    EXPECT_EQ(f.store->fetchSession(plain[3].id)->ocrText, "w13");
    EXPECT_EQ(f.store->fetchSession(exportedOnly.id)->ocrText, "w77");
    EXPECT_EQ(f.store->fetchSession(noFiles.id)->ocrText, QString(""));
    const QList<CaptureSession> pending = f.store->sessionsWithoutText(100);
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].id, damaged.id);
    EXPECT_EQ(indexer.undecodableCaptures().count(), 1);
}

TEST(HistoryOCRIndexer, ChangesDuringAPassAskForExactlyOneMorePass) {
    HistoryFixture f;
    const QDateTime t = QDateTime::currentDateTimeUtc(); // recent: opening a store applies retention
    f.store->insertSession(captureWithImage(f, t, 10));

    QSemaphore entered, release;
    std::atomic<int> calls{0};
    auto blockingFirst = [&](const QImage& image) {
        if (calls++ == 0) {
            entered.release();
            release.acquire();
        }
        return widthText(image);
    };
    HistoryOCRIndexer indexer(HistoryStore(f.dbPath), blockingFirst);
    QSignalSpy passes(&indexer, &HistoryOCRIndexer::passFinished);
    indexer.start();
    ASSERT_TRUE(entered.tryAcquire(1, 10000));
    const CaptureSession later = captureWithImage(f, t.addSecs(5), 20);
    f.store->insertSession(later);
    for (int i = 0; i < 3; ++i)
        NotificationCenter::defaultCenter().post(HistoryNotifications::historyDidChange);
    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes.count() >= 2 && !indexer.isPassRunning(); }, 30000));
    // A change still on its way to the indexer would start a third pass at once.
    ASSERT_TRUE(Eventually::queuedWorkRan());
    EXPECT_FALSE(indexer.isPassRunning()) << "a third pass started";
    EXPECT_EQ(passes.count(), 2);
    EXPECT_TRUE(f.store->sessionsWithoutText(10).isEmpty());
}

TEST(HistoryOCRIndexer, FailedWritesAreNotRetriedInTheSamePass) {
    HistoryFixture f;
    const QDateTime t = QDateTime::currentDateTimeUtc(); // recent: opening a store applies retention
    const CaptureSession stuck = captureWithImage(f, t.addSecs(50), 99);
    f.store->insertSession(stuck);
    for (int i = 0; i < 10; ++i)
        f.store->insertSession(captureWithImage(f, t.addSecs(i), 10 + i));
    f.store->database().write([&](const HistoryConnection& c) {
        c.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF ocrText ON captureSession WHEN NEW.id = '%1' "
                                 "BEGIN SELECT RAISE(ABORT, 'disk says no'); END")
                      .arg(stuck.id));
    });
    QMutex mutex;
    QMap<int, int> callsByWidth;
    auto counting = [&](const QImage& image) {
        QMutexLocker lock(&mutex);
        ++callsByWidth[image.width()];
        return widthText(image);
    };
    const std::atomic<bool> cancelled{false};
    HistoryOCRIndexer::Reader reader;
    reader.recognize = counting;
    reader.decode = [](const QString& path, QString* error) { return ImageCodec::decodeFile(path, error); };
    HistoryOCRIndexer::indexPendingSessions(HistoryStore(f.dbPath), reader, cancelled);
    EXPECT_EQ(callsByWidth.value(99), 1);
    EXPECT_EQ(callsByWidth.size(), 11);
    const QList<CaptureSession> pending = f.store->sessionsWithoutText(100);
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].id, stuck.id);
}

TEST(HistoryOCRIndexer, WithoutAStoreNothingRuns) {
    HistoryOCRIndexer indexer(std::nullopt, widthText);
    indexer.start();
    EXPECT_FALSE(indexer.isPassRunning());
}

// An image that cannot be decoded is not decoded again at every history change: it waits a minute,
// then four minutes, and so on, unless its file changes, which makes it read at the next change.
TEST(HistoryOCRIndexer, UndecodableImagesBackOffUntilTheirFileChanges) {
    HistoryFixture f;
    FakeClock clock(QDateTime::currentDateTimeUtc());
    const CaptureSession damaged = f.session(clock.now(), "s", true); // a few bytes, not an image
    f.store->insertSession(damaged);
    std::atomic<int> decodes{0};
    auto countingDecode = [&](const QString& path, QString* error) {
        ++decodes;
        return ImageCodec::decodeFile(path, error);
    };
    QCoreApplication::sendPostedEvents(); // what earlier tests left queued
    NotificationCounter indexed(HistoryNotifications::historySearchIndexDidChange);
    HistoryOCRIndexer indexer(HistoryStore(f.dbPath), widthText, countingDecode);
    QSignalSpy passes(&indexer, &HistoryOCRIndexer::passFinished);
    auto changeAndWait = [&] {
        const int before = int(passes.count());
        NotificationCenter::defaultCenter().post(HistoryNotifications::historyDidChange);
        return QTest::qWaitFor([&] { return passes.count() > before && !indexer.isPassRunning(); }, 30000);
    };
    indexer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes.count() == 1; }, 30000));
    EXPECT_EQ(decodes, 1);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(changeAndWait());
    EXPECT_EQ(decodes, 1) << "history changes alone do not retry an undecodable image";

    clock.advance(HistoryUndecodableCaptures::kFirstRetryMs + 1);
    ASSERT_TRUE(changeAndWait());
    EXPECT_EQ(decodes, 2) << "retried once its pause is over";
    clock.advance(HistoryUndecodableCaptures::kFirstRetryMs + 1);
    ASSERT_TRUE(changeAndWait());
    EXPECT_EQ(decodes, 2) << "the second pause is four times longer";
    EXPECT_FALSE(f.store->fetchSession(damaged.id)->ocrText.has_value()) << "never marked as read";

    // The file is replaced by a real image: it is read at the next change, pause or not.
    QImage image(31, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(damaged.imagePath, "PNG"));
    ASSERT_TRUE(changeAndWait());
    EXPECT_EQ(decodes, 3);
    EXPECT_EQ(f.store->fetchSession(damaged.id)->ocrText, "w31");
    GF_TRY_COMPARE(indexed.count, 1);
    EXPECT_EQ(indexer.undecodableCaptures().count(), 0);
}

// Recognition runs on the indexer's own thread, never on the UI thread.
TEST(HistoryOCRIndexer, RecognisesOffTheUIThread) {
    HistoryFixture f;
    f.store->insertSession(captureWithImage(f, QDateTime::currentDateTimeUtc(), 12));
    std::atomic<QThread*> recognisedOn{nullptr};
    HistoryOCRIndexer indexer(HistoryStore(f.dbPath), [&](const QImage& image) {
        recognisedOn = QThread::currentThread();
        return widthText(image);
    });
    indexer.start();
    ASSERT_TRUE(waitIdle(indexer));
    ASSERT_NE(recognisedOn.load(), nullptr);
    EXPECT_NE(recognisedOn.load(), QCoreApplication::instance()->thread());
}
