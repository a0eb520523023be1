/*
 * Turns pointer positions into a selection rect or a picked window, changing only its own state. A
 * press goes through beginNewSelection, then for a drag startDraggingNewSelection and
 * dragNewSelection, and ends in finishNewSelection. The rect takes precedence: target and
 * hasUsableRegion use the hovered window only without one. A clicked window is kept beside its
 * rect so the target can name it, until a drag, resize, move or full-screen selection drops it.
 */
#include "capture/overlay/CaptureRegionSelection.h"

#include "capture/engine/WindowDetector.h"

#include <algorithm>
#include <cmath>

namespace {
// Two empty values count as the same window, and one empty value as a change; neither case reaches
// the dereference.
bool sameWindow(const std::optional<DetectedWindow>& a, const std::optional<DetectedWindow>& b) {
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}
} // namespace

CaptureRegionSelection::CaptureRegionSelection(bool allowsAreaSelection, bool picksEntireScreen,
                                               QList<DetectedWindow> windows)
    : allowsAreaSelection_(allowsAreaSelection), picksEntireScreen_(picksEntireScreen),
      detectedWindows_(std::move(windows)) {}

bool CaptureRegionSelection::setScreenHovered(bool hovered) {
    if (isScreenHovered_ == hovered)
        return false;
    isScreenHovered_ = hovered;
    return true;
}

bool CaptureRegionSelection::hoverWindowAt(const QPointF& p) {
    const std::optional<DetectedWindow> w = WindowDetector::window(detectedWindows_, p);
    if (sameWindow(w, hoveredWindow_))
        return false;
    hoveredWindow_ = w;
    return true;
}

bool CaptureRegionSelection::pointerExited(bool pressed) {
    bool changed = setScreenHovered(false);
    // During a press, or with a selection, the hovered window stays as it is; only the screen
    // hover ends.
    if (!pressed && !rect_ && hoveredWindow_) {
        hoveredWindow_.reset();
        changed = true;
    }
    return changed;
}

void CaptureRegionSelection::selectEntireScreen(const QSizeF& screenSize) {
    rect_ = QRectF(QPointF(0, 0), screenSize);
    hoveredWindow_.reset();
    clickedWindow_.reset();
    isScreenHovered_ = false;
}

void CaptureRegionSelection::clear() {
    rect_.reset();
    isScreenHovered_ = false;
}

void CaptureRegionSelection::beginNewSelection(const QPointF& p) {
    clickedWindow_ = WindowDetector::window(detectedWindows_, p);
    // The highlight follows the press, so the window shown is the one a click would take.
    hoveredWindow_ = clickedWindow_;
    rect_.reset();
}

void CaptureRegionSelection::startDraggingNewSelection() {
    hoveredWindow_.reset();
    clickedWindow_.reset();
}

void CaptureRegionSelection::dragNewSelection(const QPointF& start, const QPointF& p) {
    // Works for a drag in any direction: from (50, 80) to (20, 100) gives origin (20, 80) and size
    // 30 by 20.
    rect_ = QRectF(std::min(p.x(), start.x()), std::min(p.y(), start.y()), std::abs(p.x() - start.x()),
                   std::abs(p.y() - start.y()));
}

CaptureRegionSelection::NewSelectionEnd CaptureRegionSelection::finishNewSelection(const QPointF& p, bool dragged) {
    if (dragged) {
        // One short side is enough to discard: 14 by 200 fails against a minimum of 15. The window
        // under the release point is then highlighted again.
        if (rect_ && (rect_->width() < minimumSide || rect_->height() < minimumSide)) {
            rect_.reset();
            hoveredWindow_ = WindowDetector::window(detectedWindows_, p);
            return NewSelectionEnd::discarded;
        }
        return rect_ ? NewSelectionEnd::area : NewSelectionEnd::nothing;
    }
    if (clickedWindow_) {
        // The size is not checked here; target() refuses a window below the minimum.
        rect_ = clickedWindow_->localBounds;
        hoveredWindow_.reset();
        return NewSelectionEnd::window;
    }
    rect_.reset();
    hoveredWindow_ = WindowDetector::window(detectedWindows_, p);
    return NewSelectionEnd::nothing;
}

SelectionHandle CaptureRegionSelection::handleAt(const QPointF& p, double tolerance) const {
    return rect_ ? SelectionGeometry::handle(p, *rect_, tolerance) : SelectionHandle::none;
}

void CaptureRegionSelection::resize(const QRectF& initial, SelectionHandle handle, double dx, double dy) {
    clickedWindow_.reset();
    // Computed from the rect at the press, so dx and dy are total offsets, not steps since the
    // last event.
    rect_ = SelectionGeometry::resize(initial, handle, dx, dy);
}

void CaptureRegionSelection::move(const QRectF& initial, double dx, double dy, const QSizeF& screenSize) {
    clickedWindow_.reset();
    QRectF r = initial.translated(dx, dy);
    // Keeps the rect on the screen: 100 wide on a screen of 1000, x stays within 0 to 900. A rect
    // larger than the screen is placed at 0.
    r.moveTo(std::max(std::min(r.x(), screenSize.width() - r.width()), 0.0),
             std::max(std::min(r.y(), screenSize.height() - r.height()), 0.0));
    rect_ = r;
}

std::optional<CaptureRegionSelection::Target> CaptureRegionSelection::target() const {
    Target target;
    if (rect_) {
        target.rect = *rect_;
        // The window is attached only while the rect still matches its bounds.
        if (clickedWindow_ && clickedWindow_->localBounds == *rect_)
            target.window = clickedWindow_;
    } else if (hoveredWindow_) {
        target.rect = hoveredWindow_->localBounds;
        target.window = hoveredWindow_;
    } else {
        return std::nullopt;
    }
    if (target.rect.width() < minimumSide || target.rect.height() < minimumSide)
        return std::nullopt;
    return target;
}

// Applies the same precedence and minimum as target(), without building one.
bool CaptureRegionSelection::hasUsableRegion() const {
    std::optional<QRectF> region = rect_;
    if (!region && hoveredWindow_)
        region = hoveredWindow_->localBounds;
    return region && region->width() >= minimumSide && region->height() >= minimumSide;
}
