// The editor canvas under the pointer: selecting, drawing, moving and resizing annotations, placing
// counters and texts, editing the crop selection and moving and resizing the watermark pill. Each press
// starts at most one gesture; the document as it was at the press becomes one undo step at the release.
#include "editor/ScreenshotEditorCanvasView.h"

#include "annotation/AnnotationHandles.h"
#include "editor/ScreenshotEditorDocument.h"

#include <QMouseEvent>
#include <QUuid>
#include <climits>
#include <cmath>

namespace {

// Rounds v to the nearest multiple of 1/k, which keeps crop edges on the grid that imageScale
// sets. With k = 2, 10.3 becomes 20.6, then 21, then 10.5. k divides the result, so it must not be
// zero.
double snap(double v, double k) {
    return std::round(v * k) / k; // std::round rounds halves away from zero
}

bool isRight(ScreenshotEditorCanvasView::WatermarkHit c) {
    using W = ScreenshotEditorCanvasView::WatermarkHit;
    return c == W::topRight || c == W::bottomRight;
}

// Canvas y grows upwards, so a top corner lies at the larger y and a positive dy moves it away
// from the frame.
bool isTop(ScreenshotEditorCanvasView::WatermarkHit c) {
    using W = ScreenshotEditorCanvasView::WatermarkHit;
    return c == W::topLeft || c == W::topRight;
}

} // namespace

// MARK: geometry of the crop and watermark drags

QRectF ScreenshotEditorCanvasView::resizedCropRect(SelectionHandle h, const QRectF& r, double dx, double dy) const {
    // dx and dy are measured from the press and r is the crop as it was then, so the result
    // depends on the current pointer position alone and not on the moves in between.
    const QRectF s = document_.screenshotRect();
    const double k = document_.imageScale();
    // The smallest side allowed is kCropMinimum, unless the screenshot or the crop at the press is
    // already smaller. Without the other two terms, touching a handle of such a small crop would
    // force it to grow.
    const double minW = std::min({s.width(), r.width(), kCropMinimum});
    const double minH = std::min({s.height(), r.height(), kCropMinimum});
    double minX = r.left(), maxX = r.right(), minY = r.top(), maxY = r.bottom(); // y up: top() is minY
    using H = SelectionHandle;
    // Each handle moves only the edges in its name, and a corner passes two of these tests. The
    // inner bound keeps the edge on the screenshot and the outer one, applied last, keeps it minW
    // from the opposite edge. With r from 100 to 300, s.left() at 0 and dx = -150, the left edge
    // stops at 0 instead of -50.
    if (h == H::topLeft || h == H::left || h == H::bottomLeft)
        minX = std::min(r.right() - minW, std::max(s.left(), r.left() + dx));
    if (h == H::topRight || h == H::right || h == H::bottomRight)
        maxX = std::max(r.left() + minW, std::min(s.right(), r.right() + dx));
    if (h == H::topLeft || h == H::top || h == H::topRight)
        maxY = std::max(r.top() + minH, std::min(s.bottom(), r.bottom() + dy));
    if (h == H::bottomLeft || h == H::bottom || h == H::bottomRight)
        minY = std::min(r.bottom() - minH, std::max(s.top(), r.top() + dy));
    const double x = snap(minX, k);
    const double y = snap(minY, k);
    // Rounding both edges can bring them closer together than the minimum, so width and height are
    // bounded again after the snap.
    return QRectF(x, y, std::max(minW, snap(maxX, k) - x), std::max(minH, snap(maxY, k) - y));
}

// Slides the crop without changing its size: the position is limited so that the far edges meet
// the screenshot's edges at most, then snapped. With a screenshot from 0 to 800 and a crop 200
// wide at 500, dx = 250 gives 600, not 750.
QRectF ScreenshotEditorCanvasView::movedCropRect(const QRectF& r, double dx, double dy) const {
    const QRectF s = document_.screenshotRect();
    const double k = document_.imageScale();
    const double x = std::min(s.right() - r.width(), std::max(s.left(), r.left() + dx));
    const double y = std::min(s.bottom() - r.height(), std::max(s.top(), r.top() + dy));
    return QRectF(snap(x, k), snap(y, k), r.width(), r.height());
}

