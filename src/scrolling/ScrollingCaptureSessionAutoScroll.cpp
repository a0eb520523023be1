// Automatic mode of the scrolling-capture session: wheel steps into the selected area, each followed
// by a wait for the content to move, and the end of the page found from steps that bring nothing new.
#include "scrolling/ScrollingCaptureSessionController.h"

#include "platform/Clock.h"
#include "platform/InputSynth.h"
#include "scrolling/ScrollingCapturePanelViews.h"

#include <QCoreApplication>
#include <cmath>

namespace {
constexpr qint64 pollIntervalMs = 50;
// How long after a step the content has to move (sixteen polls).
constexpr qint64 stepWaitMs = 16 * pollIntervalMs;
constexpr qint64 silentStreamWaitMs = 10 * stepWaitMs;
constexpr qint64 settleMs = 180;
constexpr qint64 warpHoldMs = 20;
constexpr int linesPerWheelClick = 3;

std::optional<ScrollingCaptureSessionController::AutoScrollInput>& inputOverride() {
    static std::optional<ScrollingCaptureSessionController::AutoScrollInput> input;
    return input;
}
} // namespace

void ScrollingCaptureSessionController::setAutoScrollInputForTesting(std::optional<AutoScrollInput> input) {
    inputOverride() = std::move(input);
}

const ScrollingCaptureSessionController::AutoScrollInput& ScrollingCaptureSessionController::autoScrollInput() {
    if (inputOverride())
        return *inputOverride();
    static const AutoScrollInput real{
        [] { return InputSynth::pointerPosition(); },
        [](const QPoint& p) { return InputSynth::warpPointer(p); },
        [](int clicks) { return InputSynth::postWheelClicks(clicks, true); },
        [] { return InputSynth::isTrusted(); },
    };
    return real;
}

int ScrollingCaptureSessionController::stepLines(double selectionHeight) {
    const double ratio = selectionHeight / 180.0;
    if (ratio < 2)
        return 2;
    return int(std::min<long>(std::lround(ratio), 6));
}

QRect ScrollingCaptureSessionController::inRootPixels(const QRect& points) const {
    const double dpr = screen_ ? std::max(1.0, screen_->devicePixelRatio()) : 1.0;
    const QPoint origin = screen_ ? screen_->geometry().topLeft() : QPoint();
    return QRect(origin + QPoint(int(std::lround((points.x() - origin.x()) * dpr)),
                                 int(std::lround((points.y() - origin.y()) * dpr))),
                 QSize(int(std::lround(points.width() * dpr)), int(std::lround(points.height() * dpr))));
}

bool ScrollingCaptureSessionController::prepareAutomaticMode() {
    const AutoScrollInput& input = autoScrollInput();
    if (!input.isAvailable || !input.isAvailable()) {
        setState(State::error, QCoreApplication::translate("ScrollingCaptureSessionController",
                                                           "Automatic scrolling needs an X11 session with the "
                                                           "XTEST extension."));
        return false;
    }
    // Where the wheel steps go, in root pixels: the grabbed area and its centre.
    const QRect root = inRootPixels(placement_.crop);
    automaticScrollRect_ = root;
    automaticScrollLocation_ = root.center();
    return true;
}

void ScrollingCaptureSessionController::startAutoScrolling() {
    automaticTask_.start([this](CancellationToken token) { return autoScrollLoop(token); });
}

void ScrollingCaptureSessionController::pause() {
    if (!isAutomatic() || finishRequested_ || state_ != State::capturing)
        return;
    automaticTask_.cancel();
    setState(State::paused);
}

void ScrollingCaptureSessionController::continueCapture() {
    if (!isAutomatic() || finishRequested_ || state_ != State::paused || !automaticScrollLocation_)
        return;
    consecutiveMisses_ = 0;
    unmatchedFrameCount_ = 0;
    setState(State::capturing);
    startAutoScrolling();
}

void ScrollingCaptureSessionController::retry() {
    if (finishRequested_ || state_ != State::failed)
        return;
    consecutiveMisses_ = 0;
    unmatchedFrameCount_ = 0;
    seamFailures_ = 0;
    unsettledSinceMs_ = -1;
    setState(State::capturing);
    if (isAutomatic())
        startAutoScrolling();
}

