#include "scrolling/ScrollingCaptureSessionController.h"

#include "capture/output/CaptureSoundManager.h"
#include "platform/BackgroundThread.h"
#include "platform/Clock.h"
#include "platform/FutureWatch.h"
#include "platform/TraceLog.h"
#include "platform/UserFacingError.h"
#include "scrolling/ScrollingCapturePanelViews.h"
#include "scrolling/ScrollingCaptureSource.h"

#include <QCoreApplication>
#include <QFuture>
#include <QGuiApplication>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrent>

namespace {
QString text(const char* source) {
    return QCoreApplication::translate("ScrollingCaptureSessionController", source);
}

// The frame loop (the wait for the next grab, then preparing, matching and cutting each frame) runs on
// a pool of its own. The shared pool runs below the UI thread and may be full of the program's other
// work (saving, decoding, indexing); a loop queued behind that would fall ever further behind the
// screen. This pool's threads are made by the UI thread, so they run at its priority, as the grabbing
// thread does. The loop handles one frame at a time: one thread waits while another works.
QThreadPool& framePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}
} // namespace

ScrollingCaptureSessionController::ScrollingCaptureSessionController(QScreen* screen, const QRectF& selectionRect,
                                                                     ScrollingCaptureStartMode startMode,
                                                                     std::function<void()> onClose,
                                                                     OpenEditorHandler onOpenEditor, QObject* parent)
    : QObject(parent), screen_(screen), selectionRect_(selectionRect), startMode_(startMode),
      onClose_(std::move(onClose)), onOpenEditor_(std::move(onOpenEditor)), cropSelectionRect_(selectionRect) {
    createPanels();
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen* removed) {
        if (removed == screen_.data() && frames_)
            frames_->finish(text("The selected display is no longer available."));
    });
}

ScrollingCaptureSessionController::~ScrollingCaptureSessionController() {
    if (source_)
        source_->stop();
    delete previewView_.data();
    delete railView_.data();
}

std::optional<int> ScrollingCaptureSessionController::pendingOffset() const {
    if (!pendingMovement_)
        return std::nullopt;
    return pendingMovement_->pixelOffset;
}

int ScrollingCaptureSessionController::commitThreshold(int frameHeight) {
    return frameHeight < 192 ? 16 : frameHeight / 12;
}

bool ScrollingCaptureSessionController::isFull(const ScrollingCaptureAccumulator& accumulator) {
    const int width = accumulator.width();
    const int total = accumulator.totalHeight();
    if (accumulator.segmentCount() >= 1000 || total >= 60000)
        return true;
    if (width > 64'000'000)
        return total > 0;
    return width > 0 && total >= 64'000'000 / width;
}

void ScrollingCaptureSessionController::setState(State state, const QString& message) {
    state_ = state;
    message_ = message;
    updateInterface();
}

void ScrollingCaptureSessionController::start() {
    if (isClosed_)
        return;
    showPanels();
    if (isAutomatic() && !prepareAutomaticMode())
        return;
    updateInterface();
    launchStartup();
}

void ScrollingCaptureSessionController::launchStartup() {
    startupPending_ = true;
    // The application to be scrolled gets a moment to take the focus back and to redraw where the
    // picker was.
    const int delay = isAutomatic() ? 250 : 150;
    QTimer::singleShot(delay, this, [this] {
        startupPending_ = false;
        if (isClosed_)
            return;
        try {
            source_ = ScrollingCaptureSource::make(screen_, cropSelectionRect_);
        } catch (const UserFacingError& e) {
            endWithError(e.message());
            return;
        }
        frames_ = source_->frames();
        requestNextFrame();
        try {
            source_->start();
        } catch (const UserFacingError& e) {
            source_->stop();
            endWithError(e.message());
        }
    });
}

void ScrollingCaptureSessionController::endWithError(const QString& message) {
    automaticTask_.cancel();
    previewTask_.cancel();
    setState(State::error, message);
}

// --- the frame loop ----------------------------------------------------------------------------------

void ScrollingCaptureSessionController::requestNextFrame() {
    ++frameRequests_;
    if (isClosed_ || !frames_)
        return;
    handledFrameTimeMs_ = takenFrameTimeMs_;
    stopWhenFinishIsComplete();
    const std::shared_ptr<ScrollingCaptureFrameBuffer> frames = frames_;
    QFuture<ScrollingCaptureFrameBuffer::Next> next =
        QtConcurrent::run(&framePool(), [frames] { return frames->next(); });
    whenFinished(next, this, [this](ScrollingCaptureFrameBuffer::Next result) { handleNext(std::move(result)); });
}