// Tells which part of the watermark p touches, for both the press and the hover cursor. The crop
// tool gets none, so a watermark under the crop selection can't catch the pointer.
ScreenshotEditorCanvasView::WatermarkHit ScreenshotEditorCanvasView::watermarkHitTarget(const QPointF& p) const {
    if (activeTool_ == ScreenshotEditorTool::crop)
        return WatermarkHit::none;
    const std::optional<QRectF> f = watermarkFrame();
    if (!f)
        return WatermarkHit::none;
    // Corners react only once the watermark is selected, which is also when their handles are
    // drawn. They are tested before the body because half of the frame's corner area lies inside
    // it and would otherwise start a move.
    if (watermarkSelected_) {
        // Dividing by the magnification makes the reach 8 widget pixels at normal zoom levels: at
        // magnification 2 it is 4 canvas units, at 0.5 it is 16.
        const double k = std::max(magnification_, 0.01);
        const std::pair<WatermarkHit, QPointF> corners[] = {{WatermarkHit::topLeft, QPointF(f->left(), f->bottom())},
                                                            {WatermarkHit::topRight, QPointF(f->right(), f->bottom())},
                                                            {WatermarkHit::bottomRight, QPointF(f->right(), f->top())},
                                                            {WatermarkHit::bottomLeft, QPointF(f->left(), f->top())}};
        for (const auto& [hit, c] : corners)
            if (std::hypot(c.x() - p.x(), c.y() - p.y()) <= 8 / k)
                return hit;
    }
    return f->contains(p) ? WatermarkHit::body : WatermarkHit::none;
}

// Computes the scale from the frame f and scale s0 taken at the press, so repeated moves don't
// compound. The new scale is set first, because the frame's size has to be measured with it before
// the frame can be positioned.
void ScreenshotEditorCanvasView::resizeWatermark(WatermarkHit c, const QRectF& f, double s0, double dx, double dy) {
    const bool right = isRight(c);
    const bool top = isTop(c);
    // The dragged side decides the sign: pulling a left corner left has a negative dx but widens
    // the frame. Sides of 1 or less divide by 1, which avoids a division by zero.
    const double sx = (f.width() + (right ? dx : -dx)) / (f.width() > 1 ? f.width() : 1);
    const double sy = (f.height() + (top ? dy : -dy)) / (f.height() > 1 ? f.height() : 1);
    // The larger of the two factors wins, which keeps the proportions. For a 100 by 40 frame
    // dragged at the top right by (50, 10), sx is 1.5 and sy 1.25, so s0 = 1 becomes 1.5. To
    // shrink it, both axes have to move inwards.
    document_.presentation.watermark.scale = std::clamp(s0 * std::max(sx, sy), 0.5, 2.5);
    const std::optional<QRectF> f2 = watermarkFrame();
    if (!f2)
        return;
    // The opposite corner stays where it was.
    const double x = right ? f.left() : f.right() - f2->width();
    const double y = top ? f.top() : f.bottom() - f2->height();
    document_.setWatermarkCenter(QRectF(x, y, f2->width(), f2->height()));
}

// MARK: press, drag, release

void ScreenshotEditorCanvasView::beginDrag(DragMode mode, const QPointF& p) {
    // The start is kept in canvas units and the drag subtracts it from each later point.
    // isDragging_ stays false until the pointer has passed the threshold, so a plain click moves
    // nothing. The snapshot has to be taken here, before the drag changes the document.
    dragStart_ = p;
    dragMode_ = mode;
    isMouseDown_ = true;
    isDragging_ = false;
    gestureState_ = snapshot();
}

// Adds a numbered counter at q, an image point, and opens its label for editing. The undo step is
// recorded before editing starts, so placing the counter is a step of its own.
void ScreenshotEditorCanvasView::placeCounter(const QPointF& q) {
    const ScreenshotEditorDocumentState before = snapshot();
    AnnotationCounterSequence& sequence = document_.counterSequence;
    // An override set by the user decides the number; otherwise it follows from the counters
    // already in the document.
    const int n = sequence.nextValueOverride.value_or(AnnotationCounterSequence::nextValue(document_.canvas.items));
    const AnnotationItem counter(QUuid::createUuid(), AnnotationGeometry::counter(n, q), style.color, 4,
                                 style.counterFontSize, 1, 0, AnnotationArrowStyle::straight,
                                 AnnotationTextStyle::plain, std::nullopt, std::nullopt, 2, QString());
    document_.canvas.items.append(counter);
    if (sequence.nextValueOverride) {
        // The override moves on by one, stays at INT_MAX instead of overflowing, and is at least
        // 1: 7 gives 8 and -5 gives 1.
        const int v = std::max(n == INT_MAX ? n : n + 1, 1);
        // The new counter is already in the list here. If the automatic number now equals the
        // override, the override is dropped and later numbers follow the items again.
        if (v == AnnotationCounterSequence::nextValue(document_.canvas.items))
            sequence.nextValueOverride.reset();
        else
            sequence.nextValueOverride = v;
    }
    document_.canvas.selectedItemId = counter.id;
    recordUndoState(before);
    notifySelection();
    beginTextEditing(std::nullopt, counter, q);
    update();
}

