#pragma once

#include "platform/ScrollingCaptureFrameBuffer.h"

#include <QRect>
#include <atomic>
#include <memory>
#include <thread>

// Periodic grabs of one root-window rectangle for scrolling capture. A thread of its own reads only
// the crop through shared memory at a steady rate and pushes each frame, stamped on the program's
// monotonic clock, into the frame buffer. Root grabs contain every window over the area, ours
// included, so whoever shows windows during a capture keeps them outside the crop.
class FrameSource {
public:
    static constexpr int defaultRate = 30;

    FrameSource(const QRect& nativeCrop, std::shared_ptr<ScrollingCaptureFrameBuffer> frames,
                int framesPerSecond = defaultRate);
    ~FrameSource();
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // Starts the grabbing thread; false when no X display can be reached. A second call does nothing.
    bool start();
    // Stops the thread, waits for it, and ends the frame buffer without an error. Safe to call twice.
    void stop();

    const QRect& crop() const { return crop_; }
    const std::shared_ptr<ScrollingCaptureFrameBuffer>& frames() const { return frames_; }

private:
    void run();

    const QRect crop_;
    const std::shared_ptr<ScrollingCaptureFrameBuffer> frames_;
    const int intervalMs_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
