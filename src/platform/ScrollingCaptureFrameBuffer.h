#pragma once

#include "platform/ScrollingCaptureFrame.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

// The small queue between the grabbing thread and the session that matches frames. When the session
// falls behind, the queue keeps its oldest and its newest frame and thins out the ones between, always
// dropping the frame whose neighbours lie closest together: the frames handed out stay evenly spread
// over the time the session lagged, so no step between two of them grows much larger than the others
// (a step too large for the matcher to place loses the page). Memory stays bounded by a frame count
// and a byte budget.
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
    // Drops the frame between the oldest and the newest whose neighbours are closest in time.
    void thinLocked();

    const int capacity_;
    const std::optional<qint64> maximumBytes_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ScrollingCaptureFrame> frames_;
    std::optional<int> resolvedCapacity_;
    bool finished_ = false;
    std::optional<QString> error_;
};