// Decides by priority what the press means: ending a text edit, then the crop tool, the watermark,
// annotations, and last the active tool on empty ground. Each stage returns once it has used the
// press, so the order of the blocks is the order of precedence.
void ScreenshotEditorCanvasView::handleMousePress(const QPointF& widgetPoint, const QPointF& windowPoint,
                                                  Qt::KeyboardModifiers, int clickCount) {
    AnnotationCanvas& annotations = document_.canvas;
    if (isMouseDown_) {
        // The second press of a double click: the gesture it began never moved, so it goes.
        isMouseDown_ = false;
        isDragging_ = false;
        dragMode_ = DragMode::none;
        dragStart_.reset();
        gestureState_.reset();
    }
    if (textEditingEndedByPress_) {
        // This press already ended text editing as the field lost the focus: it only deselects.
        textEditingEndedByPress_ = false;
        annotations.selectedItemId.reset();
        notifySelection();
        update();
        return;
    }
    const QPointF p = clampedCanvasPoint(widgetPoint);
    // A press while a text field is open only commits the text; it neither selects nor draws.
    if (activeTextField_) {
        commitTextEditing(true);
        return;
    }
    setFocus(Qt::MouseFocusReason);

    if (activeTool_ == ScreenshotEditorTool::crop) {
        if (!cropSelection_)
            return;
        const SelectionHandle handle = SelectionGeometry::handle(p, *cropSelection_, 8);
        // The rectangle at the press is the base for the whole crop drag. A press outside both
        // handles and selection begins no gesture and still returns, so the crop tool can't reach
        // annotations.
        dragRect_ = *cropSelection_;
        if (handle != SelectionHandle::none) {
            dragCropHandle_ = handle;
            beginDrag(DragMode::cropResize, p);
        } else if (cropSelection_->contains(p)) {
            beginDrag(DragMode::cropMove, p);
        }
        return;
    }

    const WatermarkHit hit = watermarkHitTarget(p);
    if (hit != WatermarkHit::none) {
        if (const std::optional<QRectF> frame = watermarkFrame()) {
            // Annotation and watermark are not selected together: taking the watermark releases
            // the annotation first, and the listener is told only if there was one.
            if (annotations.selectedItem()) {
                annotations.selectedItemId.reset();
                notifySelection();
            }
            watermarkSelected_ = true;
            update();
            dragRect_ = *frame;
            dragWatermarkCorner_ = hit;
            dragWatermarkScale_ = document_.presentation.watermark.scale;
            beginDrag(hit == WatermarkHit::body ? DragMode::watermarkMove : DragMode::watermarkResize, p);
            return;
        }
    }
    if (watermarkSelected_) {
        watermarkSelected_ = false;
        update();
    }

    // Annotations are stored in image coordinates, so hit tests and new items use q, while the
    // drag start stays in canvas coordinates as p.
    const QPointF q = imagePoint(p);
    const AnnotationHitTarget target = annotations.hitTarget(q);
    if (target.kind == AnnotationHitTarget::Kind::handle && target.item) {
        // The item is copied as it was at the press, and each resize starts from that copy. The
        // handle must be set for this mode, because the drag dereferences it.
        dragItem_ = target.item;
        dragHandle_ = target.handle;
        beginDrag(DragMode::resizing, p);
        return;
    }
    if (target.kind == AnnotationHitTarget::Kind::item && target.item) {
        const AnnotationItem& item = *target.item;
        annotations.selectedItemId = item.id;
        notifySelection();
        const AnnotationGeometry::Kind kind = item.geometry.kind();
        if (clickCount > 1 && kind == AnnotationGeometry::Kind::text) {
            beginTextEditing(item.geometry.text(), item, item.geometry.rect().topLeft());
        } else if (clickCount > 1 && kind == AnnotationGeometry::Kind::counter) {
            // An empty label is passed as no text, the same way a newly placed counter opens its
            // editor.
            const std::optional<QString> label =
                item.counterLabel.isEmpty() ? std::nullopt : std::optional<QString>(item.counterLabel);
            beginTextEditing(label, item, item.geometry.center());
        } else {
            dragItem_ = item;
            dragHandle_.reset();
            beginDrag(DragMode::moving, p);
            update();
        }
        return;
    }
    // With select, text or counter, a press on empty ground that clears a selection ends there, so
    // deselecting doesn't also place something. The drawing tools go on and start a new shape with
    // the same press.
    if (annotations.selectedItem()) {
        annotations.selectedItemId.reset();
        notifySelection();
        update();
        if (activeTool_ == ScreenshotEditorTool::select || activeTool_ == ScreenshotEditorTool::text ||
            activeTool_ == ScreenshotEditorTool::counter)
            return;
    }
    if (activeTool_ == ScreenshotEditorTool::select) {
        notifySelection();
        update();
        return;
    }
    // This test comes after the hit tests, so an annotation that reaches onto the padding can
    // still be selected and moved there.
    if (!document_.screenshotRect().contains(p))
        return; // annotations start only on the screenshot, never on the padding
    if (activeTool_ == ScreenshotEditorTool::counter) {
        placeCounter(q);
        return;
    }
    if (activeTool_ == ScreenshotEditorTool::text) {
        beginTextEditing(std::nullopt, std::nullopt, q);
        return;
    }
    const std::optional<AnnotationTool> tool = annotationTool(activeTool_);
    if (!tool)
        return;
    beginDrag(DragMode::drawing, p);
    // Drawing measures its threshold in window coordinates, which makes the distance needed
    // independent of the magnification.
    dragStartWindow_ = windowPoint;
    draft_ = AnnotationDraft::begin(*tool, q, style);
}