void ScrollingCaptureSessionController::handleNext(ScrollingCaptureFrameBuffer::Next next) {
    if (isClosed_)
        return;
    if (next.frame) {
        processFrame(*next.frame);
        return;
    }
    frameLoopEnded_ = true;
    if (next.error) {
        if (source_)
            source_->stop();
        endWithError(*next.error);
        return;
    }
    if (finishRequested_) {
        completeFinish();
        return;
    }
    endWithError(text("Scrolling capture stopped unexpectedly."));
}

bool ScrollingCaptureSessionController::takesFrames() const {
    return state_ == State::capturing || (state_ == State::finishing && draining_);
}

void ScrollingCaptureSessionController::processFrame(const ScrollingCaptureFrame& frame) {
    takenFrameTimeMs_ = frame.presentationTimeMs;
    if (current_ && !takesFrames()) {
        requestNextFrame();
        return;
    }
    QFuture<Prepared> prepared = QtConcurrent::run(&framePool(), [frame]() -> Prepared {
        std::optional<ScrollingCaptureMatcher::PreparedFrame> made = ScrollingCaptureMatcher::prepare(frame);
        return made ? std::make_shared<const ScrollingCaptureMatcher::PreparedFrame>(std::move(*made)) : nullptr;
    });
    whenFinished(prepared, this, [this, frame](Prepared result) {
        if (isClosed_)
            return;
        if (!result) {
            countUnmatchedFrame();
            requestNextFrame();
        } else if (!current_) {
            constexpr double settledDifference = 0.003;
            const bool settled = settlingFrame_ && settlingFrame_->buffer.height == result->buffer.height &&
                                 ScrollingCaptureMatcher::difference(result->buffer, 0, settlingFrame_->buffer, 0,
                                                                     result->buffer.height) < settledDifference;
            if (settled) {
                settlingFrame_.reset();
                acceptFirstFrame(frame, result);
            } else {
                settlingFrame_ = std::move(result);
                requestNextFrame();
            }
        } else if (pendingPrepared_ && pendingMovement_ &&
                   ScrollingCaptureMatcher::sameCommitRows(*pendingPrepared_, *result, pendingMovement_->pixelOffset,
                                                           0)) {
            // The grab after the pending one shows the same rows: the window has finished painting. It
            // moved down as the pending frame did, so nothing is unaligned any more.
            unmatchedFrameCount_ = 0;
            if (pendingSettled_)
                requestNextFrame();
            else
                pendingSettled();
        } else {
            matchFrame(frame, result, false);
        }
    });
}

void ScrollingCaptureSessionController::pendingSettled() {
    pendingSettled_ = true;
    unsettledSinceMs_ = -1;
    if (pendingFrame_ && pendingMovement_->pixelOffset >= commitThreshold(pendingFrame_->height())) {
        commitPending([this](bool) { requestNextFrame(); });
        return;
    }
    requestNextFrame();
}

void ScrollingCaptureSessionController::countUnmatchedFrame() {
    if (finishRequested_ && finishIgnoresUnmatched_)
        return;
    ++unmatchedFrameCount_;
}

void ScrollingCaptureSessionController::stopWhenFinishIsComplete() {
    if (!draining_ || handledFrameTimeMs_ <= finishRequestMs_)
        return;
    // A frame grabbed after the request has been dealt with: the stream stops once the picture is
    // whole (nothing held back still being painted, nothing unaligned), or once the wait is over.
    const bool whole = (!pendingFrame_ || pendingSettled_) && unmatchedFrameCount_ == 0;
    if (!whole && handledFrameTimeMs_ <= finishRequestMs_ + finishSettleMs)
        return;
    draining_ = false;
    if (source_)
        source_->stop();
}

void ScrollingCaptureSessionController::noteUnsettledFrame(const ScrollingCaptureFrame& frame) {
    if (unsettledSinceMs_ < 0) {
        unsettledSinceMs_ = frame.presentationTimeMs;
        return;
    }
    if (frame.presentationTimeMs - unsettledSinceMs_ < unsettledLimitMs || finishRequested_)
        return;
    unsettledSinceMs_ = -1;
    automaticTask_.cancel();
    setState(State::failed, text("The selected area keeps changing, so Glintframe could not capture it steadily."));
}

