// The editor canvas: its coordinates, drawing, undo history and the editing commands the window calls.
#include "editor/ScreenshotEditorCanvasView.h"

#include "annotation/AnnotationColorPreferences.h"
#include "annotation/AnnotationStyleChange.h"
#include "capture/engine/CaptureEngine.h"
#include "editor/ScreenshotEditorDocument.h"

#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>

// Shows the document at a chosen magnification and turns editing commands into undoable changes.
// Canvas coordinates have y pointing up and are converted to widget pixels for painting and back
// for input, while annotations use image coordinates. A command takes a snapshot, changes the
// document and passes the snapshot to recordUndoState, which adds a step only if something
// differs. Longer interactions hold one snapshot from begin to end and so become a single step.
// Callbacks then report changes to the owner.
ScreenshotEditorCanvasView::ScreenshotEditorCanvasView(ScreenshotEditorDocument& document,
                                                       const std::optional<AnnotationStyle>& initialStyle,
                                                       QWidget* parent)
    : QWidget(parent), style(initialStyle.value_or(CaptureEngine::defaultAnnotationStyle())), document_(document) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and the hover cursor would
    // not change.
    setMouseTracking(true);
    // The widget doesn't promise to paint each of its pixels, so Qt prepares the background before
    // paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(toolCursor());
    refreshLayout();
}

ScreenshotEditorCanvasView::~ScreenshotEditorCanvasView() {
    // Detaches the open text field, so it can't call back into a canvas that is being destroyed.
    if (activeTextField_)
        activeTextField_->setDelegate(nullptr);
}

// MARK: coordinates

void ScreenshotEditorCanvasView::setMagnification(double magnification) {
    // The lower bound also keeps the divisions in canvasPoint away from zero. The text field is
    // placed last, because its position depends on the new magnification.
    magnification_ = std::clamp(magnification, 0.01, 64.0);
    refreshLayout();
    placeTextField();
}

// Fits the widget to the scaled output. It has to run after changes to the magnification or to the
// output size.
void ScreenshotEditorCanvasView::refreshLayout() {
    const ScreenshotEditorDocument::OutputSize size = document_.outputSize();
    // Partial pixels round up, but 1e-6 is taken off first to absorb floating-point noise: 100 *
    // 1.1 comes out slightly above 110 and would otherwise give 111. An empty output still gets
    // one pixel.
    const QSize pixels(std::max(1, int(std::ceil(size.width * magnification_ - 1e-6))),
                       std::max(1, int(std::ceil(size.height * magnification_ - 1e-6))));
    if (this->size() != pixels)
        setFixedSize(pixels);
    update();
}

// Divides by the magnification and flips y. With an output height of 100 and magnification 2,
// widget y = 50 becomes 100 - 25 = 75; widgetPoint turns 75 back into 50.
QPointF ScreenshotEditorCanvasView::canvasPoint(const QPointF& p) const {
    const double h = document_.outputSize().height;
    return QPointF(p.x() / magnification_, h - p.y() / magnification_);
}

QPointF ScreenshotEditorCanvasView::widgetPoint(const QPointF& c) const {
    const double h = document_.outputSize().height;
    return QPointF(c.x() * magnification_, (h - c.y()) * magnification_);
}

// The flip exchanges top and bottom, so the canvas rectangle's larger y supplies the upper widget
// corner.
QRectF ScreenshotEditorCanvasView::widgetRect(const QRectF& r) const {
    return QRectF(widgetPoint(QPointF(r.left(), r.bottom())), widgetPoint(QPointF(r.right(), r.top()))).normalized();
}

QRectF ScreenshotEditorCanvasView::canvasRectFromWidget(const QRectF& r) const {
    return QRectF(canvasPoint(r.bottomLeft()), canvasPoint(r.topRight())).normalized();
}

QPointF ScreenshotEditorCanvasView::imagePoint(const QPointF& canvasPoint) {
    return document_.layoutTransforms().canvasToImage.map(canvasPoint);
}

// Holds the point on the output. During a drag the pointer can leave the widget, and x = -30 then
// counts as 0.
QPointF ScreenshotEditorCanvasView::clampedCanvasPoint(const QPointF& widgetPoint) const {
    const ScreenshotEditorDocument::OutputSize size = document_.outputSize();
    const QPointF p = canvasPoint(widgetPoint);
    return QPointF(std::clamp(p.x(), 0.0, size.width), std::clamp(p.y(), 0.0, size.height));
}

// MARK: drawing

