#include "history/HistoryDatabase.h"
#include "history/HistoryService.h"
#include "support/Eventually.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <atomic>
#include <gtest/gtest.h>

// A history that could not be opened is tried again by the next open, and the store that open gives
// is the one every holder sees from then on; holders told of it once.
TEST(HistoryService, AFailedOpenIsRetriedAndTheStoreThenStays) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file goes
    HistoryService history([path] { return HistoryStore(path); });
    QSignalSpy opened(&history, &HistoryService::opened);
    QSignalSpy failed(&history, &HistoryService::openFailed);

    EXPECT_EQ(history.openNow(), nullptr);
    EXPECT_FALSE(history.lastError().isEmpty());
    EXPECT_EQ(failed.count(), 1);

    ASSERT_TRUE(QDir(path).removeRecursively());
    history.openInBackground();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() == 1; }, 30000));
    const std::shared_ptr<const HistoryStore> store = history.store();
    ASSERT_TRUE(store);
    EXPECT_TRUE(history.lastError().isEmpty());
    EXPECT_EQ(history.openNow(), store) << "an open history is handed out, not opened again";
    history.openInBackground();
    ASSERT_TRUE(Eventually::poolWorkSettled()) << "an open never ended"; // a second open would have run there
    EXPECT_EQ(opened.count(), 1);
}

// Captures recorded on several workers at once share one open.
TEST(HistoryService, OpensOnceForConcurrentCallers) {
    QTemporaryDir dir;
    std::atomic<int> opens{0};
    HistoryService history([&] {
        ++opens;
        QThread::msleep(50); // a slow open on purpose, so that the callers overlap
        return HistoryStore(dir.filePath(QStringLiteral("history.sqlite")));
    });
    QList<QFuture<std::shared_ptr<const HistoryStore>>> callers;
    for (int i = 0; i < 4; ++i)
        callers << QtConcurrent::run([&history] { return history.openNow(); });
    for (auto& caller : callers) {
        caller.waitForFinished();
        EXPECT_EQ(caller.result(), history.store());
    }
    EXPECT_EQ(opens.load(), 1);
}

// Work on another thread that outlives the service (a capture still being recorded at exit) still
// finishes with the store it opened.
TEST(HistoryService, AnOpeningOutlivesTheService) {
    QTemporaryDir dir;
    std::function<HistoryService::Opened()> opening;
    {
        HistoryService history([&] { return HistoryStore(dir.filePath(QStringLiteral("history.sqlite"))); });
        opening = history.opening();
    }
    const HistoryService::Opened opened = opening();
    ASSERT_TRUE(opened.store);
    EXPECT_TRUE(opened.store->allSessions().isEmpty());
}
