/*
 * Holds the state of one screen's overlay and places what is shown on it: the frozen image in a
 * backdrop child, the drawing in a second child above it, and the bars on top. Selection and
 * annotations live in model coordinates with the origin at the bottom left, and toModel and
 * toWidget convert at the border to Qt. A change of state is followed by layoutChrome when bars
 * may move or appear, and by redisplay or redisplayRect when the drawing changes.
 */
#include "capture/CaptureOverlayTextField.h"
#include "capture/CaptureOverlayView.h"

#include "capture/CaptureOverlayBackdropView.h"
#include "capture/CaptureOverlayChromeLayout.h"
#include "capture/CaptureOverlayDrawingView.h"
#include "capture/CaptureOverlayTextField.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <algorithm>

namespace {

constexpr const char* railVisibleKey = "ai_action_rail_visible";
constexpr const char* railVisibilityDidChange = "AIActionRailVisibilityDidChange";

// The colour of new annotations: the first palette colour until the colour preferences are wired in.
QColor initialAnnotationColor() {
    const QList<QColor>& palette = AnnotationStyle::palette();
    return palette.isEmpty() ? QColor::fromRgbF(1.f, 0.23f, 0.19f) : palette.first();
}

} // namespace

CaptureOverlayView::CaptureOverlayView(QScreen* screen, const QImage& backgroundImage, bool allowsAreaSelection,
                                       bool picksEntireScreen, const QList<DetectedWindow>& detectedWindows,
                                       const QSizeF& size, QWidget* parent)
    : QWidget(parent), screen_(screen), backgroundImage_(backgroundImage), allowsAreaSelection_(allowsAreaSelection),
      picksEntireScreen_(picksEntireScreen), detectedWindows_(detectedWindows),
      style_(AnnotationStyle::makeDefault(initialAnnotationColor())),
      renderCache_(std::make_unique<AnnotationRenderCache>()) {
    style_.mosaicStrokeWidth = 2;
    // The widget is still hidden here, so Qt holds the resize event back until it is shown;
    // resizeEvent uses both child views and must not run before they exist.
    resize(size.toSize());
    // Without tracking, Qt sends moves only while a button is held, and hovering over windows
    // would have no effect.
    setMouseTracking(true);
    // Keys come through the window's keyboard grab; a click never moves the focus away from an open
    // text field by itself, so a press outside it can commit it first.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);

    // Siblings stack in the order of their creation, so the backdrop has to be made before the
    // drawing view to lie beneath it.
    backdropView_ = new CaptureOverlayBackdropView(this);
    backdropView_->setGeometry(rect());
    backdropView_->setImage(backgroundImage_);

    // The callbacks below may be held by other objects; the QPointer turns null when this view is
    // destroyed, and they then do nothing.
    QPointer<CaptureOverlayView> weakSelf(this);
    drawingView_ = new CaptureOverlayDrawingView(
        [weakSelf](QPainter& painter, const QRect&) {
            if (weakSelf)
                weakSelf->drawOverlay(painter);
        },
        this);
    drawingView_->setGeometry(rect());

    notificationObservers_.append(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ActionStore::actionsDidChangeNotification), this, [weakSelf](const auto&) {
            if (weakSelf)
                weakSelf->layoutChrome();
        }));
    setCursorShape(picksEntireScreen_ ? Qt::PointingHandCursor : Qt::CrossCursor);
}

CaptureOverlayView::~CaptureOverlayView() {
    // The notification centre outlives this view, so its registrations are taken back by their
    // ids.
    for (quint64 id : std::as_const(notificationObservers_))
        NotificationCenter::defaultCenter().removeObserver(id);
    renderCache_->reset();
}

void CaptureOverlayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdropView_->setGeometry(rect());
    drawingView_->setGeometry(rect());
    layoutChrome();
}

// Flips y only: in a view 600 high, widget y 100 is model y 500.
QPointF CaptureOverlayView::toModel(const QPointF& w) const { return QPointF(w.x(), height() - w.y()); }