void ScreenshotEditorCanvasView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The clip is set before the transform, while coordinates are still widget pixels like the
    // event's rectangle. What follows is drawn in canvas units with y up.
    painter.setClipRect(event->rect());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setWorldTransform(
        ScreenshotEditorDocument::canvasToDevice(document_.outputSize().height * magnification_, magnification_));
    // An unfinished drawing isn't in the document yet, so it is handed over separately to be
    // visible during the drag.
    const std::optional<AnnotationItem> draftItem = draft_ ? draft_->item : std::nullopt;
    // During a slider drag every frame is drawn from scratch: no cache is built for a passing value.
    document_.drawOnScreen(painter, draftItem, !presentationInteractionState_, magnification_);
    if (activeTool_ == ScreenshotEditorTool::crop)
        drawCropOverlay(painter);
    else
        drawWatermarkSelection(painter);
}

// Darkens what the crop would remove and draws the frame, the lines at the thirds and the handles
// over it. Without a selection the whole screenshot counts as selected.
void ScreenshotEditorCanvasView::drawCropOverlay(QPainter& painter) const {
    const ScreenshotEditorDocument::OutputSize size = document_.outputSize();
    const QRectF r = cropSelection_.value_or(document_.screenshotRect());
    painter.save();
    QPainterPath dim;
    // With the odd-even rule, a point inside both rectangles is counted twice and stays clear,
    // while one inside the outer rectangle alone is filled.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(QRectF(0, 0, size.width, size.height));
    dim.addRect(r);
    painter.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.48f));
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    // Moving the outline in by half its width of 1 keeps the stroke inside the selection.
    painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.52f), 0.5));
    for (int i = 1; i <= 2; ++i) {
        const double x = r.left() + r.width() * i / 3;
        const double y = r.top() + r.height() * i / 3;
        painter.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        painter.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    SelectionGeometry::drawSelection(painter, r);
    painter.restore();
}

void ScreenshotEditorCanvasView::drawWatermarkSelection(QPainter& painter) const {
    const std::optional<QRectF> frame = watermarkFrame();
    if (!watermarkSelected_ || !frame)
        return;
    // Sizes divided by k keep their widget-pixel size at normal zoom. The circles have a radius of
    // 4 pixels, half the reach of 8 that watermarkHitTarget uses.
    const double k = std::max(magnification_, 0.01);
    const QColor accent = QColor::fromRgbF(0, 0.48f, 1, 1);
    painter.save();
    QPen dashed(accent, 1 / k);
    dashed.setDashPattern({4.0, 3.0}); // in pen widths: 4/k on, 3/k off
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(*frame);
    painter.setPen(QPen(accent, 1.5 / k));
    painter.setBrush(Qt::white);
    for (const QPointF& c : {QPointF(frame->left(), frame->bottom()), QPointF(frame->right(), frame->bottom()),
                             QPointF(frame->right(), frame->top()), QPointF(frame->left(), frame->top())})
        painter.drawEllipse(c, 4 / k, 4 / k);
    painter.restore();
}

// The watermark is laid out against the whole output, padding included. No value means there is no
// frame to draw or hit.
std::optional<QRectF> ScreenshotEditorCanvasView::watermarkFrame() const {
    const ScreenshotEditorDocument::OutputSize size = document_.outputSize();
    return document_.presentation.watermark.frame(QRectF(0, 0, size.width, size.height));
}

// Repaints the old and the new area of an item together. Either may be absent, as when a draft has
// no shape yet; with neither, nothing is repainted.
void ScreenshotEditorCanvasView::invalidateItemAreas(const std::optional<AnnotationItem>& a,
                                                     const std::optional<AnnotationItem>& b) {
    QList<AnnotationItem> items;
    if (a)
        items.append(*a);
    if (b)
        items.append(*b);
    if (items.isEmpty())
        return;
    const ScreenshotEditorDocument::OutputSize size = document_.outputSize();
    const QRectF whole(0, 0, size.width, size.height);
    for (const AnnotationItem& item : items) {
        if (item.geometry.kind() == AnnotationGeometry::Kind::spotlight) {
            lastInvalidated_ = whole; // a spotlight darkens everything around it
            update();
            return;
        }
    }
    QRectF dirty;
    for (const AnnotationItem& item : items) {
        // The margin covers what is painted outside the item's bounds. A stroke width of 4 with no
        // text stroke gives 20 + 0 + 16 + 64 = 100 canvas units; a stroke of 6 with a text stroke
        // of 2 gives 30 + 4 + 80 = 114.
        const double grow = std::max(5 * item.strokeWidth, 20.0) + 2 * item.textStrokeWidth + 16 + 64;
        dirty = dirty.united(document_.canvasRect(item.bounds()).adjusted(-grow, -grow, grow, grow));
    }
    dirty = dirty.intersected(whole);
    lastInvalidated_ = dirty;
    // The area is rounded outwards to whole pixels and widened by one more, so antialiased edges
    // leave no traces.
    update(widgetRect(dirty).toAlignedRect().adjusted(-1, -1, 1, 1));
}

// MARK: history

