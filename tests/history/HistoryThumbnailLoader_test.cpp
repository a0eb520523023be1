/*
 * Checks how history thumbnails are found, decoded, keyed and cached. The tests write real PNG
 * files into a fixture's folder, run the asynchronous loader to its end with load(), then look
 * into historyThumbnailCache() to see what was kept. That cache is shared by the whole process, so
 * the tests that use it clear it first.
 */
#include "HistoryTestSupport.h"

#include "history/HistoryThumbnailLoader.h"

#include <QImage>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {
// Runs the coroutine from plain test code: the call starts it, and qWaitFor keeps the event loop
// turning until the result is stored. The lambda is kept in a variable because the coroutine
// reaches its captures through it after resuming. A null image means a failed load or a timeout,
// and the timeout also fails the test.
QImage load(const CaptureSession& session, double maxPixelSize) {
    std::optional<QImage> result;
    auto task = [&]() -> QCoro::Task<> { result = co_await loadHistoryThumbnail(session, maxPixelSize); };
    task();
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    return result.value_or(QImage());
}

void writeImage(const QString& path, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(path, "PNG");
}
} // namespace

TEST(HistoryThumbnails, CacheKeyTable) {
    CaptureSession s;
    s.id = "ABC";
    s.createdAt = QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC);
    // The key joins the id, the creation time in seconds and the size. A whole second keeps its .0
    // and 250 ms becomes .25, while the size loses its fraction, so 200.2 and 200.8 share one
    // entry.
    EXPECT_EQ(historyThumbnailCacheKey(s, 640), "ABC-1767225600.0-640");
    EXPECT_EQ(historyThumbnailCacheKey(s, 200.2), "ABC-1767225600.0-200");
    EXPECT_EQ(historyThumbnailCacheKey(s, 200.8), "ABC-1767225600.0-200");
    s.createdAt = QDateTime::fromMSecsSinceEpoch(1767225600250, Qt::UTC);
    EXPECT_EQ(historyThumbnailCacheKey(s, 64), "ABC-1767225600.25-64");
}

TEST(HistoryThumbnails, FallsBackToTheExportedFileAndCachesOnlyImages) {
    HistoryFixture f;
    historyThumbnailCache().clear();
    // No file is written at imagePath, so the lookup has to move on to exportedPath.
    CaptureSession s = f.session(QDateTime::currentDateTimeUtc(), "t", false);
    s.exportedPath = f.dir.filePath("exported.png");
    writeImage(*s.exportedPath, QSize(800, 400));
    EXPECT_EQ(historyImagePath(s), s.exportedPath);

    // Decoding rounds the size up where the key cuts it: 200.2 becomes 201 wide, and half of that,
    // 100.5, comes out as 100.
    const QImage first = load(s, 200.2);
    EXPECT_EQ(first.size(), QSize(201, 100)) << "decoded at the rounded-up size";
    EXPECT_TRUE(historyThumbnailCache().contains(historyThumbnailCacheKey(s, 200.8)));
    EXPECT_EQ(load(s, 200.8).size(), QSize(201, 100)) << "same key, served from the cache";

    CaptureSession none = f.session(QDateTime::currentDateTimeUtc(), "t", false);
    EXPECT_FALSE(historyImagePath(none));
    EXPECT_TRUE(load(none, 100).isNull());
    EXPECT_FALSE(historyThumbnailCache().contains(historyThumbnailCacheKey(none, 100)));

    CaptureSession notAnImage = f.session(QDateTime::currentDateTimeUtc(), "t", true); // a few bytes of text
    EXPECT_TRUE(load(notAnImage, 100).isNull());
    EXPECT_FALSE(historyThumbnailCache().contains(historyThumbnailCacheKey(notAnImage, 100)));
    // Same session and size, so the same key: a cached failure would hide the picture now written
    // there.
    writeImage(notAnImage.imagePath, QSize(50, 50));
    EXPECT_EQ(load(notAnImage, 100).size(), QSize(50, 50)) << "a later request tries again; never enlarged";
}

TEST(HistoryThumbnails, CacheHoldsAtMost300) {
    historyThumbnailCache().clear();
    // One insert past the limit, so the 301st has to push an entry out.
    for (int i = 0; i < 301; ++i)
        historyThumbnailCache().insert(QString::number(i), new QImage(1, 1, QImage::Format_RGB32), 1);
    EXPECT_EQ(historyThumbnailCache().size(), 300);
}

// Large thumbnails count by their bytes: browsing a long history keeps at most the budget in memory,
// the most recent ones.
TEST(HistoryThumbnails, LargeThumbnailsStayWithinTheByteBudget) {
    HistoryFixture f;
    historyThumbnailCache().clear();
    QList<CaptureSession> sessions;
    // At 4 bytes a pixel a 640 x 400 image takes 1,024,000 bytes, so 45 of them come to about 46
    // MB. Their number stays far below 300, which leaves the byte budget as the limit under test.
    for (int i = 0; i < 45; ++i) {
        sessions << f.session(QDateTime::currentDateTimeUtc().addSecs(i), "t", false);
        writeImage(sessions.last().imagePath, QSize(640, 400));
        EXPECT_EQ(load(sessions.last(), 640).size(), QSize(640, 400));
    }
    qsizetype bytes = 0;
    for (const QString& key : historyThumbnailCache().keys())
        bytes += historyThumbnailCache().object(key)->sizeInBytes();
    EXPECT_LE(bytes, historyThumbnailCacheBudgetBytes);
    EXPECT_GE(bytes, historyThumbnailCacheBudgetBytes * 3 / 4) << "the budget is used, not a handful";
    EXPECT_TRUE(historyThumbnailCache().contains(historyThumbnailCacheKey(sessions.last(), 640)));
    EXPECT_FALSE(historyThumbnailCache().contains(historyThumbnailCacheKey(sessions.first(), 640)));
    historyThumbnailCache().clear();
}