// A rectangle's origin moves to its other horizontal edge, so its height counts too. With a view
// height of 600, the model rectangle at y 100 with height 80 gets widget y 600 - 180 = 420.
QRectF CaptureOverlayView::toWidget(const QRectF& r) const {
    return QRectF(r.x(), height() - (r.y() + r.height()), r.width(), r.height());
}

// The flip is its own inverse: widget y 420 with height 80 gives 600 - 500 = 100 again.
QRectF CaptureOverlayView::toModel(const QRectF& r) const { return toWidget(r); }

void CaptureOverlayView::redisplay() { drawingView_->update(); }

void CaptureOverlayView::redisplayRect(const QRectF& modelRect) {
    // toAlignedRect rounds outwards, so pixels that a fractional edge only partly covers are
    // repainted too.
    drawingView_->update(toWidget(modelRect).toAlignedRect());
}

void CaptureOverlayView::setCursorShape(Qt::CursorShape shape) {
    if (cursor().shape() != shape)
        setCursor(shape);
}

void CaptureOverlayView::setScreenHovered(bool hovered) {
    if (isScreenHovered_ == hovered)
        return;
    isScreenHovered_ = hovered;
    redisplay();
}

void CaptureOverlayView::setToolbarView(QWidget* toolbar) {
    toolbarView_ = toolbar;
    if (toolbar) {
        // Bar geometry is set in this view's coordinates, which requires the bar to be its direct
        // child. It stays hidden until layoutChrome finds a place for it.
        toolbar->setParent(this);
        toolbar->hide();
    }
    layoutChrome();
}

void CaptureOverlayView::setPropertiesBarView(QWidget* propertiesBar) {
    propertiesBarView_ = propertiesBar;
    if (propertiesBar) {
        propertiesBar->setParent(this);
        propertiesBar->hide();
    }
    layoutChrome();
}

void CaptureOverlayView::clearSelectionForOtherScreen() {
    if (!selectionRect_)
        return;
    // The open editor is ended while the canvas it belongs to still exists; the canvas is replaced
    // just below.
    if (activeTextField_)
        cancelTextEditing();
    selectionRect_.reset();
    canvas_ = AnnotationCanvas();
    draft_.reset();
    isScreenHovered_ = false;
    layoutChrome();
    redisplay();
}

void CaptureOverlayView::hideActionRail() {
    // The AI action rail is not part of this build yet: it is always hidden.
}

void CaptureOverlayView::layoutActionRail(const QRectF&) {
    const bool visible = UserDefaults::standard().contains(QString::fromLatin1(railVisibleKey)) &&
                         UserDefaults::standard().boolValue(QString::fromLatin1(railVisibleKey));
    if (!visible || isFlashing_ || dragMode_.kind == DragMode::Kind::creatingSelection ||
        dragMode_.kind == DragMode::Kind::movingSelection || dragMode_.kind == DragMode::Kind::resizingSelection) {
        hideActionRail();
        return;
    }
    hideActionRail();
}

void CaptureOverlayView::toggleActionRail() {
    UserDefaults& defaults = UserDefaults::standard();
    const QString key = QString::fromLatin1(railVisibleKey);
    // A missing key counts as hidden, so the first toggle stores true.
    const bool visible = !(defaults.contains(key) && defaults.boolValue(key));
    defaults.setValue(key, visible);
    // Posted after the value is stored, so that an observer reading the preference gets the new
    // state.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(railVisibilityDidChange));
    layoutChrome();
}

