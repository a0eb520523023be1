#pragma once

#include "capture/engine/ScrollingCaptureStartMode.h"
#include "platform/ScrollingCaptureFrame.h"
#include "platform/ScrollingCaptureFrameBuffer.h"
#include "platform/TaskHandle.h"
#include "scrolling/ScrollingCaptureAccumulator.h"
#include "scrolling/ScrollingCaptureMatcher.h"
#include "scrolling/ScrollingCapturePanelLayout.h"
#include "scrolling/ScrollingCapturePanelViews.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class ScrollingCaptureSource;

// One scrolling capture over an area of a screen. It grabs the area continuously, compares each
// frame with the last accepted one, appends the rows that scrolled into view, scrolls by itself in
// automatic mode, and shows a live preview, a control rail and a ring around the area. It ends
// either without an image (onClose) or with the stitched image: then it plays the capture sound,
// closes (onClose) and hands the image and its scale on (onOpenEditor). Main thread only; every
// background step works on copies and is checked against the session's state when it returns.
class ScrollingCaptureSessionController : public QObject {
    Q_OBJECT
public:
    enum class State { preparing, capturing, paused, finishing, failed, error };
    using OpenEditorHandler = std::function<void(const QImage& image, double scale)>;

    // How automatic mode moves the content: the pointer (root pixels), a pointer warp and wheel
    // clicks towards the end of the content. The real one is XTest; tests put a fake in.
    struct AutoScrollInput {
        std::function<std::optional<QPoint>()> pointer;
        std::function<bool(const QPoint&)> warp;
        std::function<bool(int clicks)> wheel;
        std::function<bool()> isAvailable;
    };
    static void setAutoScrollInputForTesting(std::optional<AutoScrollInput> input);

    ScrollingCaptureSessionController(QScreen* screen, const QRectF& selectionRect, ScrollingCaptureStartMode startMode,
                                      std::function<void()> onClose, OpenEditorHandler onOpenEditor,
                                      QObject* parent = nullptr);
    ~ScrollingCaptureSessionController() override;

    void start();
    // Idempotent: onClose runs once.
    void close();
    // Hands a finished image on: the capture sound, close (onClose), then onOpenEditor. Nothing once
    // the session is closed.
    void finish(const QImage& image, double scale);

    // The rail's actions.
    void done();
    void cancel() { close(); }
    void pause();
    void continueCapture();
    void retry();
    // Offered after an error while rows were captured: finishes with what is there.
    void openWhatWasCaptured();

    State state() const { return state_; }
    QString message() const { return message_; }
    bool isClosed() const { return isClosed_; }
    QScreen* screen() const { return screen_; }
    QRectF selectionRect() const { return selectionRect_; }
    ScrollingCaptureStartMode startMode() const { return startMode_; }
    bool isAutomatic() const { return startMode_ == ScrollingCaptureStartMode::automatic; }

    // What the user and the tests can see.
    int capturedHeight() const { return accumulator_ ? accumulator_->totalHeight() : 0; }
    qsizetype segmentCount() const { return accumulator_ ? accumulator_->segmentCount() : 0; }
    std::optional<int> pendingOffset() const;
    int unmatchedFrameCount() const { return unmatchedFrameCount_; }
    // Frames taken from the stream and fully dealt with (matched, held, committed or dropped).
    int handledFrameCount() const { return std::max(0, frameRequests_ - 1); }
    int consecutiveMisses() const { return consecutiveMisses_; }
    const ScrollingCapturePanelPlacement& placement() const { return placement_; }
    ScrollingCaptureRailView* railView() const { return railView_.data(); }
    ScrollingCapturePreviewView* previewView() const { return previewView_.data(); }
    ScrollingCaptureBorderView* borderView() const { return borderView_.data(); }

    // Lines per automatic step for a selection height in points: 2 to 6.
    static int stepLines(double selectionHeight);
    // Rows a downward move must reach before it is committed.
    static int commitThreshold(int frameHeight);
    static bool isFull(const ScrollingCaptureAccumulator& accumulator);
    // How long the area may keep changing without moving before the capture gives up on it.
    static constexpr qint64 unsettledLimitMs = 2000;
    // A finish takes every frame grabbed before it was asked for, then frames grabbed up to this long
    // after it while the last picture is still being painted.
    static constexpr int finishSettleMs = 600;
    // How long a finish waits for a stream that brings no frames at all.
    static constexpr int finishStreamWaitMs = 1500;

private:
    // A prepared frame is shared, never copied: its buffers run to half a megabyte, and the UI thread
    // hands it from step to step several times a frame.
    using Prepared = std::shared_ptr<const ScrollingCaptureMatcher::PreparedFrame>;

    // frames
    void launchStartup();
    void requestNextFrame();
    void handleNext(ScrollingCaptureFrameBuffer::Next next);
    void processFrame(const ScrollingCaptureFrame& frame);
    void acceptFirstFrame(const ScrollingCaptureFrame& frame, const Prepared& prepared);
    void matchFrame(const ScrollingCaptureFrame& frame, const Prepared& prepared, bool secondAttempt);
    void handleResult(const ScrollingCaptureFrame& frame, const Prepared& prepared,
                      const ScrollingCaptureMatchResult& result, bool secondAttempt);
    void commitPending(std::function<void(bool)> done);
    // Keeps the pending frame as an earlier move when `movement` takes the content further.
    void holdPendingAsEarlierMove(const ScrollingCaptureMovement& movement);
    // Makes the newest earlier move the pending frame; false when none is left.
    bool fallBackToEarlierMove();
    void dropPending();
    bool takeBackLastStrip();
    void commitFailed();
    void seamFailed();
    void pendingSettled();
    bool takesFrames() const;
    void countUnmatchedFrame();
    void stopWhenFinishIsComplete();
    void noteUnsettledFrame(const ScrollingCaptureFrame& frame);
    // A full picture takes no more frames; otherwise the frames grabbed until now still go in.
    void requestFinish(bool takeFramesGrabbedSoFar = true);
    void completeFinish();
    void renderAndOpen();
    void endWithError(const QString& message);

