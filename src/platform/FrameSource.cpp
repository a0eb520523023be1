#include "platform/FrameSource.h"

#include "platform/Clock.h"
#include "platform/ScreenGrabber.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {
// A round trip on the program's own X connection: every window change asked for before it (an
// overlay hidden, a panel shown) has reached the server before the first grab.
void syncApplicationConnection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = native ? native->connection() : nullptr;
    if (!connection)
        return;
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}
} // namespace

FrameSource::FrameSource(const QRect& nativeCrop, std::shared_ptr<ScrollingCaptureFrameBuffer> frames,
                         int framesPerSecond)
    : crop_(nativeCrop), frames_(std::move(frames)), intervalMs_(1000 / std::clamp(framesPerSecond, 1, 60)) {}

FrameSource::~FrameSource() {
    stop();
}

bool FrameSource::start() {
    if (thread_.joinable() || stopping_)
        return true;
    if (!ScreenGrabber::shared().isAvailable())
        return false;
    // The monotonic clock starts on first use; touching it here keeps that off the grabbing thread.
    (void)Clock::shared().monotonicMs();
    syncApplicationConnection();
    thread_ = std::thread([this] { run(); });
    return true;
}

void FrameSource::stop() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    frames_->finish();
}

void FrameSource::run() {
    using namespace std::chrono;
    auto due = steady_clock::now();
    while (!stopping_) {
        const qint64 stamp = Clock::shared().monotonicMs();
        if (std::optional<QImage> grab = ScreenGrabber::shared().grabRootRect(crop_)) {
            // The grab points into a pooled shared-memory segment; the frame owns a packed copy so
            // the segment goes back at once.
            frames_->push(ScrollingCaptureFrame::fromImage(grab->copy(), stamp));
        }
        due += milliseconds(intervalMs_);
        const auto now = steady_clock::now();
        if (due < now)
            due = now;
        // Short slices so that stop() never waits long.
        while (!stopping_ && steady_clock::now() < due)
            std::this_thread::sleep_for(std::min<steady_clock::duration>(due - steady_clock::now(), milliseconds(5)));
    }
}
