// The scrolling-capture session's panels: where they go, and what each state shows in them.
#include "scrolling/ScrollingCaptureSessionController.h"

#include "platform/Appearance.h"
#include "platform/BackgroundThread.h"
#include "platform/Clock.h"
#include "scrolling/ScrollingCapturePanelViews.h"

#include <QCoreApplication>
#include <QFuture>
#include <QLocale>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrent>
#include <cmath>
#include <qcorofuture.h>

namespace {
// Looks strings up under the controller's class name, so the free functions here share one
// translation context with it.
QString text(const char* source) {
    return QCoreApplication::translate("ScrollingCaptureSessionController", source);
}

// Used for the preview and the rail; the border view is not passed through here. It must run
// before the panel is shown, because changing window flags hides a visible widget. The window
// manager is bypassed, so showPanels places and raises the panels itself.
void makePanel(QWidget* panel) {
    // Placed exactly where asked, above the other windows, never taking the focus from the
    // application being scrolled.
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint;
    panel->setWindowFlags(flags);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setWindowTitle(QStringLiteral("Glintframe Scrolling Capture"));
}

// Without a compositor a window has no see-through corners; its shape rounds them instead.
QRegion roundedShape(const QSize& size, qreal radius) {
    // The curves are flattened to a polygon and rounded to whole pixels, since a region has no
    // partial coverage.
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

using RailAction = ScrollingCaptureRailView::Action;
using Tone = ScrollingCaptureRailView::ButtonTone;
using State = ScrollingCaptureSessionController::State;

// Both the border's status and the room measured by captionRoom come from here, so a caption
// changed in this function is also measured.
QString borderCaption(State state, bool automatic) {
    switch (state) {
    case State::preparing:
        return automatic ? text("Preparing auto-scroll capture") : text("Preparing scrolling capture");
    case State::capturing:
        return automatic ? text("Auto-scrolling downward") : text("Scroll downward to capture");
    case State::paused:
        return text("Auto-scroll paused");
    case State::finishing:
        return text("Finishing scrolling capture");
    case State::failed:
        return text("Capture paused");
    case State::error:
        return text("Capture unavailable");
    }
    return {};
}

// The caption keeps its place for the whole session: room for the longest it will say.
QSize captionRoom(bool automatic) {
    // Width and height grow independently: captions of 180x24 and 220x22 give a room of 220x24.
    QSize room;
    for (const State state :
         {State::preparing, State::capturing, State::paused, State::finishing, State::failed, State::error})
        room = room.expandedTo(ScrollingCaptureBorderView::captionSize(borderCaption(state, automatic)));
    return room;
}
} // namespace

// The three views are created without a parent widget and held through QPointers, which turn null
// when a view is deleted; the other methods therefore test them before use.
void ScrollingCaptureSessionController::createPanels() {
    previewView_ = new ScrollingCapturePreviewView;
    railView_ = new ScrollingCaptureRailView;
    borderView_ = new ScrollingCaptureBorderView(this);
    makePanel(previewView_);
    makePanel(railView_);
}

// The order matters: visibleFrame_ limits the rail's width, updateInterface fills the rail so that
// preferredSize() is meaningful, and only then can the placement be computed. On the first pass
// the layoutPanels call inside updateInterface returns early, because no ring is placed yet.
void ScrollingCaptureSessionController::showPanels() {
    if (!screen_)
        return;
    const QRect screenRect = screen_->geometry();
    visibleFrame_ = screen_->availableGeometry();
    // The one place the picker's points (origin lower left) become window coordinates.
    const QRect selection(screenRect.x() + int(std::lround(selectionRect_.x())),
                          screenRect.y() + screenRect.height() -
                              int(std::lround(selectionRect_.y() + selectionRect_.height())),
                          int(std::lround(selectionRect_.width())), int(std::lround(selectionRect_.height())));
    updateInterface();
    placement_ = ScrollingCapturePanelLayout::place(selection, visibleFrame_, railView_->preferredSize(),
                                                    captionRoom(isAutomatic()));
    const QRect crop = placement_.crop;
    // Turns the crop back into points relative to this screen, with y counted from its lower edge.
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: on a screen 1080
    // high at y 0, a crop with top 580 and height 300 has bottom 879 and gives y = 1080 - 879 - 1
    // = 200.
    cropSelectionRect_ = QRectF(crop.x() - screenRect.x(), screenRect.y() + screenRect.height() - crop.bottom() - 1,
                                crop.width(), crop.height());

    borderView_->show(placement_.ring, placement_.caption.value_or(QRect()), placement_.borderPieces);
    // May move the rail or drop the preview, so placement_.preview is read only afterwards. It
    // does not show the preview itself here on the first pass, as the rail is not visible yet.
    layoutPanels();
    if (placement_.preview) {
        previewView_->show();
        previewView_->raise();
    }
    railView_->show();
    railView_->raise();
}

// With the rail hidden, a later layoutPanels still updates geometry but does not bring the preview
// back.
void ScrollingCaptureSessionController::hidePanels() {
    for (QWidget* panel : {static_cast<QWidget*>(previewView_.data()), static_cast<QWidget*>(railView_.data())})
        if (panel)
            panel->hide();
    if (borderView_)
        borderView_->hide();
}

// Runs after each change of the rail's contents. The ring, caption and crop stay as showPanels
// placed them; just the rail and the preview are moved, so the grabbed area does not shift during
// a session.
void ScrollingCaptureSessionController::layoutPanels() {
    if (!railView_ || !previewView_ || placement_.ring.isNull())
        return;
    QRect rail = ScrollingCapturePanelLayout::placeRail(placement_.ring, placement_.caption, visibleFrame_,
                                                        railView_->preferredSize());
    // An uncut crop is the ring less 6 on each side: a ring of 412x312 holds a crop of 400x300. A
    // different crop means a strip was given up. The second test catches a rail that would lie
    // over the area being grabbed.
    if (placement_.crop != placement_.ring.adjusted(6, 6, -6, -6) || rail.intersects(placement_.crop)) {
        // The area gave up a strip for the rail: it stays in that strip whatever its height.
        rail.moveBottom(visibleFrame_.bottom() - ScrollingCapturePanelLayout::edgeInset);
    }
    placement_.rail = rail;
    railView_->setGeometry(rail);
    // The mask follows the rail's size, so it is rebuilt with it. The radius stops at half the
    // height: a rail 36 high gets 18 and fully round ends, one 90 high gets 20.
    railView_->setMask(roundedShape(rail.size(), std::min(20, rail.height() / 2)));
    // A rail grown for a message takes its height from the preview beside it.
    QList<QRect> others{rail};
    if (placement_.caption)
        others.append(*placement_.caption);
    const std::optional<QRect> preview =
        ScrollingCapturePanelLayout::placePreview(placement_.ring, visibleFrame_, others);
    placement_.preview = preview;
    if (!preview) {
        previewView_->hide();
        return;
    }
    // The interface is refreshed often while the preview mostly stays put, so geometry and mask
    // are set only on a change.
    if (previewView_->geometry() != *preview) {
        previewView_->setGeometry(*preview);
        previewView_->setMask(roundedShape(preview->size(), 18));
    }
    // Brings back a preview that had lost its place to a taller rail. The rail's visibility stands
    // for the panels being shown at all.
    if (railView_->isVisible())
        previewView_->show();
}

// Rebuilds what the panels show from state_, message_ and the captured strips, so it can be called
// at any time and repeatedly. Without all three views it does nothing.
void ScrollingCaptureSessionController::updateInterface() {
    if (!railView_ || !borderView_ || !previewView_)
        return;
    const bool automatic = isAutomatic();
    // The rail keeps these handlers and is not a child of the controller, so each one checks that
    // the controller still exists before calling it.
    QPointer<ScrollingCaptureSessionController> self(this);
    auto action = [self](void (ScrollingCaptureSessionController::*method)()) {
        return [self, method] {
            if (self)
                (self.data()->*method)();
        };
    };
    const RailAction cancelAction{QStringLiteral("xmark"), text("Cancel"), Tone::danger,
                                  action(&ScrollingCaptureSessionController::cancel)};
    const RailAction stopAction{QStringLiteral("stop.fill"), text("Stop & Open Editor"), Tone::success,
                                action(&ScrollingCaptureSessionController::done)};
    // What was captured before a failure or an error is never thrown away.
    const RailAction openCapturedAction{QStringLiteral("photo"), text("Open What Was Captured"), Tone::success,
                                        action(&ScrollingCaptureSessionController::openWhatWasCaptured)};
    const QColor blue = Appearance::color(SystemColor::blue, false);
    const QColor orange = Appearance::color(SystemColor::orange, false);
    const QColor red = Appearance::color(SystemColor::red, false);
    // The rail's width is what the visible frame holds between its insets; before the panels are placed
    // there is no frame yet, and no limit.
    const int maximumWidth =
        visibleFrame_.isEmpty() ? QWIDGETSIZE_MAX : visibleFrame_.width() - 2 * ScrollingCapturePanelLayout::edgeInset;
    using BorderTone = ScrollingCaptureBorderView::Tone;

    switch (state_) {
    case State::preparing:
        railView_->configure(automatic ? text("Preparing auto-scroll") : text("Preparing capture"), blue, QString(),
                             {cancelAction}, false, maximumWidth);
        borderView_->setStatus(borderCaption(state_, automatic), BorderTone::active);
        previewView_->clearImage();
        previewView_->setStatus(text("Live"));
        break;
    case State::capturing: {
        QList<RailAction> actions;
        QString detail;
        if (automatic) {
            actions = {stopAction,
                       {QStringLiteral("pause.fill"), text("Pause Auto Scroll"), Tone::warning,
                        action(&ScrollingCaptureSessionController::pause)}};
        } else {
            // Grouped by the default locale, for example "12,345 px" in English; before anything
            // is captured it reads 0. Only manual mode shows it.
            detail = QLocale().toString(capturedHeight()) + QStringLiteral(" px");
            actions = {cancelAction,
                       {QStringLiteral("checkmark"), text("Finish Capture"), Tone::success,
                        action(&ScrollingCaptureSessionController::done)}};
        }
        railView_->configure(automatic ? text("Auto-scrolling downward") : text("Scroll downward"), blue, detail,
                             actions, false, maximumWidth);
        borderView_->setStatus(borderCaption(state_, automatic), BorderTone::active);
        previewView_->setStatus(text("Live"));
        break;
    }
    case State::paused:
        railView_->configure(text("Auto-scroll paused"), orange, QString(),
                             {stopAction,
                              {QStringLiteral("play.fill"), text("Continue Auto Scroll"), Tone::primary,
                               action(&ScrollingCaptureSessionController::continueCapture)}},
                             false, maximumWidth);
        borderView_->setStatus(borderCaption(state_, automatic), BorderTone::warning);
        previewView_->setStatus(text("Paused"));
        break;
    // The rail gets no buttons here, so it offers no second finish and no cancel while the image
    // is completed.
    case State::finishing:
        railView_->configure(text("Finishing capture"), blue, QString(), {}, false, maximumWidth);
        borderView_->setStatus(borderCaption(state_, automatic), BorderTone::active);
        previewView_->setStatus(text("Finishing"));
        break;
    // Unlike the error state, this one offers Retry. Opening the capture is offered only when at
    // least one segment exists.
    case State::failed: {
        QList<RailAction> actions{cancelAction};
        if (accumulator_ && accumulator_->segmentCount() > 0)
            actions.append(openCapturedAction);
        actions.append({QStringLiteral("arrow.clockwise"), text("Retry"), Tone::primary,
                        action(&ScrollingCaptureSessionController::retry)});
        railView_->configure(text("Capture paused"), orange, message_, actions, true, maximumWidth);
        borderView_->setStatus(borderCaption(state_, automatic), BorderTone::warning);
        break;
    }
    case State::error: {
        QList<RailAction> actions{cancelAction};
        if (accumulator_ && accumulator_->segmentCount() > 0)
            actions.append(openCapturedAction);
        railView_->configure(text("Capture failed"), red, message_, actions, true, maximumWidth);
        borderView_->setStatus(borderCaption(state_, automatic), BorderTone::error);
        break;
    }
    }
    // Texts and buttons change the rail's preferred size, so the layout has to follow the
    // configuration.
    layoutPanels();
}

// Calls made while a refresh is active are dropped, which folds a burst of new strips into one
// rendering. The refresh copies the strips after its delay, so it includes those added while it
// waited.
void ScrollingCaptureSessionController::schedulePreviewRefresh() {
    if (previewTask_.isActive() || finishRequested_)
        return;
    previewTask_.start([this](CancellationToken token) { return refreshPreview(token); });
}

// The controller can be closed or destroyed during either co_await, so after each one `self` is
// tested before any member is touched.
QCoro::Task<> ScrollingCaptureSessionController::refreshPreview(CancellationToken token) {
    QPointer<ScrollingCaptureSessionController> self(this);
    // In milliseconds; waiting before each rendering keeps the preview to about five refreshes a
    // second at most.
    const qint64 delay = 200;
    const bool slept = co_await Clock::shared().sleep(delay, token);
    if (!slept || !self || token.isCancelled() || isClosed_ || finishRequested_ || !accumulator_) {
        // Releases the handle so that a later schedulePreviewRefresh can start again. A cancelled
        // task leaves the handle alone, since whoever cancelled it has already dealt with it.
        if (self && !token.isCancelled())
            previewTask_.cancel();
        co_return;
    }
    // Without a placed preview the fallback size gives limits of (190 - 24) * 2 = 332 by (360 -
    // 94) * 2 = 532. The lower bound of 1 keeps a very small panel from producing a zero or
    // negative limit.
    const QRect panel = placement_.preview.value_or(QRect(0, 0, 190, 360));
    const int maxWidth = std::max(1, (panel.width() - 24) * 2);
    const int maxHeight = std::max(1, (panel.height() - 94) * 2);
    // The worker renders from a copy because the session may append or take back strips meanwhile.
    // The height is read from the same copy, so the number matches the picture.
    const ScrollingCaptureAccumulator strips = *accumulator_;
    const int height = strips.totalHeight();
    QFuture<std::optional<QImage>> rendered = QtConcurrent::run(
        &BackgroundThread::pool(), [strips, maxWidth, maxHeight] { return strips.renderPreview(maxWidth, maxHeight); });
    const std::optional<QImage> image = co_await rendered;
    if (!self || token.isCancelled() || isClosed_ || finishRequested_)
        co_return;
    // The handle is released before the views are updated, so a refresh requested from here on is
    // not dropped.
    previewTask_.cancel();
    previewView_->update(image.value_or(QImage()), height, text("Live"));
    // Runs after the update so that a paused session gets its "Paused" status back in place of
    // "Live"; it also renews the height in the manual rail.
    updateInterface();
}
