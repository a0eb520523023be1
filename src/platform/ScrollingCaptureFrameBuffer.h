#pragma once

#include "platform/ScrollingCaptureFrame.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

// The small queue between the grabbing thread and the session that matches frames. When the session
// falls behind, the queued frames stay in order and only the newest surplus frame survives, in one
// overflow slot, so memory stays bounded by a frame count and a byte budget.
class ScrollingCaptureFrameBuffer {
public:
    // What next() hands out: a frame; or, once the stream has ended and the queue is empty, nothing
    // (a normal end) or the error that ended it.
    struct Next {
        std::optional<ScrollingCaptureFrame> frame;
        std::optional<QString> error;
        bool isEnd() const { return !frame; }
    };

    static constexpr int defaultCapacity = 6;
    static constexpr qint64 defaultBudget = 192LL * 1024 * 1024;

    explicit ScrollingCaptureFrameBuffer(int capacity = defaultCapacity,
                                         std::optional<qint64> maximumBytes = defaultBudget);

    void push(ScrollingCaptureFrame frame);
    // Ends the stream once; later calls do nothing. Queued frames stay available.
    void finish(std::optional<QString> error = std::nullopt);
    // Blocks until a frame is there or the stream has ended. One consumer at a time.
    Next next();

    bool isFinished() const;
    // The capacity fixed by the first push (nothing before it).
    std::optional<int> resolvedCapacity() const;

private:
    std::optional<ScrollingCaptureFrame> takeLocked();

    const int capacity_;
    const std::optional<qint64> maximumBytes_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ScrollingCaptureFrame> frames_;
    std::optional<ScrollingCaptureFrame> overflow_;
    std::optional<int> resolvedCapacity_;
    bool finished_ = false;
    std::optional<QString> error_;
};