void ScrollingCaptureSessionController::acceptFirstFrame(const ScrollingCaptureFrame& frame, const Prepared& prepared) {
    QFuture<std::optional<QImage>> cut =
        QtConcurrent::run(&framePool(), [frame] { return frame.makeImage(0, frame.height()); });
    whenFinished(cut, this, [this, frame, prepared](std::optional<QImage> image) {
        if (isClosed_)
            return;
        if (!image) {
            endWithError(text("Glintframe could not capture the selected area."));
            requestNextFrame();
            return;
        }
        current_ = prepared;
        currentFrame_ = frame;
        acceptedFrameTimeMs_ = frame.presentationTimeMs;
        progressTimeMs_ = frame.presentationTimeMs;
        accumulator_.emplace(*image);
        if (!finishRequested_) {
            state_ = State::capturing;
            message_.clear();
        }
        schedulePreviewRefresh();
        updateInterface();
        if (!finishRequested_ && isAutomatic())
            startAutoScrolling();
        requestNextFrame();
    });
}

void ScrollingCaptureSessionController::matchFrame(const ScrollingCaptureFrame& frame, const Prepared& prepared,
                                                   bool secondAttempt) {
    if (!takesFrames() || !current_) {
        requestNextFrame();
        return;
    }
    const int revision = acceptedFrameRevision_;
    const Prepared previous = current_;
    // While the last strip waits to be seen again, the frame it came from goes along.
    const std::optional<ScrollingCaptureFrame> previousFrame =
        unconfirmedRows_ > 0 ? currentFrame_ : std::optional<ScrollingCaptureFrame>();
    const Prepared beforeLastStrip = unconfirmedRows_ > 0 ? beforeLastStrip_ : nullptr;
    const int unconfirmed = unconfirmedRows_;
    const int stripOffset = lastStripOffset_;
    const int footer = footerRows_.value_or(0);
    struct Detected {
        ScrollingCaptureMatchResult result;
        bool lastStripShown = false; // the frame shows the last strip's rows where they belong
        bool lastStripContradicted = false;
    };
    QFuture<Detected> detected = QtConcurrent::run(
        &framePool(), [previous, previousFrame, beforeLastStrip, frame, prepared, unconfirmed, stripOffset, footer] {
            using Kind = ScrollingCaptureMatchResult::Kind;
            Detected out{ScrollingCaptureMatcher::detectMovement(*previous, *prepared)};
            const bool down =
                out.result.kind == Kind::moved && out.result.movement.direction == ScrollingCaptureDirection::down;
            if (previousFrame) {
                std::optional<int> move;
                if (down) {
                    move = out.result.movement.pixelOffset;
                } else if (out.result.kind == Kind::noMatch && beforeLastStrip) {
                    // Not placed after the last strip: placed after the frame before it, it tells where
                    // it is all the same.
                    const ScrollingCaptureMatchResult again =
                        ScrollingCaptureMatcher::detectMovement(*beforeLastStrip, *prepared);
                    if (again.kind == Kind::moved && again.movement.direction == ScrollingCaptureDirection::down &&
                        again.movement.pixelOffset > stripOffset)
                        move = again.movement.pixelOffset - stripOffset;
                }
                const ScrollingCaptureMatcher::LaterGrab said = ScrollingCaptureMatcher::judgeAppendedRows(
                    *previousFrame, previous->rowHashes, frame, prepared->rowHashes, move, unconfirmed, footer);
                out.lastStripShown = said == ScrollingCaptureMatcher::LaterGrab::shown;
                out.lastStripContradicted = said == ScrollingCaptureMatcher::LaterGrab::contradicted;
            }
            return out;
        });
    whenFinished(detected, this, [this, frame, prepared, revision, secondAttempt](Detected detected) {
        if (isClosed_)
            return;
        // A result worked out against a frame that has since been replaced says nothing any more.
        if (!takesFrames() || revision != acceptedFrameRevision_) {
            requestNextFrame();
            return;
        }
        if (detected.lastStripShown) {
            unconfirmedRows_ = 0;
            beforeLastStrip_.reset();
            beforeLastStripFrame_.reset();
            earlierMovesBeforeLastStrip_.clear();
        } else if (detected.lastStripContradicted && takeBackLastStrip()) {
            matchFrame(frame, prepared, secondAttempt);
            return;
        }
        handleResult(frame, prepared, detected.result, secondAttempt);
    });
}

