#include "platform/ScrollingCaptureFrameBuffer.h"

#include <gtest/gtest.h>
#include <thread>

namespace {
ScrollingCaptureFrame numbered(int n, QSize size = {4, 4}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(n, 0, 0));
    return ScrollingCaptureFrame::fromImage(image, n);
}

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

TEST(ScrollingCaptureFrameBufferTest, AConsumerThatFallsBehindKeepsTheOldestInOrderAndOnlyTheNewestSurplus) {
    ScrollingCaptureFrameBuffer buffer(6);
    for (int i = 1; i <= 10; ++i)
        buffer.push(numbered(i));
    buffer.finish();
    EXPECT_EQ(drain(buffer), (QList<qint64>{1, 2, 3, 4, 5, 6, 10}));
}

TEST(ScrollingCaptureFrameBufferTest, LargeFramesShrinkTheQueueToTheMemoryBudget) {
    ScrollingCaptureFrameBuffer buffer;
    buffer.push(numbered(1, {2500, 4000})); // 40,000,000 bytes: five fit in 192 MiB, one stays free
    EXPECT_EQ(buffer.resolvedCapacity(), 4);
    ScrollingCaptureFrameBuffer small;
    small.push(numbered(1, {800, 600}));
    EXPECT_EQ(small.resolvedCapacity(), 6);
}

TEST(ScrollingCaptureFrameBufferTest, AnErrorComesAfterTheQueuedFramesAndEndsTheStreamOnce) {
    ScrollingCaptureFrameBuffer buffer;
    buffer.push(numbered(1));
    buffer.push(numbered(2));
    buffer.finish(QStringLiteral("The selected display is no longer available."));
    buffer.finish(); // a later finish changes nothing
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
    bool ordered = true;
    while (true) {
        ScrollingCaptureFrameBuffer::Next next = buffer.next();
        if (next.isEnd())
            break;
        ordered = ordered && next.frame->presentationTimeMs > last;
        last = next.frame->presentationTimeMs;
        ++received;
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(last, count) << "the newest frame always arrives";
    EXPECT_GT(received, 0);
}
