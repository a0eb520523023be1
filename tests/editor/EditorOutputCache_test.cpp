/*
 * Checks that a rendered picture and its encoded bytes are reused until the document or the output
 * options change. Most tests go through a fixture that puts a counting renderer and a fake encoder
 * into the cache: they edit the document directly, ask the cache again and compare the counters.
 * Nobody tells the cache about an edit, so it has to notice the new state by itself. Two tests
 * build a plain cache instead, one for a picture that can't be rendered and one for the real
 * encoder.
 */
#include "EditorTestSupport.h"
#include "editor/ScreenshotEditorOutputCache.h"

#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using namespace EditorTest;

namespace {

// A cache whose renders and encodings are counted; the encoder can be told to fail.
struct CountingCache {
    // Declared before the cache, which is built on it: members are destroyed in reverse order, so
    // the document outlives the cache.
    std::unique_ptr<ScreenshotEditorDocument> doc;
    std::unique_ptr<ScreenshotEditorOutputCache> cache;
    int renders = 0;
    // Atomic, like the flags below, because the asynchronous test runs the encoder on another
    // thread while the test thread reads and sets them.
    std::atomic<int> encodes = 0;
    std::atomic<bool> failEncoding = false;
    std::atomic<bool> holdEncoding = false; // the encoder waits while it is set
    std::atomic<QThread*> encoderThread = nullptr;

    explicit CountingCache(const QList<AnnotationItem>& items = {}) {
        doc = document(solidImage(160, 100, Qt::white), 1, items);
        cache = std::make_unique<ScreenshotEditorOutputCache>(*doc);
        cache->setRenderer([this] {
            ++renders;
            return doc->renderOutputImage();
        });
        cache->setEncoder([this](const QImage& image, const ScreenshotOutputOptions& options, double) {
            // Whoever sets this flag must clear it from another thread, or the encoding never
            // ends. A synchronous encodedData call made while it is set would wait forever.
            while (holdEncoding)
                QThread::msleep(1);
            // Counted before the failure check, so a failed attempt counts too.
            ++encodes;
            encoderThread = QThread::currentThread();
            if (failEncoding)
                return std::optional<QByteArray>();
            // The fake bytes join the format's name and the image's cache key, so equal bytes mean
            // the same format of the same rendered image.
            return std::optional<QByteArray>(rawValue(options.format).toUtf8() + QByteArray::number(image.cacheKey()));
        });
    }
};

const ScreenshotOutputOptions kPng{ScreenshotOutputFormat::png, ScreenshotCompression::none};
const ScreenshotOutputOptions kJpeg{ScreenshotOutputFormat::jpeg, ScreenshotCompression::medium};

} // namespace

TEST(EditorOutputCache, SameOptionsTwiceEncodeOnce) {
    CountingCache c;
    const auto first = c.cache->encodedData(kPng);
    const auto second = c.cache->encodedData(kPng);
    ASSERT_TRUE(first && second && first->data && second->data);
    EXPECT_EQ(*first->data, *second->data);
    EXPECT_EQ(c.renders, 1);
    EXPECT_EQ(c.encodes, 1);
}

TEST(EditorOutputCache, SelectionAloneDoesNotRenderButMovingDoes) {
    const AnnotationItem item = AnnotationItem::rect(QRectF(10, 10, 40, 30), Qt::red, 4);
    CountingCache c({item});
    c.cache->encodedData(kPng);
    // The selection lives in the canvas beside the items but does not show in the output, so the
    // cached bytes must still serve.
    c.doc->canvas.selectedItemId = item.id;
    c.cache->encodedData(kPng);
    EXPECT_EQ(c.renders, 1);
    EXPECT_EQ(c.encodes, 1);

    c.doc->canvas.replaceItem(item.offsetBy(5, 0));
    c.cache->encodedData(kPng);
    EXPECT_EQ(c.renders, 2);
    EXPECT_EQ(c.encodes, 2);

    c.doc->presentation.watermark.isEnabled = true;
    c.cache->encodedData(kPng);
    // Switching the watermark on and moving it are two separate changes of the output, which takes
    // the counts from 2 to 4.
    c.doc->presentation.watermark.position = ScreenshotEditorAlignment::topLeft;
    c.cache->encodedData(kPng);
    EXPECT_EQ(c.renders, 4);
    EXPECT_EQ(c.encodes, 4);
}

