/*
 * Checks a queue that hands numbered frames from a producer to a consumer: which frames remain
 * when the consumer lags, how frame size limits the queue, and how the stream ends. Each frame
 * carries its number as its presentation time, so the times read back show what was kept and in
 * what order. Frames go in with push(), finish() closes the stream, and next() is called until it
 * answers an end. The last test runs both sides at once and checks only what holds under any
 * timing.
 */
#include "platform/ScrollingCaptureFrameBuffer.h"

#include <gtest/gtest.h>
#include <thread>

namespace {
ScrollingCaptureFrame numbered(int n, QSize size = {4, 4}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(n, 0, 0));
    return ScrollingCaptureFrame::fromImage(image, n);
}

// Call it after finish(): the loop leaves only at the end of the stream.
QList<qint64> drain(ScrollingCaptureFrameBuffer& buffer) {
    QList<qint64> order;
    while (true) {
        ScrollingCaptureFrameBuffer::Next next = buffer.next();
        if (next.isEnd())
            break;
        order.append(next.frame->presentationTimeMs);
    }
    return order;
}
} // namespace

// A session that lags behind the screen gets frames spread over the time it lagged: a step between
// two of them that grew far beyond the others would take the page out of the matcher's reach.
TEST(ScrollingCaptureFrameBufferTest, AConsumerThatFallsBehindGetsFramesSpreadEvenlyFromTheOldestToTheNewest) {
    struct Case {
        int capacity;
        int pushed;
        QList<qint64> handedOut;
    };
    // Nothing is read until all is pushed, so the result depends on the two numbers alone. A
    // lagging queue hands out one frame more than its capacity: 7 for 6, 5 for 4, with the first
    // and the newest among them.
    for (const Case& c : {Case{6, 7, {1, 2, 3, 4, 5, 6, 7}}, Case{6, 10, {1, 3, 5, 7, 8, 9, 10}},
                          Case{6, 30, {1, 5, 9, 14, 21, 27, 30}}, Case{4, 20, {1, 5, 10, 14, 20}}}) {
        ScrollingCaptureFrameBuffer buffer(c.capacity);
        for (int i = 1; i <= c.pushed; ++i)
            buffer.push(numbered(i));
        buffer.finish();
        const QList<qint64> order = drain(buffer);
        EXPECT_EQ(order, c.handedOut) << c.capacity << "/" << c.pushed;
        qint64 largestStep = 0;
        for (qsizetype i = 1; i < order.size(); ++i)
            largestStep = std::max(largestStep, order[i] - order[i - 1]);
        // The product is taken before the integer division: for 6 and 30 the bound is 2 * 34 / 6 =
        // 11, and the largest step there is 7 (14 to 21).
        EXPECT_LE(largestStep, 2 * (c.pushed - 1 + c.capacity - 1) / c.capacity)
            << "no step far beyond an even share of the lag: " << c.capacity << "/" << c.pushed;
    }
}

TEST(ScrollingCaptureFrameBufferTest, LargeFramesShrinkTheQueueToTheMemoryBudget) {
    ScrollingCaptureFrameBuffer buffer;
    buffer.push(numbered(1, {2500, 4000})); // 40,000,000 bytes: five fit in 192 MiB, one stays free
    EXPECT_EQ(buffer.resolvedCapacity(), 4);
    ScrollingCaptureFrameBuffer small;
    // 1,920,000 bytes: about a hundred would fit in the budget, so the count limit of 6 decides.
    small.push(numbered(1, {800, 600}));
    EXPECT_EQ(small.resolvedCapacity(), 6);
}

TEST(ScrollingCaptureFrameBufferTest, AnErrorComesAfterTheQueuedFramesAndEndsTheStreamOnce) {
    ScrollingCaptureFrameBuffer buffer;
    buffer.push(numbered(1));
    buffer.push(numbered(2));
    buffer.finish(QStringLiteral("The selected display is no longer available."));
    buffer.finish(); // a later finish changes nothing
    // Pushed after the end, so it must not appear: the third next() below answers the end, not
    // frame 3.
    buffer.push(numbered(3));
    EXPECT_EQ(buffer.next().frame->presentationTimeMs, 1);
    EXPECT_EQ(buffer.next().frame->presentationTimeMs, 2);
    const ScrollingCaptureFrameBuffer::Next end = buffer.next();
    EXPECT_TRUE(end.isEnd());
    EXPECT_EQ(end.error, QStringLiteral("The selected display is no longer available."));
}

TEST(ScrollingCaptureFrameBufferTest, AProducerThreadAndAConsumerThreadNeverLoseOrderOrHang) {
    ScrollingCaptureFrameBuffer buffer(3);
    constexpr int count = 20000;
    std::thread producer([&] {
        for (int i = 1; i <= count; ++i)
            buffer.push(ScrollingCaptureFrame::fromImage(QImage(2, 2, QImage::Format_RGB32), i));
        buffer.finish();
    });
    qint64 last = 0;
    int received = 0;
    // Gathered in a flag and checked after join(): a fatal assertion inside the loop would return
    // with the thread still joinable, which terminates the program.
    bool ordered = true;
    while (true) {
        ScrollingCaptureFrameBuffer::Next next = buffer.next();
        if (next.isEnd())
            break;
        // Strictly greater, so a repeated frame fails too; gaps are allowed, as a slow consumer
        // may miss frames.
        ordered = ordered && next.frame->presentationTimeMs > last;
        last = next.frame->presentationTimeMs;
        ++received;
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(last, count) << "the newest frame always arrives";
    EXPECT_GT(received, 0);
}