bool ScrollingCaptureSessionController::takeBackLastStrip() {
    const bool possible = unconfirmedRows_ > 0 && beforeLastStrip_ && beforeLastStripFrame_ && accumulator_ &&
                          accumulator_->removeLastSegment();
    unconfirmedRows_ = 0;
    if (!possible) {
        beforeLastStrip_.reset();
        beforeLastStripFrame_.reset();
        earlierMovesBeforeLastStrip_.clear();
        return false;
    }
    current_ = std::exchange(beforeLastStrip_, nullptr);
    currentFrame_ = std::exchange(beforeLastStripFrame_, std::nullopt);
    acceptedFrameTimeMs_ = currentFrame_->presentationTimeMs;
    // Whatever was held back was placed against the frame just taken back; what was held back before
    // that strip went in was placed against the frame now accepted again.
    dropPending();
    earlierMoves_ = std::exchange(earlierMovesBeforeLastStrip_, {});
    ++acceptedFrameRevision_;
    schedulePreviewRefresh();
    debugTrace(QStringLiteral("[Glintframe] scrolling capture: the rows added last were not painted yet; "
                              "they are matched again"));
    return true;
}

void ScrollingCaptureSessionController::handleResult(const ScrollingCaptureFrame& frame, const Prepared& prepared,
                                                     const ScrollingCaptureMatchResult& result, bool secondAttempt) {
    using Kind = ScrollingCaptureMatchResult::Kind;
    if (result.kind == Kind::unchanged) {
        unmatchedFrameCount_ = 0;
        requestNextFrame();
        return;
    }
    if (result.kind == Kind::moved && result.movement.direction == ScrollingCaptureDirection::up) {
        countUnmatchedFrame();
        requestNextFrame();
        return;
    }
    if (result.kind == Kind::moved) {
        const int offset = result.movement.pixelOffset;
        if (!pendingMovement_ || offset > pendingMovement_->pixelOffset)
            progressTimeMs_ = std::max(progressTimeMs_, frame.presentationTimeMs);
        // The same place as the pending frame, yet a different picture: the window is still painting,
        // or something in the area animates.
        if (pendingMovement_ && !pendingSettled_ && pendingMovement_->pixelOffset == offset)
            noteUnsettledFrame(frame);
        else
            unsettledSinceMs_ = -1;
        holdPendingAsEarlierMove(result.movement);
        pendingFrame_ = frame;
        pendingPrepared_ = prepared;
        pendingMovement_ = result.movement;
        pendingSettled_ = false;
        unmatchedFrameCount_ = 0;
        // Nothing is committed yet: the next grab tells whether this one was painted completely.
        requestNextFrame();
        return;
    }
    // No match: the rows held back so far go in first, then the frame is tried against them.
    if (secondAttempt || (!pendingFrame_ && !fallBackToEarlierMove())) {
        countUnmatchedFrame();
        requestNextFrame();
        return;
    }
    commitPending([this, frame, prepared](bool committed) {
        if (!committed || !takesFrames()) {
            requestNextFrame();
            return;
        }
        matchFrame(frame, prepared, true);
    });
}