ScreenshotEditorDocumentState ScreenshotEditorCanvasView::snapshot() const {
    return document_.state();
}

void ScreenshotEditorCanvasView::restore(const ScreenshotEditorDocumentState& state) {
    document_.apply(state);
    // The annotation canvas carries a history of its own, which is cleared here; undo in this view
    // goes through history_.
    document_.canvas.history.reset();
}

// Call this after the change, with the state from before it, as the current document is the other
// side of the comparison. If both are equal, no step is added and the listener isn't called.
void ScreenshotEditorCanvasView::recordUndoState(const ScreenshotEditorDocumentState& before) {
    if (!history_.pushIfChanged(before, snapshot()))
        return;
    if (onHistoryChanged)
        onHistoryChanged(history_.canUndo(), history_.canRedo());
}

void ScreenshotEditorCanvasView::commitGestureUndoState() {
    if (!gestureState_)
        return;
    // The state is copied and cleared before recording, so the same gesture can't be committed
    // twice.
    const ScreenshotEditorDocumentState before = *gestureState_;
    gestureState_.reset();
    recordUndoState(before);
}

// The output size may have changed with the presentation, so the widget is resized before the
// listener is told.
void ScreenshotEditorCanvasView::presentationChanged() {
    refreshLayout();
    if (onDocumentChanged)
        onDocumentChanged();
    update();
}

void ScreenshotEditorCanvasView::notifySelection() {
    if (onSelectionChanged)
        onSelectionChanged(document_.canvas.selectedItem());
}

// Moves one step in either direction. The crop tool blocks it, since its selection refers to the
// current layout.
void ScreenshotEditorCanvasView::stepHistory(bool undoing) {
    if (activeTool_ == ScreenshotEditorTool::crop)
        return;
    // Open text is finished before the snapshot, so the current state handed to the history
    // includes it.
    commitTextEditing(false);
    const ScreenshotEditorDocumentState current = snapshot();
    const std::optional<ScreenshotEditorDocumentState> restored =
        undoing ? history_.undo(current) : history_.redo(current);
    if (!restored)
        return;
    restore(*restored);
    presentationChanged();
    notifySelection();
    if (onHistoryChanged)
        onHistoryChanged(history_.canUndo(), history_.canRedo());
}

void ScreenshotEditorCanvasView::undo() {
    stepHistory(true);
}

void ScreenshotEditorCanvasView::redo() {
    stepHistory(false);
}

// MARK: editing commands

void ScreenshotEditorCanvasView::selectTool(ScreenshotEditorTool tool) {
    // Text editing ends before the tool changes. Entering crop selects the whole screenshot, while
    // choosing crop again keeps the selection made so far.
    commitTextEditing(false);
    if (tool == ScreenshotEditorTool::crop) {
        if (activeTool_ != ScreenshotEditorTool::crop) {
            // The tool must be set before setCropSelection, which checks it to decide whether the
            // listener gets the rectangle or no value.
            activeTool_ = tool;
            setCropSelection(document_.screenshotRect());
        }
    } else {
        activeTool_ = tool;
        setCropSelection(std::nullopt);
    }
    opacity_.reset();
    if (onActiveToolChanged)
        onActiveToolChanged(activeTool_);
    setCursor(toolCursor());
    update();
}

void ScreenshotEditorCanvasView::setCropSelection(const std::optional<QRectF>& rect) {
    cropSelection_ = rect;
    if (onCropSelectionChanged)
        onCropSelectionChanged(activeTool_ == ScreenshotEditorTool::crop ? cropSelection_ : std::nullopt);
    update();
}

// Turns the selection into the document's crop as one undo step. Without the crop tool, or with a
// side below kCropMinimum, it does nothing.
void ScreenshotEditorCanvasView::applyCrop() {
    if (activeTool_ != ScreenshotEditorTool::crop || !cropSelection_ || cropSelection_->width() < kCropMinimum ||
        cropSelection_->height() < kCropMinimum)
        return;
    const ScreenshotEditorDocumentState before = snapshot();
    // The selection is in canvas units and must be converted while the old layout still applies.
    // Leaving the tool afterwards discards the rectangle, which no longer fits the new layout.
    document_.setCropRect(document_.imageRect(*cropSelection_));
    recordUndoState(before);
    selectTool(ScreenshotEditorTool::select);
    presentationChanged();
}

bool ScreenshotEditorCanvasView::selectedItemIsCounter() const {
    const std::optional<AnnotationItem> item = document_.canvas.selectedItem();
    return item && item->geometry.kind() == AnnotationGeometry::Kind::counter;
}

