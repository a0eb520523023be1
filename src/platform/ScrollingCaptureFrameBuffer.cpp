#include "platform/ScrollingCaptureFrameBuffer.h"

#include <algorithm>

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
                const qint64 fit = *maximumBytes_ / std::max<qint64>(1, frame.byteCount());
                const qint64 room = fit < 3 ? 1 : fit - 1;
                resolved = int(std::max<qint64>(1, std::min<qint64>(capacity_, room)));
            }
            resolvedCapacity_ = resolved;
        }
        if (qsizetype(frames_.size()) >= *resolvedCapacity_ || overflow_)
            overflow_ = std::move(frame);
        else
            frames_.push_back(std::move(frame));
    }
    ready_.notify_one();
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

std::optional<ScrollingCaptureFrame> ScrollingCaptureFrameBuffer::takeLocked() {
    if (!frames_.empty()) {
        ScrollingCaptureFrame first = std::move(frames_.front());
        frames_.pop_front();
        // The surplus frame moves up as soon as the queue has room again, so order is kept.
        if (overflow_ && qsizetype(frames_.size()) < resolvedCapacity_.value_or(capacity_)) {
            frames_.push_back(std::move(*overflow_));
            overflow_.reset();
        }
        return first;
    }
    if (overflow_) {
        std::optional<ScrollingCaptureFrame> last = std::move(overflow_);
        overflow_.reset();
        return last;
    }
    return std::nullopt;
}

ScrollingCaptureFrameBuffer::Next ScrollingCaptureFrameBuffer::next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !frames_.empty() || overflow_ || finished_; });
    if (std::optional<ScrollingCaptureFrame> frame = takeLocked())
        return Next{std::move(frame), std::nullopt};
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
