// Pointer handling of the capture overlay: hovering windows, picking and dragging the selection, and
// drawing, selecting, moving and resizing annotations inside it.
#include "capture/overlay/CaptureOverlayView.h"

#include "ai/actions/AIActionRailView.h"
#include "annotation/AnnotationHandles.h"
#include "annotation/AnnotationToolTraits.h"
#include "capture/chrome/CapturePropertiesBarView.h"
#include "capture/chrome/CaptureToolbarView.h"

#include <QMouseEvent>
#include <climits>
#include <cmath>

namespace {

// Turns mouse events into model points and runs each gesture through press, drag and release.
// pointerPressed decides what the press hit and stores it in dragMode_ with the starting state;
// pointerDragged and pointerReleased follow that mode. isMouseDown_ spans the whole press, while
// isDragging_ turns true only once the pointer has moved far enough, which is how a click is told
// from a drag. Moves and resizes are worked out from the starting state and the total distance, so
// rounding does not add up. The focus must be read before the region changes, or the partial
// repaint has nothing to compare with.
constexpr double selectionDragThreshold = 4;
// Compared for each axis by itself, like the selection threshold: an offset of (2, 2) is still a
// click, (3, 0) is a drag.
constexpr double annotationDragThreshold = 2;
// Compared with the straight distance instead: (6, 6) is about 8.5 away and starts drawing,
// although neither axis reaches 8.
constexpr double drawingThreshold = 8;
constexpr double handleTolerance = 8;
constexpr double railAlphaWhileDrawing = 0.4;

// Handles without a case of their own get the plain arrow.
Qt::CursorShape annotationHandleCursor(AnnotationHandle h) {
    switch (h) {
    case AnnotationHandle::top:
    case AnnotationHandle::bottom:
        return Qt::SizeVerCursor;
    case AnnotationHandle::left:
    case AnnotationHandle::right:
        return Qt::SizeHorCursor;
    case AnnotationHandle::startPoint:
    case AnnotationHandle::endPoint:
        return Qt::CrossCursor;
    default:
        return Qt::ArrowCursor;
    }
}

bool isKind(const AnnotationItem& item, AnnotationGeometry::Kind kind) {
    return item.geometry.kind() == kind;
}

// The handle of a resize; a move drags the whole item.
std::optional<AnnotationHandle> draggedHandle(const CaptureOverlayView::DragMode& mode) {
    // The result tells the editor which operation is meant: a handle resizes the item, no handle
    // moves it.
    if (mode.kind == CaptureOverlayView::DragMode::Kind::resizingAnnotation)
        return mode.annotationHandle;
    return std::nullopt;
}

} // namespace

bool CaptureOverlayView::chromeContains(const QPointF& p) const {
    // Bar geometry is in widget coordinates, so the point is converted first, as a rectangle of
    // zero size.
    const QPoint w = toWidget(QRectF(p, QSizeF(0, 0))).topLeft().toPoint();
    for (const QWidget* bar :
         {static_cast<const QWidget*>(toolbarView_), static_cast<const QWidget*>(propertiesBarView_),
          static_cast<const QWidget*>(aiActionRailView_)})
        if (bar->isVisible() && bar->geometry().contains(w))
            return true;
    return false;
}

// Shared start of the gestures. The caller fills dragMode_ itself; isDragging_ stays false until a
// drag passes its threshold.
void CaptureOverlayView::startPress(const QPointF& p) {
    dragStart_ = p;
    isMouseDown_ = true;
    isDragging_ = false;
}