// Spreads one change over the places that hold a style: the defaults for new items, the open text
// field, the item being edited and the selected item.
void ScreenshotEditorCanvasView::applyStyleChange(const AnnotationStyleChange& change) {
    using K = AnnotationStyleChange::Kind;
    const std::optional<AnnotationItem> selected = document_.canvas.selectedItem();
    const bool mosaic = selected ? selected->geometry.kind() == AnnotationGeometry::Kind::mosaic
                                 : activeTool_ == ScreenshotEditorTool::pixelate;
    change.apply(style, mosaic);
    if (change.kind() == K::opacity) {
        opacity_ = change.numberValue();
    } else if (change.kind() == K::counterValue && !selectedItemIsCounter()) {
        // With no counter selected, the value sets the number of the next one, at least 1, so 0
        // becomes 1. An override equal to the automatic number is dropped, which lets the
        // numbering follow the items.
        const int v = change.integerValue() < 2 ? 1 : change.integerValue();
        if (v == AnnotationCounterSequence::nextValue(document_.canvas.items))
            document_.counterSequence.nextValueOverride.reset();
        else
            document_.counterSequence.nextValueOverride = v;
        return;
    } else if (change.kind() == K::color && change.colorValue()) {
        AnnotationColorPreferences::rememberLastColor(*change.colorValue());
    }
    // If the field accepts the change, its origin is read again, so the stored position matches
    // the field.
    if (activeTextField_ && change.apply(*activeTextField_))
        takeTextOriginFromField();
    if (currentEditingItem_ &&
        (change.kind() == K::fontSize || change.kind() == K::color || change.kind() == K::textBackgroundColor ||
         change.kind() == K::textStrokeColor || change.kind() == K::textStrokeWidth)) {
        if (const std::optional<AnnotationItem> changed = change.apply(*currentEditingItem_))
            currentEditingItem_ = changed;
    }
    applyStyleChangeToSelectedItem(change);
}

void ScreenshotEditorCanvasView::applyStyleChangeToSelectedItem(const AnnotationStyleChange& change) {
    const std::optional<AnnotationItem> selected = document_.canvas.selectedItem();
    if (!selected)
        return;
    // When the change doesn't apply to this kind of item, nothing is replaced and the comparison
    // adds no step.
    const ScreenshotEditorDocumentState before = snapshot();
    if (const std::optional<AnnotationItem> changed = change.apply(*selected))
        AnnotationCanvas::replaceItem(*changed, document_.canvas.items);
    recordUndoState(before);
    notifySelection();
    update();
}

// During an interaction, intermediate values are shown but not recorded: a slider going from 10 to
// 30 leaves one step, added by endPresentationInteraction.
void ScreenshotEditorCanvasView::applyPresentation(const ScreenshotEditorPresentation& presentation) {
    if (!presentationInteractionState_) {
        const ScreenshotEditorDocumentState before = snapshot();
        document_.presentation = presentation;
        recordUndoState(before);
    } else {
        document_.presentation = presentation;
    }
    presentationChanged();
}

void ScreenshotEditorCanvasView::beginPresentationInteraction() {
    // A repeated begin keeps the first snapshot, so the step still reaches back to the real start.
    if (!presentationInteractionState_)
        presentationInteractionState_ = snapshot();
}

// Closes the interaction with one step. The state is cleared first, so the final repaint may use
// the cache that paintEvent turns off meanwhile.
void ScreenshotEditorCanvasView::endPresentationInteraction() {
    if (!presentationInteractionState_)
        return;
    const ScreenshotEditorDocumentState before = *presentationInteractionState_;
    presentationInteractionState_.reset();
    recordUndoState(before);
    if (onDocumentChanged)
        onDocumentChanged();
    update();
}

void ScreenshotEditorCanvasView::rotate() {
    const ScreenshotEditorDocumentState before = snapshot();
    // Turns stay within 0 to 3, so a fourth rotation returns to 0.
    document_.presentation.quarterTurns = (document_.presentation.quarterTurns + 1) % 4;
    recordUndoState(before);
    presentationChanged();
}

void ScreenshotEditorCanvasView::flip() {
    const ScreenshotEditorDocumentState before = snapshot();
    document_.presentation.flipHorizontal = !document_.presentation.flipHorizontal;
    recordUndoState(before);
    presentationChanged();
}

// MARK: events that are not pointer or keys

void ScreenshotEditorCanvasView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // Qt reports 120 per notch of a common wheel. Two notches up multiply by 1.21 and two down
        // divide by it, so they cancel out; finer wheels give fractional steps.
        const double steps = event->angleDelta().y() / 120.0;
        if (steps != 0 && onMagnify)
            onMagnify(std::pow(1.1, steps), event->position());
        event->accept();
        return;
    }
    QWidget::wheelEvent(event); // the scroll area scrolls
}

bool ScreenshotEditorCanvasView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && onMagnify) {
            // The gesture's value is a relative change, so 0.05 becomes the factor 1.05. Other
            // gestures go on to QWidget.
            onMagnify(1 + gesture->value(), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}