// Applies the current offset from the press to the state saved at the press, according to the mode
// that the press chose. Without a gesture in progress it does nothing.
void ScreenshotEditorCanvasView::handleMouseDrag(const QPointF& widgetPoint, const QPointF& windowPoint,
                                                 Qt::KeyboardModifiers modifiers) {
    if (!isMouseDown_ || !dragStart_)
        return;
    const QPointF p = clampedCanvasPoint(widgetPoint);
    const double dx = p.x() - dragStart_->x();
    const double dy = p.y() - dragStart_->y();
    // Once the threshold is passed the drag stays active until release, so returning to the start
    // puts the object back instead of freezing it. Apart from drawing, more than 2 canvas units on
    // one axis are needed.
    if (!isDragging_) {
        const bool passed = dragMode_ == DragMode::drawing
                                ? std::hypot(windowPoint.x() - dragStartWindow_.x(),
                                             windowPoint.y() - dragStartWindow_.y()) >= kDrawThreshold
                                : (std::abs(dx) > 2 || std::abs(dy) > 2);
        if (!passed)
            return;
        isDragging_ = true;
    }
    switch (dragMode_) {
    case DragMode::cropResize:
        setCropSelection(resizedCropRect(dragCropHandle_, dragRect_, dx, dy));
        break;
    case DragMode::cropMove:
        setCropSelection(movedCropRect(dragRect_, dx, dy));
        break;
    case DragMode::drawing:
        if (draft_) {
            // The draft's former shape is kept so that the area it leaves is repainted as well as
            // the one it enters.
            const std::optional<AnnotationItem> before = draft_->item;
            draft_->update(imagePoint(p), modifiers, style, opacity_, 1.0, std::nullopt,
                           AnnotationArrowStyle::straight);
            invalidateItemAreas(before, draft_->item);
        }
        break;
    case DragMode::moving:
    case DragMode::resizing:
        if (dragItem_) {
            // Both ends are mapped to the image before subtracting, so a turn, flip or scale in
            // the mapping also applies to the offset. Using dx and dy directly would move the item
            // the wrong way on a turned image.
            const QPointF q0 = imagePoint(*dragStart_);
            const QPointF q1 = imagePoint(p);
            const double ddx = q1.x() - q0.x();
            const double ddy = q1.y() - q0.y();
            const AnnotationItem moved =
                dragMode_ == DragMode::moving
                    ? dragItem_->offsetBy(ddx, ddy)
                    : AnnotationHandles::resize(*dragItem_, *dragHandle_, modifiers & Qt::ShiftModifier, ddx, ddy);
            const std::optional<AnnotationItem> replaced = AnnotationCanvas::replaceItem(moved, document_.canvas.items);
            invalidateItemAreas(replaced, moved);
        }
        break;
    case DragMode::watermarkMove:
        document_.setWatermarkCenter(dragRect_.translated(dx, dy));
        update();
        break;
    case DragMode::watermarkResize:
        resizeWatermark(dragWatermarkCorner_, dragRect_, dragWatermarkScale_, dx, dy);
        update();
        break;
    case DragMode::none:
        break;
    }
}