void CaptureOverlayView::pointerMoved(const QPointF& p) {
    if (chromeContains(p)) {
        setCursorShape(Qt::ArrowCursor);
        return;
    }
    if (!region_.rect()) {
        // While a new selection is being pressed out, the hovered window must stay as it was at
        // the press.
        if (isMouseDown_ || isDragging_)
            return;
        if (region_.picksEntireScreen()) {
            setScreenHovered(true);
            setCursorShape(Qt::PointingHandCursor);
            return;
        }
        // hoverWindowAt changes what currentFocus returns, so the old state is read first.
        const Focus before = currentFocus();
        if (region_.hoverWindowAt(p))
            redisplayFocusChange(before);
        setCursorShape(Qt::CrossCursor);
        return;
    }
    // Tested in the same order as in pointerPressed, annotations before the tool and the tool
    // before the selection's handles, so the cursor announces what a press here would do.
    const AnnotationHitTarget hit = editor_.canvas().hitTarget(p);
    if (hit.kind == AnnotationHitTarget::Kind::handle) {
        setCursorShape(annotationHandleCursor(hit.handle));
    } else if (hit.kind == AnnotationHitTarget::Kind::item) {
        setCursorShape(Qt::OpenHandCursor);
    } else if (AnnotationToolTraits::of(editor_.tool()).press == AnnotationToolPress::placeText) {
        // The text and drawing tools act only inside the selection; outside it the arrow shows
        // that a press would not start anything.
        setCursorShape(region_.contains(p) ? Qt::IBeamCursor : Qt::ArrowCursor);
    } else if (AnnotationToolTraits::of(editor_.tool()).press != AnnotationToolPress::select) {
        setCursorShape(region_.contains(p) ? Qt::CrossCursor : Qt::ArrowCursor);
    } else {
        setCursorShape(SelectionHandles::cursor(region_.handleAt(p, handleTolerance)));
    }
}