QCoro::Task<> ScrollingCaptureSessionController::autoScrollLoop(CancellationToken token) {
    QPointer<ScrollingCaptureSessionController> self(this);
    const AutoScrollInput& input = autoScrollInput();
    Clock& clock = Clock::shared();
    while (true) {
        if (token.isCancelled() || !self || state_ != State::capturing)
            co_return;
        if (!automaticScrollRect_ || !automaticScrollLocation_ || !input.wheel)
            co_return;
        const int clicks = (stepLines(selectionRect_.height()) + linesPerWheelClick - 1) / linesPerWheelClick;
        const QPoint target = *automaticScrollLocation_;
        const std::optional<QPoint> pointer = input.pointer ? input.pointer() : std::nullopt;
        const bool inside = pointer && automaticScrollRect_->adjusted(4, 4, -4, -4).contains(*pointer);
        // A pointer resting on the rail is on its way to Stop or Finish: a step would take it into the
        // area for a moment, and a press in that moment would go to the page instead of the button. The
        // page waits until the pointer leaves the rail.
        if (pointer && !inside && railView_ && railView_->isVisible() &&
            inRootPixels(railView_->frameGeometry()).contains(*pointer)) {
            const qint64 interval = pollIntervalMs;
            const bool slept = co_await clock.sleep(interval, token);
            if (!slept || !self)
                co_return;
            continue;
        }
        // X delivers wheel events to the window under the pointer: a pointer elsewhere is brought in
        // for the step and put back afterwards.
        bool warped = false;
        if (!inside && pointer && input.warp) {
            warped = input.warp(target);
            if (warped)
                pointerToRestore_ = *pointer;
        }
        const bool posted = input.wheel(clicks);
        const qint64 stepTime = clock.monotonicMs();
        if (warped) {
            const qint64 hold = warpHoldMs;
            co_await clock.sleep(hold, token);
            // Put back unless the user moved it meanwhile: then it stays where they took it.
            const std::optional<QPoint> now = input.pointer ? input.pointer() : std::nullopt;
            if (!now || *now == target)
                input.warp(*pointer);
            if (self)
                pointerToRestore_.reset();
        }
        if (!posted || !self || token.isCancelled())
            co_return;

        bool moved = false;
        bool judged = false;
        while (!moved && !judged) {
            const qint64 interval = pollIntervalMs;
            const bool slept = co_await clock.sleep(interval, token);
            if (!slept || !self || token.isCancelled() || state_ != State::capturing)
                co_return;
            // Progress is any newer frame that showed the content further down, committed or still
            // held back as too small a move.
            // Stamps are whole milliseconds taken as a grab begins: one from the very millisecond of
            // the step may still show the content from before it.
            moved = progressTimeMs_ >= 0 && progressTimeMs_ > stepTime;
            // A step without progress is a miss only once a grab taken the whole wait after it has been
            // looked at: on a busy machine the grabs and the matching lag behind the screen, and what
            // has not been seen yet says nothing about the page. A stream that brings nothing for much
            // longer is judged all the same.
            judged =
                handledFrameTimeMs_ >= stepTime + stepWaitMs || clock.monotonicMs() - stepTime >= silentStreamWaitMs;
        }
        if (moved) {
            consecutiveMisses_ = 0;
            const qint64 settle = settleMs;
            const bool settled = co_await clock.sleep(settle, token);
            if (!settled || !self)
                co_return;
            continue;
        }
        handleMissedStep();
        if (!self || token.isCancelled())
            co_return;
    }
}

void ScrollingCaptureSessionController::handleMissedStep() {
    ++consecutiveMisses_;
    if (consecutiveMisses_ < 3)
        return;
    if (unmatchedFrameCount_ < 3) {
        // Nothing new in three steps and nothing that failed to align: the end of the page.
        requestFinish();
        return;
    }
    automaticTask_.cancel();
    setState(State::failed, QCoreApplication::translate("ScrollingCaptureSessionController",
                                                        "Glintframe could not align the scrolling content."));
}
