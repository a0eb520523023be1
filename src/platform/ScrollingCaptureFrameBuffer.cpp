/*
 * A mutex-guarded queue passes frames from push to next, which sleeps on a condition variable
 * until there is something to return. The byte size of the first frame pushed settles how many are
 * held from then on. After finish, further pushes are discarded, while next drains what is queued
 * before it reports the end.
 */
#include "platform/ScrollingCaptureFrameBuffer.h"

#include <algorithm>
#include <limits>

ScrollingCaptureFrameBuffer::ScrollingCaptureFrameBuffer(int capacity, std::optional<qint64> maximumBytes)
    : capacity_(std::max(2, capacity)),
      maximumBytes_(maximumBytes ? std::optional<qint64>(std::max<qint64>(1, *maximumBytes)) : std::nullopt) {}

void ScrollingCaptureFrameBuffer::push(ScrollingCaptureFrame frame) {
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;
        if (!resolvedCapacity_) {
            int resolved = capacity_;
            if (maximumBytes_) {
                // The budget is counted in frames of the first one's size, less one for the extra
                // frame held below. At 3840 × 2160 a frame of 33,177,600 bytes fits 6 times into
                // 192 MiB, so room is 5 and thinning leaves at most 6.
                const qint64 fit = *maximumBytes_ / std::max<qint64>(1, frame.byteCount());
                const qint64 room = fit < 3 ? 1 : fit - 1;
                resolved = int(std::max<qint64>(1, std::min<qint64>(capacity_, room)));
            }
            resolvedCapacity_ = resolved;
        }
        frames_.push_back(std::move(frame));
        // One frame more than the capacity is held, as the newest one arrives.
        while (qsizetype(frames_.size()) > *resolvedCapacity_ + 1)
            thinLocked();
    }
    ready_.notify_one();
}

void ScrollingCaptureFrameBuffer::thinLocked() {
    // At least three frames are held here: the capacity is one or more.
    size_t drop = 1;
    qint64 closest = std::numeric_limits<qint64>::max();
    for (size_t i = 1; i + 1 < frames_.size(); ++i) {
        // With stamps 0, 100, 130, 200 the gaps are 130 and 100, so the frame at 130 goes; on a
        // tie the older one goes.
        const qint64 gap = frames_[i + 1].presentationTimeMs - frames_[i - 1].presentationTimeMs;
        if (gap < closest) {
            closest = gap;
            drop = i;
        }
    }
    frames_.erase(frames_.begin() + qsizetype(drop));
}

void ScrollingCaptureFrameBuffer::finish(std::optional<QString> error) {
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;
        finished_ = true;
        error_ = std::move(error);
    }
    ready_.notify_all();
}

ScrollingCaptureFrameBuffer::Next ScrollingCaptureFrameBuffer::next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !frames_.empty() || finished_; });
    if (!frames_.empty()) {
        ScrollingCaptureFrame first = std::move(frames_.front());
        frames_.pop_front();
        return Next{std::move(first), std::nullopt};
    }
    // The error is copied, not moved, so repeated calls after the end give the same answer.
    return Next{std::nullopt, error_};
}

bool ScrollingCaptureFrameBuffer::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

std::optional<int> ScrollingCaptureFrameBuffer::resolvedCapacity() const {
    std::lock_guard lock(mutex_);
    return resolvedCapacity_;
}