void CaptureOverlayView::pointerPressed(const QPointF& p, int clickCount, Qt::KeyboardModifiers) {
    if (isFlashing_)
        return;
    // This branch does not return: the tab moves to the other corner and the same press carries on
    // below. Being first in the chain, it also skips the chrome check that would end the press.
    if (isOnCollapsedRailTab(p)) {
        // With a drawing tool the tab steps aside and the press draws where it landed.
        aiRailInsideCorner_ = aiRailInsideCorner_ == AIActionRailCorner::trailing ? AIActionRailCorner::leading
                                                                                  : AIActionRailCorner::trailing;
        layoutChrome();
    } else if (chromeContains(p)) {
        return;
    }
    // An open text field uses up the press. Outside the field the press commits the text but
    // starts nothing else; a further press is needed for that.
    if (editor_.activeTextField()) {
        const QRectF fieldFrame = toModel(QRectF(editor_.activeTextField()->geometry()));
        if (!fieldFrame.contains(p))
            commitTextEditing(true);
        return;
    }
    if (!region_.rect()) {
        // In this mode the press itself makes the selection, so no drag is set up and the release
        // finds isMouseDown_ false.
        if (region_.picksEntireScreen()) {
            selectEntireScreen();
            if (onEntireScreenSelected)
                onEntireScreenSelected();
            return;
        }
        // Each gesture starts from a fresh DragMode, so no handle, item or rectangle of an earlier
        // one carries over.
        dragMode_ = DragMode{};
        dragMode_.kind = DragMode::Kind::creatingSelection;
        startPress(p);
        region_.beginNewSelection(p);
        redisplay();
        return;
    }

    const AnnotationHitTarget hit = editor_.canvas().hitTarget(p);
    // The item is required as well, because drag and release dereference initialItem without a
    // check.
    if (hit.kind == AnnotationHitTarget::Kind::handle && hit.item) {
        dragMode_ = DragMode{};
        dragMode_.kind = DragMode::Kind::resizingAnnotation;
        dragMode_.annotationHandle = hit.handle;
        dragMode_.initialItem = hit.item;
        startPress(p);
        redisplay();
        return;
    }
    if (hit.kind == AnnotationHitTarget::Kind::item && hit.item) {
        const AnnotationItem item = *hit.item;
        // Selecting comes before the click count is looked at, so the bar shows this item's values
        // whether it is then edited or moved.
        editor_.selectItem(item);
        syncPropertiesBar(item);
        layoutChrome();
        if (clickCount >= 2 && isKind(item, AnnotationGeometry::Kind::text)) {
            beginTextEditing(item.geometry.text(), item, item.geometry.rect().topLeft());
        } else if (clickCount >= 2 && isKind(item, AnnotationGeometry::Kind::counter)) {
            // An empty label is passed as no text at all, the same as for a counter just placed.
            beginTextEditing(item.counterLabel.isEmpty() ? std::nullopt : std::optional<QString>(item.counterLabel),
                             item, item.geometry.center());
        } else {
            dragMode_ = DragMode{};
            dragMode_.kind = DragMode::Kind::movingAnnotation;
            dragMode_.initialItem = item;
            startPress(p);
            redisplay();
        }
        return;
    }
    const AnnotationToolPress press = AnnotationToolTraits::of(editor_.tool()).press;
    // A press beside the selected annotation clears it. For tools that do not draw by dragging,
    // that is all this press does; a drawing tool goes on and starts its draft with the same
    // press.
    if (editor_.deselect()) {
        syncPropertiesBar(std::nullopt);
        layoutChrome();
        redisplay();
        if (press != AnnotationToolPress::drag)
            return;
    }

    if (press == AnnotationToolPress::select) {
        // Handles are tested before the inside, as their tolerance of 8 overlaps it; the other way
        // round, a press just within an edge would move the selection instead of resizing it.
        const SelectionHandle h = region_.handleAt(p, handleTolerance);
        if (h != SelectionHandle::none) {
            dragMode_ = DragMode{};
            dragMode_.kind = DragMode::Kind::resizingSelection;
            dragMode_.selectionHandle = h;
            // The rectangle has a value here, because the case without one returned further up. It
            // stays the basis for the whole drag.
            dragMode_.initialRect = *region_.rect();
            region_.setActiveHandle(h);
            startPress(p);
            redisplay();
        } else if (region_.contains(p)) {
            dragMode_ = DragMode{};
            dragMode_.kind = DragMode::Kind::movingSelection;
            dragMode_.initialRect = *region_.rect();
            region_.setActiveHandle(SelectionHandle::none);
            startPress(p);
            redisplay();
        } else {
            // With the select tool, a press outside the selection ends the overlay. The view may
            // be gone afterwards, so the code returns at once.
            cancel();
        }
        return;
    }

    if (!region_.contains(p))
        return;
    if (press == AnnotationToolPress::placeCounter) {
        // The counter exists on the canvas from the press on, and its label opens for typing right
        // away.
        const AnnotationItem counter = editor_.placeCounter(p);
        syncPropertiesBar(counter);
        layoutChrome();
        beginTextEditing(std::nullopt, counter, p);
        redisplay();
        return;
    }
    if (press == AnnotationToolPress::placeText) {
        beginTextEditing(std::nullopt, std::nullopt, p);
        return;
    }
    dragMode_ = DragMode{};
    dragMode_.kind = DragMode::Kind::drawingAnnotation;
    dragMode_.tool = editor_.tool();
    dragMode_.windowStart = p; // the view covers its window, so window and view points differ only in y
    startPress(p);
    // The draft begins at the press point, although it starts to follow the pointer only after the
    // drawing threshold.
    editor_.beginDraft(p);
    redisplay();
}

