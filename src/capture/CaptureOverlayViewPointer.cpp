// Pointer handling of the capture overlay: hovering windows, picking and dragging the selection, and
// drawing, selecting, moving and resizing annotations inside it.
#include "capture/CaptureOverlayView.h"

#include "ai/actions/AIActionRailView.h"
#include "annotation/AnnotationHandles.h"
#include "capture/CapturePropertiesBarView.h"
#include "capture/CaptureToolbarView.h"
#include "capture/WindowDetector.h"

#include <QMouseEvent>
#include <climits>
#include <cmath>

namespace {

// Compared per axis with <=, so an offset of exactly 4 on both axes is still a click and more than
// 4 on either starts a selection.
constexpr double selectionDragThreshold = 4;
constexpr double annotationDragThreshold = 2;
// Compared with the straight distance and >=: an offset of (5, 6) is about 7.8 and draws nothing
// yet, while (6, 6) is about 8.5 and starts the drawing.
constexpr double drawingThreshold = 8;
// Applies to each side separately when a dragged selection is released.
constexpr double minimumSelection = 15;
constexpr double handleTolerance = 8;
constexpr double railAlphaWhileDrawing = 0.4;

// Two empty values count as the same window, so moving over bare desktop causes no repaint; one
// empty value counts as a change.
bool sameWindow(const std::optional<DetectedWindow>& a, const std::optional<DetectedWindow>& b) {
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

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
    // Corner handles end up here with the plain arrow, as do handles without a case of their own.
    default:
        return Qt::ArrowCursor;
    }
}

bool isKind(const AnnotationItem& item, AnnotationGeometry::Kind kind) {
    return item.geometry.kind() == kind;
}

} // namespace

bool CaptureOverlayView::chromeContains(const QPointF& p) const {
    // Widget geometry has its origin at the top left, so the model point is flipped first: in a
    // view 600 high, (40, 580) is compared as (40, 20).
    const QPoint w = toWidget(QRectF(p, QSizeF(0, 0))).topLeft().toPoint();
    for (const QWidget* bar :
         {static_cast<const QWidget*>(toolbarView_), static_cast<const QWidget*>(propertiesBarView_),
          static_cast<const QWidget*>(aiActionRailView_)})
        if (bar->isVisible() && bar->geometry().contains(w))
            return true;
    return false;
}

// Arms a press without starting a drag: isDragging_ stays false until pointerDragged sees enough
// movement, and pointerReleased uses that to tell a click from a drag. Later offsets are measured
// from dragStart_.
void CaptureOverlayView::startPress(const QPointF& p) {
    dragStart_ = p;
    isMouseDown_ = true;
    isDragging_ = false;
}

// Sets the cursor for a move without the left button. The order of the tests follows that of
// pointerPressed, so the cursor announces what a press would do: bars first, then window picking
// while nothing is selected, then annotations, and last the active tool.
void CaptureOverlayView::pointerMoved(const QPointF& p) {
    if (chromeContains(p)) {
        setCursorShape(Qt::ArrowCursor);
        return;
    }
    if (!selectionRect_) {
        if (isMouseDown_ || isDragging_)
            return;
        if (picksEntireScreen_) {
            setScreenHovered(true);
            setCursorShape(Qt::PointingHandCursor);
            return;
        }
        const std::optional<DetectedWindow> w = WindowDetector::window(detectedWindows_, p);
        // Moves arrive far more often than the window under the pointer changes; only a change
        // repaints.
        if (!sameWindow(w, hoveredWindow_)) {
            hoveredWindow_ = w;
            redisplay();
        }
        setCursorShape(Qt::CrossCursor);
        return;
    }
    // An annotation under the pointer takes precedence over the tool, so even with a drawing tool
    // it shows the cursor for moving or resizing.
    const AnnotationHitTarget hit = canvas_.hitTarget(p);
    if (hit.kind == AnnotationHitTarget::Kind::handle) {
        setCursorShape(annotationHandleCursor(hit.handle));
    } else if (hit.kind == AnnotationHitTarget::Kind::item) {
        setCursorShape(Qt::OpenHandCursor);
    } else if (activeTool_ == AnnotationTool::text) {
        setCursorShape(selectionRect_->contains(p) ? Qt::IBeamCursor : Qt::ArrowCursor);
    } else if (activeTool_ != AnnotationTool::select) {
        setCursorShape(selectionRect_->contains(p) ? Qt::CrossCursor : Qt::ArrowCursor);
    } else {
        setCursorShape(SelectionHandles::cursor(SelectionGeometry::handle(p, *selectionRect_, handleTolerance)));
    }
}