    // auto-scroll
    static const AutoScrollInput& autoScrollInput();
    bool prepareAutomaticMode();
    void startAutoScrolling();
    QCoro::Task<> autoScrollLoop(CancellationToken token);
    void handleMissedStep();
    // A rectangle of the screen's points in the X root window's pixels, where the pointer is read.
    QRect inRootPixels(const QRect& points) const;

    // panels
    void createPanels();
    void showPanels();
    void hidePanels();
    void updateInterface();
    // The rail for what it shows now, and the preview beside it.
    void layoutPanels();
    void schedulePreviewRefresh();
    QCoro::Task<> refreshPreview(CancellationToken token);
    void setState(State state, const QString& message = {});

    QPointer<QScreen> screen_;
    QRectF selectionRect_;
    ScrollingCaptureStartMode startMode_;
    std::function<void()> onClose_;
    OpenEditorHandler onOpenEditor_;

    QPointer<ScrollingCapturePreviewView> previewView_;
    QPointer<ScrollingCaptureRailView> railView_;
    QPointer<ScrollingCaptureBorderView> borderView_;
    ScrollingCapturePanelPlacement placement_;
    QRect visibleFrame_;
    QRectF cropSelectionRect_; // what is grabbed, in the screen's points (origin lower left)

    std::shared_ptr<ScrollingCaptureSource> source_;
    std::shared_ptr<ScrollingCaptureFrameBuffer> frames_;
    std::optional<ScrollingCaptureAccumulator> accumulator_;
    Prepared current_;
    std::optional<ScrollingCaptureFrame> currentFrame_;
    // The first frame is taken once two grabs in a row agree, so a window still being redrawn
    // after the picker went away never becomes the top of the image.
    Prepared settlingFrame_;
    std::optional<ScrollingCaptureFrame> pendingFrame_;
    Prepared pendingPrepared_;
    std::optional<ScrollingCaptureMovement> pendingMovement_;
    // Frames the pending one replaced, oldest first, each placed against the last accepted frame and
    // shorter a move than the next. Should the pending frame's seam not hold, the newest of them whose
    // seam holds goes in instead: on a busy machine the grabs still to come are soon too far on to be
    // placed against the last accepted frame itself, and the capture would never catch up with the page.
    struct HeldMove {
        ScrollingCaptureFrame frame;
        Prepared prepared;
        ScrollingCaptureMovement movement;
    };
    std::deque<HeldMove> earlierMoves_;
    static constexpr int earlierMoveLimit = 3;
    // A pending frame is committed only once the next grab shows the same rows: a window that paints
    // its lines one after another must have finished before its picture is stitched in.
    bool pendingSettled_ = false;
    // Since when the area has changed from grab to grab without moving (an animation), or -1.
    qint64 unsettledSinceMs_ = -1;
    // The frame the last strip was stitched onto and the strip's height, until a later grab shows the
    // strip's rows again. A window still painting its lower lines can be grabbed twice alike before they
    // are done: should the later grab show other rows there, the strip is taken off again and that grab
    // is matched against this frame instead.
    Prepared beforeLastStrip_;
    std::optional<ScrollingCaptureFrame> beforeLastStripFrame_;
    int unconfirmedRows_ = 0;
    // The earlier moves held when the last strip went in: placed against the frame before it, they are
    // what a strip taken back falls back on.
    std::deque<HeldMove> earlierMovesBeforeLastStrip_;
    int lastStripOffset_ = 0; // how far the content had moved from that frame
    // Seams in a row that did not hold at full width.
    int seamFailures_ = 0;
    // From the finish request until the stream is stopped, frames are still matched and stitched: the
    // ones grabbed before the request (the loop may lag behind the screen), then the ones that show the
    // last picture painted completely.
    bool draining_ = false;
    qint64 finishRequestMs_ = -1;
    // Automatic mode's Stop accepts whatever could be aligned until then.
    bool finishIgnoresUnmatched_ = false;
    // The grab times of the frame the loop took last and of the last one it has fully dealt with.
    qint64 takenFrameTimeMs_ = -1;
    qint64 handledFrameTimeMs_ = -1;
    std::optional<int> footerRows_;

    State state_ = State::preparing;
    QString message_;
    int acceptedFrameRevision_ = 0;
    qint64 acceptedFrameTimeMs_ = -1;
    // The newest frame that showed the content further down than before, committed or not.
    qint64 progressTimeMs_ = -1;
    int consecutiveMisses_ = 0;
    int frameRequests_ = 0;
    int unmatchedFrameCount_ = 0;
    bool finishRequested_ = false;
    bool openAnyway_ = false;
    bool frameLoopEnded_ = false;
    bool isClosed_ = false;
    bool startupPending_ = false;

    std::optional<QRect> automaticScrollRect_; // root pixels
    std::optional<QPoint> automaticScrollLocation_;
    std::optional<QPoint> pointerToRestore_;
    TaskHandle automaticTask_;
    TaskHandle previewTask_;
};