void CaptureOverlayView::pointerDragged(const QPointF& p, Qt::KeyboardModifiers modifiers) {
    if (isFlashing_ || !isMouseDown_ || !dragStart_)
        return;
    // The distance from the press point, not from the previous event.
    const double dx = p.x() - dragStart_->x(), dy = p.y() - dragStart_->y();
    switch (dragMode_.kind) {
    case DragMode::Kind::resizingSelection: {
        const Focus before = currentFocus();
        isDragging_ = true;
        region_.resize(dragMode_.initialRect, dragMode_.selectionHandle, dx, dy);
        layoutChrome();
        redisplayFocusChange(before);
        break;
    }
    case DragMode::Kind::movingSelection: {
        const Focus before = currentFocus();
        isDragging_ = true;
        region_.move(dragMode_.initialRect, dx, dy, QSizeF(size()));
        layoutChrome();
        redisplayFocusChange(before);
        break;
    }
    case DragMode::Kind::drawingAnnotation: {
        // From a press at (100, 100), a move to (103, 104) is a distance of 5 and does nothing
        // yet. Once the threshold is passed it is not tested again, so the draft can shrink back
        // below 8.
        if (!isDragging_ &&
            std::hypot(p.x() - dragMode_.windowStart.x(), p.y() - dragMode_.windowStart.y()) >= drawingThreshold) {
            isDragging_ = true;
            setRailOpacity(railAlphaWhileDrawing);
        }
        if (!isDragging_ || !editor_.hasDraft())
            return;
        // The draft's former and new state are both needed, so that the repaint also removes what
        // was drawn before.
        const std::optional<AnnotationItem> before = editor_.updateDraft(p, modifiers);
        invalidateItems(before, editor_.draft()->item);
        break;
    }
    case DragMode::Kind::resizingAnnotation:
    case DragMode::Kind::movingAnnotation: {
        if (!isDragging_) {
            if (std::abs(dx) <= annotationDragThreshold && std::abs(dy) <= annotationDragThreshold)
                return;
            isDragging_ = true;
        }
        // Works from the item as it was at the press together with the full distance, so repeated
        // calls do not add up.
        editor_.dragItem(*dragMode_.initialItem, draggedHandle(dragMode_), modifiers & Qt::ShiftModifier, dx, dy);
        break;
    }
    case DragMode::Kind::none:
        break;
    case DragMode::Kind::creatingSelection: {
        // Where areas cannot be drawn, isDragging_ stays false and the release is treated as a
        // click.
        if (!region_.allowsAreaSelection())
            return;
        // Read before the threshold step, because both isDragging_ and startDraggingNewSelection
        // can change the focus.
        const Focus before = currentFocus();
        if (!isDragging_) {
            if (std::abs(dx) <= selectionDragThreshold && std::abs(dy) <= selectionDragThreshold)
                return;
            isDragging_ = true;
            region_.startDraggingNewSelection();
        }
        region_.dragNewSelection(*dragStart_, p);
        layoutChrome();
        redisplayFocusChange(before);
        break;
    }
    }
}

void CaptureOverlayView::pointerReleased(const QPointF& p, int clickCount, Qt::KeyboardModifiers modifiers) {
    if (isFlashing_ || !isMouseDown_)
        return;
    isMouseDown_ = false;
    // The mode is copied and the member reset before the switch, so every way out, early returns
    // included, leaves no old gesture behind.
    const DragMode mode = dragMode_;
    dragMode_ = DragMode{};
    region_.setActiveHandle(SelectionHandle::none);
    switch (mode.kind) {
    case DragMode::Kind::resizingSelection:
    case DragMode::Kind::movingSelection: {
        // The second click of a double click on a window lands inside the selection its first click
        // made: it runs the rail's first action, once.
        const bool doubleClickOnWindow = !isDragging_ && mode.kind == DragMode::Kind::movingSelection &&
                                         clickCount >= 2 && region_.clickedWindow() && region_.rect() &&
                                         *region_.rect() == region_.clickedWindow()->localBounds;
        // Cleared only now because the double click test above needs it: a pair that ended in a
        // drag must not run an action.
        isDragging_ = false;
        layoutChrome();
        redisplay();
        if (doubleClickOnWindow)
            aiActionRailView_->triggerAction(0);
        break;
    }
    case DragMode::Kind::drawingAnnotation:
        isDragging_ = false;
        // Restored before the draft check, so the rail does not stay faded when there is no draft
        // left to finish.
        setRailOpacity(1.0);
        if (!editor_.hasDraft())
            return;
        // A draft may end without an item; the bar then keeps its state and the repaint still
        // takes place.
        if (const std::optional<AnnotationItem> item = editor_.finishDraft()) {
            syncPropertiesBar(item);
            layoutChrome();
        }
        redisplay();
        break;
    case DragMode::Kind::resizingAnnotation:
    case DragMode::Kind::movingAnnotation:
        // Without a drag the press only selected the item, and no change is handed to the editor.
        if (isDragging_) {
            isDragging_ = false;
            const QPointF s = dragStart_.value_or(p);
            if (s != p) {
                const double dx = p.x() - s.x(), dy = p.y() - s.y();
                // Uses the copied mode, since dragMode_ has been reset by now.
                editor_.finishItemDrag(*mode.initialItem, draggedHandle(mode), modifiers & Qt::ShiftModifier, dx, dy);
            }
        }
        redisplay();
        break;
    case DragMode::Kind::none:
        break;
    case DragMode::Kind::creatingSelection: {
        const bool dragged = isDragging_;
        isDragging_ = false;
        // Passes on whether the threshold was reached, which lets the region tell a drawn area
        // from a click.
        switch (region_.finishNewSelection(p, dragged)) {
        case CaptureRegionSelection::NewSelectionEnd::area:
            // Despite its name, this callback also runs for a drawn area and a clicked window, not
            // just for a whole screen.
            if (onEntireScreenSelected)
                onEntireScreenSelected();
            break;
        case CaptureRegionSelection::NewSelectionEnd::window:
            if (onEntireScreenSelected)
                onEntireScreenSelected();
            layoutChrome();
            redisplay();
            // Covers a double click whose release still ends a new selection. If the first click
            // already made the selection, the movingSelection case above runs the action instead.
            if (clickCount >= 2)
                aiActionRailView_->triggerAction(0);
            return;
        case CaptureRegionSelection::NewSelectionEnd::discarded:
        case CaptureRegionSelection::NewSelectionEnd::nothing:
            break;
        }
        layoutChrome();
        redisplay();
        break;
    }
    }
}