TEST(EditorOutputCache, LateBytesForAnOlderStateAreDropped) {
    CountingCache c;
    // The rendered entry stands for the document's state at that moment. It is handed back with
    // the bytes, which lets the cache tell that padding has changed since.
    const auto stale = c.cache->renderedImage();
    ASSERT_TRUE(stale);
    c.doc->presentation.padding = 12;
    const auto current = c.cache->renderedImage();
    ASSERT_TRUE(current);
    c.cache->storeEncodedData("late", *stale, kPng);
    EXPECT_FALSE(c.cache->encoded());

    c.cache->storeEncodedData("fresh", *current, kPng);
    const auto out = c.cache->encodedData(kPng);
    ASSERT_TRUE(out && out->data);
    EXPECT_EQ(*out->data, QByteArray("fresh"));
    // Zero encodings shows that the stored bytes were the answer.
    EXPECT_EQ(c.encodes, 0);
}

// A failure is not remembered, but the picture is: the second call encodes again from the same
// render. The result itself has a value even on failure; its data is what is missing.
TEST(EditorOutputCache, FailedEncodingIsTriedAgain) {
    CountingCache c;
    c.failEncoding = true;
    const auto failed = c.cache->encodedData(kPng);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->data);
    EXPECT_FALSE(failed->entry.image.isNull());
    c.failEncoding = false;
    const auto retried = c.cache->encodedData(kPng);
    ASSERT_TRUE(retried && retried->data);
    EXPECT_EQ(c.encodes, 2);
    EXPECT_EQ(c.renders, 1);
}

// The JPEG pushes out the first PNG, so the third call encodes once more. One render serves all
// three, since the options do not affect the picture.
TEST(EditorOutputCache, OnlyTheLastEncodingIsHeld) {
    CountingCache c;
    c.cache->encodedData(kPng);
    c.cache->encodedData(kJpeg);
    c.cache->encodedData(kPng);
    EXPECT_EQ(c.encodes, 3);
    EXPECT_EQ(c.renders, 1);
}

// Here the result has no value at all, unlike a failed encoding, because there is no picture to go
// with it.
TEST(EditorOutputCache, NothingRenderedMeansNothingToEncode) {
    CountingCache c;
    c.doc = document(solidImage(100, 30000, Qt::white));
    c.doc->presentation.aspectRatio = ScreenshotEditorAspectRatio::widescreen;
    ScreenshotEditorOutputCache huge(*c.doc);
    EXPECT_FALSE(huge.renderedImage());
    EXPECT_FALSE(huge.encodedData(kPng));
}

TEST(EditorOutputCache, AsyncEncodingRunsOnThePoolAndIsReused) {
    CountingCache c;
    auto future = c.cache->encodedDataAsync(kJpeg);
    // Waiting this way keeps the event loop running, so work posted back to this thread can still
    // be done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
    const auto out = future.result();
    ASSERT_TRUE(out && out->data);
    EXPECT_NE(c.encoderThread.load(), QThread::currentThread());
    // Stored through the key check: copy and save right after reuse the bytes.
    const auto again = c.cache->encodedData(kJpeg);
    ASSERT_TRUE(again && again->data);
    EXPECT_EQ(*again->data, *out->data);
    EXPECT_EQ(c.encodes, 1);

    // An edit while the encoder runs: the late bytes are not kept.
    c.failEncoding = false;
    c.holdEncoding = true; // the bytes arrive only after the edit, whatever the load of the machine
    auto late = c.cache->encodedDataAsync(kPng);
    c.doc->presentation.padding = 20;
    // The order matters: the encoding starts on the old state, the edit follows, the cache takes
    // up the new state, and then the encoder may finish.
    c.cache->renderedImage();
    c.holdEncoding = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return late.isFinished(); }, 30000));
    // The JPEG from before may still be held; it is the late PNG that must not be.
    EXPECT_FALSE(c.cache->encoded() && c.cache->encoded()->options == kPng);
}

TEST(EditorOutputCache, RealEncoderGivesAPng) {
    const auto doc = document(solidImage(64, 40, Qt::white));
    ScreenshotEditorOutputCache cache(*doc);
    const auto out = cache.encodedData(kPng);
    ASSERT_TRUE(out && out->data);
    EXPECT_TRUE(out->data->startsWith("\x89PNG"));
}