// Ends the gesture: the flags are cleared first, so callbacks run with no gesture active, then the
// mode decides whether an undo step is recorded. A release without a press is ignored.
void ScreenshotEditorCanvasView::handleMouseRelease() {
    if (!isMouseDown_)
        return;
    const DragMode mode = dragMode_;
    isMouseDown_ = false;
    isDragging_ = false;
    dragStart_.reset();
    dragMode_ = DragMode::none;
    switch (mode) {
    case DragMode::watermarkMove:
    case DragMode::watermarkResize:
        // A click that changed nothing leaves no step, since the history compares the states
        // before and after.
        commitGestureUndoState();
        refreshLayout();
        if (onDocumentChanged)
            onDocumentChanged();
        break;
    case DragMode::moving:
    case DragMode::resizing:
        commitGestureUndoState();
        notifySelection();
        break;
    case DragMode::drawing: {
        const std::optional<AnnotationItem> item = draft_ ? draft_->itemToCommit() : std::nullopt;
        if (item) {
            // The item has to be in the document before the commit, because the step is recorded
            // by comparing the press state with the document as it is now.
            document_.canvas.items.append(*item);
            document_.canvas.selectedItemId = item->id;
            commitGestureUndoState();
            notifySelection();
        } else {
            gestureState_.reset();
        }
        draft_.reset();
        break;
    }
    case DragMode::cropResize:
    case DragMode::cropMove:
        gestureState_.reset(); // the crop becomes a step only when it is applied
        break;
    case DragMode::none:
        break;
    }
    dragItem_.reset();
    update();
}

// Other buttons go to QWidget, which ignores them and so lets the parent handle them.
void ScreenshotEditorCanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    handleMousePress(event->position(), event->scenePosition(), event->modifiers(), 1);
    event->accept();
}

// Qt delivers the second press of a double click here instead of as a press, so it is forwarded
// with a click count of 2, which opens texts and counters for editing.
void ScreenshotEditorCanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    handleMousePress(event->position(), event->scenePosition(), event->modifiers(), 2);
    event->accept();
}

void ScreenshotEditorCanvasView::mouseMoveEvent(QMouseEvent* event) {
    // With the button held the move belongs to the gesture and the cursor is left alone; otherwise
    // it only refreshes the hover cursor.
    if (event->buttons() & Qt::LeftButton)
        handleMouseDrag(event->position(), event->scenePosition(), event->modifiers());
    else
        updateCursor(canvasPoint(event->position()));
}

void ScreenshotEditorCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        handleMouseRelease();
}

// MARK: cursors

Qt::CursorShape ScreenshotEditorCanvasView::toolCursor() const {
    switch (activeTool_) {
    case ScreenshotEditorTool::select:
        return Qt::ArrowCursor;
    case ScreenshotEditorTool::text:
        return Qt::IBeamCursor;
    default:
        return Qt::CrossCursor;
    }
}

// Tests targets in the same order as a press and with the same handle distance for the crop, so
// the cursor shows what a press would grab.
void ScreenshotEditorCanvasView::updateCursor(const QPointF& p) {
    if (activeTool_ == ScreenshotEditorTool::crop && cropSelection_) {
        const SelectionHandle h = SelectionGeometry::handle(p, *cropSelection_, 8);
        if (h != SelectionHandle::none)
            setCursor(SelectionHandles::cursor(h));
        else
            setCursor(cropSelection_->contains(p) ? Qt::OpenHandCursor : Qt::ArrowCursor);
        return;
    }
    const WatermarkHit hit = watermarkHitTarget(p);
    if (hit != WatermarkHit::none) {
        setCursor(hit == WatermarkHit::body ? Qt::OpenHandCursor : Qt::CrossCursor);
        return;
    }
    const AnnotationHitTarget target = document_.canvas.hitTarget(imagePoint(p));
    if (target.kind == AnnotationHitTarget::Kind::handle)
        setCursor(AnnotationHandles::cursor(target.handle));
    else if (target.kind == AnnotationHitTarget::Kind::item)
        setCursor(Qt::OpenHandCursor);
    else
        setCursor(toolCursor());
}