void ScrollingCaptureSessionController::commitPending(std::function<void(bool)> done) {
    if (!pendingFrame_ || !pendingPrepared_ || !pendingMovement_ || !current_) {
        done(true);
        return;
    }
    const ScrollingCaptureFrame frame = *pendingFrame_;
    const int height = frame.height();
    if (!footerRows_) {
        // A band at the bottom that stays put while the content moves (a sticky footer) is left out
        // of every strip and added once, at the end.
        int footer = ScrollingCaptureMatcher::footerRows(*current_, *pendingPrepared_, *pendingMovement_);
        if (footer > 0 && accumulator_ && !accumulator_->trimFirstSegmentBottom(footer))
            footer = 0;
        footerRows_ = footer;
    }
    const int footer = *footerRows_;
    const int rows = std::min(pendingMovement_->pixelOffset, height - footer - 1);
    if (rows <= 0) {
        commitFailed();
        done(false);
        return;
    }
    const int start = height - footer - rows;
    const std::optional<ScrollingCaptureFrame> previous = currentFrame_;
    const Prepared previousPrepared = current_;
    const Prepared currentPrepared = pendingPrepared_;
    const int offset = pendingMovement_->pixelOffset;
    struct Cut {
        bool seamHolds = false;
        std::optional<QImage> image;
    };
    // The seam is checked at full width before anything is appended: the rows above the new ones
    // must show what they were matched on, and the new ones must have been painted.
    QFuture<Cut> cut = QtConcurrent::run(&framePool(), [frame, previous, previousPrepared, currentPrepared, offset,
                                                        footer, start, rows] {
        Cut out;
        out.seamHolds = !previous || ScrollingCaptureMatcher::seamHolds(*previous, previousPrepared->rowHashes, frame,
                                                                        currentPrepared->rowHashes, offset, footer);
        if (out.seamHolds)
            out.image = frame.makeImage(start, rows);
        return out;
    });
    whenFinished(cut, this, [this, done](Cut result) {
        if (isClosed_)
            return;
        if (!result.seamHolds) {
            // A shorter move held back before may still be placed: the grabs to come are matched
            // against it, closer than against the last accepted frame.
            if (fallBackToEarlierMove()) {
                commitPending(done);
                return;
            }
            seamFailed();
            done(false);
            return;
        }
        const std::optional<QImage>& image = result.image;
        if (!image || !accumulator_ || !pendingFrame_ || !accumulator_->append(*image)) {
            commitFailed();
            done(false);
            return;
        }
        beforeLastStrip_ = std::exchange(current_, std::move(pendingPrepared_));
        beforeLastStripFrame_ = std::exchange(currentFrame_, std::move(pendingFrame_));
        unconfirmedRows_ = image->height();
        lastStripOffset_ = pendingMovement_->pixelOffset;
        earlierMovesBeforeLastStrip_ = std::exchange(earlierMoves_, {});
        acceptedFrameTimeMs_ = currentFrame_->presentationTimeMs;
        progressTimeMs_ = std::max(progressTimeMs_, acceptedFrameTimeMs_);
        pendingFrame_.reset();
        pendingPrepared_.reset();
        pendingMovement_.reset();
        pendingSettled_ = false;
        seamFailures_ = 0;
        ++acceptedFrameRevision_;
        consecutiveMisses_ = 0;
        schedulePreviewRefresh();
        if (isFull(*accumulator_))
            requestFinish(false);
        done(true);
    });
}

void ScrollingCaptureSessionController::holdPendingAsEarlierMove(const ScrollingCaptureMovement& movement) {
    const int offset = movement.pixelOffset;
    // Only moves shorter than the new one stay: each is a step on the way to it.
    while (!earlierMoves_.empty() && earlierMoves_.back().movement.pixelOffset >= offset)
        earlierMoves_.pop_back();
    if (!pendingFrame_ || !pendingPrepared_ || !pendingMovement_ || pendingMovement_->pixelOffset >= offset)
        return;
    earlierMoves_.push_back({*pendingFrame_, pendingPrepared_, *pendingMovement_});
    while (int(earlierMoves_.size()) > earlierMoveLimit)
        earlierMoves_.pop_front();
}

bool ScrollingCaptureSessionController::fallBackToEarlierMove() {
    if (earlierMoves_.empty())
        return false;
    HeldMove move = std::move(earlierMoves_.back());
    earlierMoves_.pop_back();
    pendingFrame_ = std::move(move.frame);
    pendingPrepared_ = std::move(move.prepared);
    pendingMovement_ = move.movement;
    pendingSettled_ = false;
    debugTrace(QStringLiteral("[Glintframe] scrolling capture: falling back to a move of %1 rows held before")
                   .arg(move.movement.pixelOffset));
    return true;
}

void ScrollingCaptureSessionController::dropPending() {
    pendingFrame_.reset();
    pendingPrepared_.reset();
    pendingMovement_.reset();
    pendingSettled_ = false;
}

void ScrollingCaptureSessionController::seamFailed() {
    // The rows are not appended; the next settled frame is matched against the last accepted one
    // again. A seam that keeps failing is reported, never stitched in.
    dropPending();
    countUnmatchedFrame();
    ++seamFailures_;
    debugTrace(QStringLiteral("[Glintframe] scrolling capture: a seam did not hold (%1 in a row)").arg(seamFailures_));
    if (finishRequested_ && !draining_) {
        setState(State::error, text("Glintframe could not align the final scrolling content."));
        return;
    }
    constexpr int seamFailureLimit = 3;
    if (!finishRequested_ && seamFailures_ >= seamFailureLimit) {
        automaticTask_.cancel();
        setState(State::failed, text("Glintframe could not align this frame."));
    }
}

void ScrollingCaptureSessionController::commitFailed() {
    automaticTask_.cancel();
    if (finishRequested_)
        setState(State::error, text("Glintframe could not create the stitched image."));
    else
        setState(State::failed, text("Glintframe could not align this frame."));
}

// --- finishing -----------------------------------------------------------------------------------------