// The region is told whether a press is under way and reports back whether a repaint is needed.
void CaptureOverlayView::pointerExited() {
    if (region_.pointerExited(isMouseDown_ || isDragging_))
        redisplay();
}

// Backs out one step per call: first the text being edited, then the selected annotation, and only
// then the overlay itself.
void CaptureOverlayView::cancelOperation() {
    if (isFlashing_)
        return;
    if (editor_.activeTextField()) {
        cancelTextEditing();
        return;
    }
    if (editor_.deselect()) {
        syncPropertiesBar(std::nullopt);
        layoutChrome();
        redisplay();
        return;
    }
    cancel();
}

// Qt events → model points.

void CaptureOverlayView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = toModel(event->position());
    // The button state held during the move decides between drag and hover, not isMouseDown_;
    // pointerDragged checks that itself.
    if (event->buttons() & Qt::LeftButton)
        pointerDragged(p, event->modifiers());
    else
        pointerMoved(p);
}

void CaptureOverlayView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Kept until the release, because a release event does not carry a click count.
    lastPressClickCount_ = 1;
    pointerPressed(toModel(event->position()), lastPressClickCount_, event->modifiers());
}

// The second press of a double click arrives as this event, with or without a plain press before it
// (the platform decides). It is handled as a press once: when the press came first, this only makes it
// the second click of a pair, and opens the text of a text or counter annotation under it.
void CaptureOverlayView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    lastPressClickCount_ = 2;
    const QPointF p = toModel(event->position());
    // No press is open, so this event stands for the second press and is handled as one in full.
    if (!isMouseDown_) {
        pointerPressed(p, lastPressClickCount_, event->modifiers());
        return;
    }
    if (!region_.rect() || isFlashing_ || editor_.activeTextField())
        return;
    const AnnotationHitTarget hit = editor_.canvas().hitTarget(p);
    if (hit.item && hit.kind == AnnotationHitTarget::Kind::item &&
        (isKind(*hit.item, AnnotationGeometry::Kind::text) || isKind(*hit.item, AnnotationGeometry::Kind::counter))) {
        // The plain press has already begun a move of this item. It is dropped, and the press is
        // repeated with a count of 2, which opens the text instead.
        dragMode_ = DragMode();
        isMouseDown_ = false;
        pointerPressed(p, lastPressClickCount_, event->modifiers());
    }
}

void CaptureOverlayView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pointerReleased(toModel(event->position()), lastPressClickCount_, event->modifiers());
}

void CaptureOverlayView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    pointerExited();
}