// Decides what a press means by going through the candidates in order and stopping at the first
// that claims it: open text field, first selection, annotation handle, annotation body, then the
// active tool. Presses that may become drags record a dragMode_ and call startPress;
// pointerDragged and pointerReleased continue from there.
void CaptureOverlayView::pointerPressed(const QPointF& p, int clickCount, Qt::KeyboardModifiers) {
    if (isFlashing_)
        return;
    if (isOnCollapsedRailTab(p)) {
        // With a drawing tool the tab steps aside and the press draws where it landed.
        aiRailInsideCorner_ = aiRailInsideCorner_ == AIActionRailCorner::trailing ? AIActionRailCorner::leading
                                                                                  : AIActionRailCorner::trailing;
        layoutChrome();
    } else if (chromeContains(p)) {
        return;
    }
    // An open field uses up the press: outside it commits the text, inside it does nothing more.
    // The same click therefore never also draws or selects.
    if (activeTextField_) {
        const QRectF fieldFrame = toModel(QRectF(activeTextField_->geometry()));
        if (!fieldFrame.contains(p))
            commitTextEditing(true);
        return;
    }
    if (!selectionRect_) {
        // Picking a whole screen needs no drag, so the selection is made on the press and no drag
        // mode is set.
        if (picksEntireScreen_) {
            selectEntireScreen();
            if (onEntireScreenSelected)
                onEntireScreenSelected();
            return;
        }
        dragMode_ = DragMode{};
        dragMode_.kind = DragMode::Kind::creatingSelection;
        startPress(p);
        // The window is only remembered here. A release without a drag selects it; passing the
        // drag threshold clears it in favour of a free rectangle.
        clickedWindow_ = WindowDetector::window(detectedWindows_, p);
        hoveredWindow_ = clickedWindow_;
        selectionRect_.reset();
        redisplay();
        return;
    }

    const AnnotationHitTarget hit = canvas_.hitTarget(p);
    if (hit.kind == AnnotationHitTarget::Kind::handle && hit.item) {
        dragMode_ = DragMode{};
        dragMode_.kind = DragMode::Kind::resizingAnnotation;
        dragMode_.annotationHandle = hit.handle;
        // The item as it was at the press is kept, because each drag step and the release compute
        // from it with the total offset.
        dragMode_.initialItem = hit.item;
        startPress(p);
        redisplay();
        return;
    }
    if (hit.kind == AnnotationHitTarget::Kind::item && hit.item) {
        const AnnotationItem item = *hit.item;
        canvas_.selectedItemId = item.id;
        // The item is selected first, since layoutChrome shows the properties bar for a selected
        // item even with the select tool.
        syncPropertiesBar(item);
        layoutChrome();
        if (clickCount >= 2 && isKind(item, AnnotationGeometry::Kind::text)) {
            // With y pointing up, the rectangle's topLeft() has the smallest y and is the lower
            // left corner on screen.
            beginTextEditing(item.geometry.text(), item, item.geometry.rect().topLeft());
        } else if (clickCount >= 2 && isKind(item, AnnotationGeometry::Kind::counter)) {
            // An empty label is passed as no text at all, the same way as for a newly placed
            // counter.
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
    // The press landed beside all annotations, so it drops the current selection of one. With the
    // select, counter and text tools it ends there; with the other tools the same press goes on to
    // start a drawing.
    if (canvas_.selectedItem()) {
        canvas_.selectedItemId.reset();
        syncPropertiesBar(std::nullopt);
        layoutChrome();
        redisplay();
        if (activeTool_ == AnnotationTool::select || activeTool_ == AnnotationTool::counter ||
            activeTool_ == AnnotationTool::text)
            return;
    }

    if (activeTool_ == AnnotationTool::select) {
        // Handles are tested before the inside of the rectangle, because their tolerance reaches
        // into it and a press near an edge should resize rather than move.
        const SelectionHandle h = SelectionGeometry::handle(p, *selectionRect_, handleTolerance);
        if (h != SelectionHandle::none) {
            dragMode_ = DragMode{};
            dragMode_.kind = DragMode::Kind::resizingSelection;
            dragMode_.selectionHandle = h;
            dragMode_.initialRect = *selectionRect_;
            activeHandle_ = h;
            startPress(p);
            redisplay();
        } else if (selectionRect_->contains(p)) {
            dragMode_ = DragMode{};
            dragMode_.kind = DragMode::Kind::movingSelection;
            dragMode_.initialRect = *selectionRect_;
            activeHandle_ = SelectionHandle::none;
            startPress(p);
            redisplay();
        } else {
            cancel();
        }
        return;
    }

    // New annotations start only inside the selection; a press outside is ignored, unlike with the
    // select tool.
    if (!selectionRect_->contains(p))
        return;
    if (activeTool_ == AnnotationTool::counter) {
        // An override set for the sequence wins; otherwise the number comes from the counters on
        // the canvas.
        const int number =
            counterSequence_.nextValueOverride.value_or(AnnotationCounterSequence::nextValue(canvas_.items));
        AnnotationItem counter(QUuid::createUuid(), AnnotationGeometry::counter(number, p), style_.color, 4,
                               style_.counterFontSize, 1, 0, AnnotationArrowStyle::straight, AnnotationTextStyle::plain,
                               std::nullopt, std::nullopt, 2, QString());
        canvas_.add(counter);
        if (counterSequence_.nextValueOverride) {
            // The override moves on by one but stays at INT_MAX instead of overflowing, and never
            // falls below 1: after 5 comes 6, after -3 comes 1. If 6 is also what the canvas now
            // yields by itself, the override is dropped, otherwise it stays. The comparison needs
            // the new counter to be on the canvas already.
            const int next = std::max(number == INT_MAX ? number : number + 1, 1);
            if (next == AnnotationCounterSequence::nextValue(canvas_.items))
                counterSequence_.nextValueOverride.reset();
            else
                counterSequence_.nextValueOverride = next;
        }
        syncPropertiesBar(counter);
        layoutChrome();
        // The label editor opens right away on the counter just placed, with no text yet.
        beginTextEditing(std::nullopt, counter, p);
        redisplay();
        return;
    }
    if (activeTool_ == AnnotationTool::text) {
        // No item is added for a new text here; the editor opens with only a position.
        beginTextEditing(std::nullopt, std::nullopt, p);
        return;
    }
    dragMode_ = DragMode{};
    dragMode_.kind = DragMode::Kind::drawingAnnotation;
    dragMode_.tool = activeTool_;
    dragMode_.windowStart = p; // the view covers its window, so window and view points differ only in y
    startPress(p);
    AnnotationDraft draft{activeTool_, p, std::nullopt, {}};
    // A pen draft holds an item with its first point from the press on; other tools start without
    // one, and later drag steps update the draft.
    if (activeTool_ == AnnotationTool::pen) {
        draft.penPoints = {p};
        draft.item = AnnotationItem(QUuid::createUuid(), AnnotationGeometry::pen({p}), style_.color, style_.strokeWidth,
                                    16, 1, 0);
    }
    draft_ = draft;
    redisplay();
}

// Applies one drag step to whatever the press recorded in dragMode_. Offsets are totals since the
// press, not differences from the last step, so results are computed from the initial rectangle or
// item and rounding or clamping does not add up.
void CaptureOverlayView::pointerDragged(const QPointF& p, Qt::KeyboardModifiers modifiers) {
    if (isFlashing_ || !isMouseDown_ || !dragStart_)
        return;
    const double dx = p.x() - dragStart_->x(), dy = p.y() - dragStart_->y();
    switch (dragMode_.kind) {
    case DragMode::Kind::resizingSelection:
        isDragging_ = true;
        clickedWindow_.reset();
        selectionRect_ = SelectionGeometry::resize(dragMode_.initialRect, dragMode_.selectionHandle, dx, dy);
        layoutChrome();
        redisplay();
        break;
    case DragMode::Kind::movingSelection: {
        isDragging_ = true;
        clickedWindow_.reset();
        QRectF r = dragMode_.initialRect.translated(dx, dy);
        // Keeps the moved selection inside the view: with a width of 300 in a view 800 wide, x
        // runs from 0 to 500, so 560 becomes 500 and -20 becomes 0. The outer max wins if the
        // selection is larger than the view.
        r.moveTo(std::max(std::min(r.x(), width() - r.width()), 0.0),
                 std::max(std::min(r.y(), height() - r.height()), 0.0));
        selectionRect_ = r;
        layoutChrome();
        redisplay();
        break;
    }
    case DragMode::Kind::drawingAnnotation: {
        if (!isDragging_ &&
            std::hypot(p.x() - dragMode_.windowStart.x(), p.y() - dragMode_.windowStart.y()) >= drawingThreshold) {
            // From here on the distance is not tested again, so a stroke may lead back to its
            // start. The rail stays faded until the release restores it.
            isDragging_ = true;
            setRailOpacity(railAlphaWhileDrawing);
        }
        if (!isDragging_ || !draft_)
            return;
        // Taken before the update, because the area of the old shape has to be repainted as well
        // or parts of it would remain.
        const std::optional<AnnotationItem> before = draft_->item;
        draft_->update(p, modifiers, style_, opacity_, 1, std::nullopt, AnnotationArrowStyle::straight);
        invalidateItems(before, draft_->item);
        break;
    }
    case DragMode::Kind::resizingAnnotation:
    case DragMode::Kind::movingAnnotation: {
        // The threshold guards only the start, so a plain click does not shift the item, yet a
        // running drag can return it to within 2 of its origin.
        if (!isDragging_) {
            if (std::abs(dx) <= annotationDragThreshold && std::abs(dy) <= annotationDragThreshold)
                return;
            isDragging_ = true;
        }
        const AnnotationItem& initial = *dragMode_.initialItem;
        const AnnotationItem live =
            dragMode_.kind == DragMode::Kind::resizingAnnotation
                ? AnnotationHandles::resize(initial, dragMode_.annotationHandle, modifiers & Qt::ShiftModifier, dx, dy)
                : initial.offsetBy(dx, dy);
        const std::optional<AnnotationItem> previous = canvas_.replaceItem(live);
        // No previous item means that nothing on the canvas was replaced, so there is nothing to
        // repaint.
        if (!previous)
            return;
        invalidateItems(previous, live);
        break;
    }
    case DragMode::Kind::none:
        break;
    case DragMode::Kind::creatingSelection:
        // Returning before isDragging_ is set makes the release count as a click, so without area
        // selection a press that wanders still picks the window it began on.
        if (!allowsAreaSelection_)
            return;
        if (!isDragging_) {
            if (std::abs(dx) <= selectionDragThreshold && std::abs(dy) <= selectionDragThreshold)
                return;
            isDragging_ = true;
            // The drag is now real: the window candidates go, and the release takes the dragged
            // rectangle.
            hoveredWindow_.reset();
            clickedWindow_.reset();
        }
        // Normalised so that dragging works in all directions: from (300, 200) to (120, 260) gives
        // x 120, y 200, width 180 and height 60.
        selectionRect_ =
            QRectF(std::min(p.x(), dragStart_->x()), std::min(p.y(), dragStart_->y()), std::abs(dx), std::abs(dy));
        layoutChrome();
        redisplay();
        break;
    }
}

// Finishes the press according to its mode, with isDragging_ telling a drag from a click. Without
// a recorded press it does nothing, so a release after a press that a text field or bar used up
// has no effect.
void CaptureOverlayView::pointerReleased(const QPointF& p, int clickCount, Qt::KeyboardModifiers modifiers) {
    if (isFlashing_ || !isMouseDown_)
        return;
    isMouseDown_ = false;
    // Copied before the reset because the cases still need its data, while layoutChrome below must
    // already see that no drag is running.
    const DragMode mode = dragMode_;
    dragMode_ = DragMode{};
    activeHandle_ = SelectionHandle::none;
    switch (mode.kind) {
    case DragMode::Kind::resizingSelection:
    case DragMode::Kind::movingSelection: {
        // The second click of a double click on a window lands inside the selection its first click
        // made: it runs the rail's first action, once.
        const bool doubleClickOnWindow = !isDragging_ && mode.kind == DragMode::Kind::movingSelection &&
                                         clickCount >= 2 && clickedWindow_ && selectionRect_ &&
                                         *selectionRect_ == clickedWindow_->localBounds;
        // Cleared before the layout, so that the bars are measured afresh instead of taking the
        // sizes cached during the drag.
        isDragging_ = false;
        layoutChrome();
        redisplay();
        // Each drag step sets isDragging_ and clears clickedWindow_, so a second click that moved
        // the selection does not get here.
        if (doubleClickOnWindow)
            aiActionRailView_->triggerAction(0);
        break;
    }
    case DragMode::Kind::drawingAnnotation:
        isDragging_ = false;
        setRailOpacity(1.0);
        if (!draft_)
            return;
        // A draft may have nothing to commit, for example when the press never became a drawing;
        // it is then discarded without touching the canvas.
        if (const std::optional<AnnotationItem> item = draft_->itemToCommit()) {
            canvas_.add(*item);
            syncPropertiesBar(item);
            layoutChrome();
        }
        draft_.reset();
        redisplay();
        break;
    case DragMode::Kind::resizingAnnotation:
    case DragMode::Kind::movingAnnotation:
        if (isDragging_) {
            isDragging_ = false;
            const QPointF s = dragStart_.value_or(p);
            if (s != p) {
                const double dx = p.x() - s.x(), dy = p.y() - s.y();
                // Computed once more from the release point, which can differ from the position of
                // the last move event.
                const AnnotationItem& initial = *mode.initialItem;
                const AnnotationItem finalItem = mode.kind == DragMode::Kind::resizingAnnotation
                                                     ? AnnotationHandles::resize(initial, mode.annotationHandle,
                                                                                 modifiers & Qt::ShiftModifier, dx, dy)
                                                     : initial.offsetBy(dx, dy);
                // The live steps have already changed the item on the canvas. Putting the initial
                // one back lets updateItem see a single change from before the drag to its end.
                canvas_.replaceItem(initial);
                canvas_.updateItem(finalItem);
            }
        }
        redisplay();
        break;
    case DragMode::Kind::none:
        break;
    case DragMode::Kind::creatingSelection:
        if (isDragging_) {
            isDragging_ = false;
            if (selectionRect_ &&
                (selectionRect_->width() < minimumSelection || selectionRect_->height() < minimumSelection)) {
                selectionRect_.reset();
                hoveredWindow_ = WindowDetector::window(detectedWindows_, p);
            } else if (selectionRect_ && onEntireScreenSelected) {
                // Despite its name, the callback also runs for a dragged area and for a clicked
                // window.
                onEntireScreenSelected();
            }
        } else if (clickedWindow_) {
            // A click selects the full bounds of the window found at the press, not one found at
            // the release point.
            selectionRect_ = clickedWindow_->localBounds;
            hoveredWindow_.reset();
            if (onEntireScreenSelected)
                onEntireScreenSelected();
            layoutChrome();
            redisplay();
            // The count is already 2 here when the double click event arrived while the first
            // press was still open; selecting the window and running the action then happen in one
            // release.
            if (clickCount >= 2)
                aiActionRailView_->triggerAction(0);
            return;
        } else {
            // A click on no window leaves the view without a selection, ready for the next
            // attempt.
            selectionRect_.reset();
            hoveredWindow_ = WindowDetector::window(detectedWindows_, p);
        }
        layoutChrome();
        redisplay();
        break;
    }
}

void CaptureOverlayView::pointerExited() {
    if (isScreenHovered_) {
        isScreenHovered_ = false;
        redisplay();
    }
    // The highlight stays while a press is open, because the pointer may leave and return during a
    // drag.
    if (!isMouseDown_ && !isDragging_ && !selectionRect_ && hoveredWindow_) {
        hoveredWindow_.reset();
        redisplay();
    }
}

// Undoes one layer per call: first an open text edit, then the selected annotation, and only when
// neither exists the capture itself through cancel().
void CaptureOverlayView::cancelOperation() {
    if (isFlashing_)
        return;
    if (activeTextField_) {
        cancelTextEditing();
        return;
    }
    if (canvas_.selectedItem()) {
        canvas_.selectedItemId.reset();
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
    // A move with another button held counts as hovering, since only the left button starts a
    // press.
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
    // Remembered because a release event carries no click count; pointerReleased gets the value of
    // the press before it.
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
    // Stored before the checks below, so the coming release counts as the second click even if
    // nothing else happens here.
    lastPressClickCount_ = 2;
    const QPointF p = toModel(event->position());
    // The first click was already released, so this event is the second press and takes the normal
    // path with a count of 2.
    if (!isMouseDown_) {
        pointerPressed(p, lastPressClickCount_, event->modifiers());
        return;
    }
    if (!selectionRect_ || isFlashing_ || activeTextField_)
        return;
    const AnnotationHitTarget hit = canvas_.hitTarget(p);
    if (hit.item && hit.kind == AnnotationHitTarget::Kind::item &&
        (isKind(*hit.item, AnnotationGeometry::Kind::text) || isKind(*hit.item, AnnotationGeometry::Kind::counter))) {
        // The press that came first has started a move of this annotation. It is withdrawn and the
        // press run again with a count of 2, which opens the editor; the release that follows then
        // finds no open press.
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