// Collects sizes and state into an Input, lets place() compute in model coordinates, and flips the
// results for the widgets. It has to run after a change to the selection, the tool, the selected
// annotation or the flashing state, since all of these decide which bars show.
void CaptureOverlayView::layoutChrome() {
    using namespace CaptureOverlayChromeLayout;
    const bool propertiesShown = activeTool_ != AnnotationTool::select || canvas_.selectedItem().has_value();
    const bool selectionDrag = isDragging_ && (dragMode_.kind == DragMode::Kind::resizingSelection ||
                                               dragMode_.kind == DragMode::Kind::movingSelection);
    QSizeF toolbarSize, propertiesSize;
    // While the selection is moved or resized the bars keep the sizes of the last layout, so size
    // hints are not asked for at every mouse step. Any other pass measures again and refreshes the
    // cache.
    if (selectionDrag && cachedBarSizes_) {
        std::tie(toolbarSize, propertiesSize) = *cachedBarSizes_;
    } else {
        toolbarSize = toolbarView_ ? QSizeF(toolbarView_->sizeHint()) : QSizeF(toolbarMinimumWidth, toolbarHeight);
        propertiesSize = propertiesBarView_ ? QSizeF(propertiesBarView_->sizeHint())
                                            : QSizeF(propertiesMinimumWidth, propertiesHeight);
    }
    cachedBarSizes_ = std::make_pair(toolbarSize, propertiesSize);

    Input input;
    input.selection = selectionRect_;
    // Both parts are needed: a press already sets the creating mode, but until the drag threshold
    // is passed it may still be a click.
    input.creatingSelection = isDragging_ && dragMode_.kind == DragMode::Kind::creatingSelection;
    input.showsPropertiesBar = propertiesShown;
    input.toolbarSize = toolbarSize;
    input.propertiesSize = propertiesSize;
    input.viewSize = QSizeF(size());
    input.devicePixelRatio = devicePixelRatioF();
    const Placement placement = place(input);
    // During a flash the bars are hidden even though a place for them was found; their old
    // geometry is left as it is.
    const bool showBars = placement.visible && !isFlashing_;
    if (toolbarView_) {
        toolbarView_->setVisible(showBars);
        if (showBars)
            toolbarView_->setGeometry(toWidget(placement.toolbar).toRect());
    }
    if (propertiesBarView_) {
        const bool shown = showBars && placement.propertiesBar.has_value();
        propertiesBarView_->setVisible(shown);
        if (shown)
            propertiesBarView_->setGeometry(toWidget(*placement.propertiesBar).toRect());
    }
    if (!placement.visible) {
        hideActionRail();
        return;
    }
    // The selection is read without a check, so place() must answer not visible whenever
    // input.selection is empty.
    layoutActionRail(*selectionRect_);
}

void CaptureOverlayView::selectEntireScreen() {
    selectionRect_ = QRectF(QPointF(0, 0), QSizeF(size()));
    hoveredWindow_.reset();
    clickedWindow_.reset();
    isScreenHovered_ = false;
    layoutChrome();
    redisplay();
}

// Repaints what a change from a to b touches: the old area, to erase it, and the new one, to draw
// it. Either may be empty, as when a draft gets its first item.
void CaptureOverlayView::invalidateItems(const std::optional<AnnotationItem>& a,
                                         const std::optional<AnnotationItem>& b) {
    QRectF region;
    for (const std::optional<AnnotationItem>* item : {&a, &b}) {
        if (!item->has_value())
            continue;
        // A spotlight on either side repaints the whole view instead of a region around its
        // bounds.
        if ((*item)->geometry.kind() == AnnotationGeometry::Kind::spotlight) {
            redisplay();
            return;
        }
        // Bounds leave out strokes and decoration, hence the margin. Stroke width 4 without a text
        // stroke gives 20 + 0 + 16 + 64 = 100; stroke width 6 with a text stroke of 2 gives 30 + 4
        // + 80 = 114.
        const double margin = std::max(5 * (*item)->strokeWidth, 20.0) + 2 * (*item)->textStrokeWidth + 16 + 64;
        region = region.united((*item)->bounds().adjusted(-margin, -margin, margin, margin));
    }
    // Parts outside the view need no repaint. Two empty items leave an empty region, and nothing
    // is updated.
    const QRectF clipped = region.intersected(QRectF(QPointF(0, 0), QSizeF(size())));
    if (!clipped.isEmpty())
        redisplayRect(clipped);
}