void ScrollingCaptureSessionController::done() {
    if (isAutomatic() && !finishRequested_) {
        unmatchedFrameCount_ = 0;
        finishIgnoresUnmatched_ = true;
    }
    requestFinish();
}

void ScrollingCaptureSessionController::requestFinish(bool takeFramesGrabbedSoFar) {
    if (isClosed_ || finishRequested_ || !source_)
        return;
    finishRequested_ = true;
    draining_ = takeFramesGrabbedSoFar;
    finishRequestMs_ = Clock::shared().monotonicMs();
    automaticTask_.cancel();
    previewTask_.cancel();
    setState(State::finishing);
    // The frame loop goes on with the frames grabbed until now and stops the stream once a later grab
    // shows the picture complete; this only ends a stream that brings no frames any more. Stopping ends
    // the frame buffer after the frames still queued, and the loop completes the finish there.
    const std::shared_ptr<ScrollingCaptureSource> source = source_;
    QTimer::singleShot(draining_ ? finishStreamWaitMs : 0, this, [source] { source->stop(); });
}

void ScrollingCaptureSessionController::completeFinish() {
    draining_ = false;
    if (unmatchedFrameCount_ != 0 && !openAnyway_) {
        setState(State::error, text("Glintframe could not align the final scrolling content."));
        return;
    }
    commitPending([this](bool committed) {
        if (!committed && !openAnyway_)
            return;
        renderAndOpen();
    });
}

void ScrollingCaptureSessionController::openWhatWasCaptured() {
    if (isClosed_ || (state_ != State::error && state_ != State::failed) || !accumulator_ || openAnyway_)
        return;
    automaticTask_.cancel();
    previewTask_.cancel();
    openAnyway_ = true;
    finishRequested_ = true;
    draining_ = false;
    unmatchedFrameCount_ = 0;
    // Rows that could not be placed are left out; everything committed goes to the editor.
    dropPending();
    earlierMoves_.clear();
    setState(State::finishing);
    if (frameLoopEnded_) {
        renderAndOpen();
    } else if (source_) {
        const std::shared_ptr<ScrollingCaptureSource> source = source_;
        QTimer::singleShot(0, this, [source] { source->stop(); });
    }
}

void ScrollingCaptureSessionController::renderAndOpen() {
    if (!accumulator_ || !source_) {
        setState(State::error, text("Glintframe could not create the stitched image."));
        return;
    }
    // The sticky footer left out of every strip goes in once, from the last accepted frame.
    if (footerRows_.value_or(0) > 0 && currentFrame_) {
        const int footer = *footerRows_;
        if (std::optional<QImage> band = currentFrame_->makeImage(currentFrame_->height() - footer, footer))
            accumulator_->append(*band);
        footerRows_ = 0;
    }
    const double scale = source_->scale();
    // The render takes the strips over and frees each once it is copied; the session keeps none.
    auto strips = std::make_shared<ScrollingCaptureAccumulator>(std::move(*accumulator_));
    QFuture<std::optional<QImage>> rendered =
        QtConcurrent::run(&BackgroundThread::pool(), [strips] { return std::move(*strips).renderImage(); });
    whenFinished(rendered, this, [this, scale](std::optional<QImage> image) {
        if (isClosed_)
            return;
        if (!image) {
            accumulator_.reset();
            setState(State::error, text("Glintframe could not create the stitched image."));
            return;
        }
        accumulator_.reset();
        debugTrace(
            QStringLiteral("[Glintframe] scrolling capture finished %1x%2").arg(image->width()).arg(image->height()));
        finish(*image, scale);
    });
}

void ScrollingCaptureSessionController::finish(const QImage& image, double scale) {
    if (isClosed_)
        return;
    CaptureSoundManager::playCaptureSound();
    const OpenEditorHandler open = onOpenEditor_;
    close();
    if (open)
        open(image, scale);
}

void ScrollingCaptureSessionController::close() {
    if (isClosed_)
        return;
    isClosed_ = true;
    automaticTask_.cancel();
    previewTask_.cancel();
    finishRequested_ = false;
    automaticScrollRect_.reset();
    automaticScrollLocation_.reset();
    if (pointerToRestore_) {
        if (const auto& input = autoScrollInput(); input.warp)
            input.warp(*pointerToRestore_);
        pointerToRestore_.reset();
    }
    if (std::shared_ptr<ScrollingCaptureSource> source = std::exchange(source_, nullptr))
        QTimer::singleShot(0, qApp, [source] { source->stop(); });
    hidePanels();
    if (onClose_)
        onClose_();
}
