/*
 * Builds the content of one screen's overlay and keeps its chrome in place. The children are
 * stacked as still, drawing layer, bars and rail, and their callbacks come back through weak
 * pointers. Changes to the selection, the view's size or the rail's actions end in layoutChrome(),
 * which places the bars first and then the rail, because the rail must avoid where the bars now
 * are. Redraws are asked of drawingView_, either whole or by rectangle. State is kept in y-up
 * points and flipped by toWidget() and toModel() at the widget boundary.
 */
#include "capture/overlay/CaptureOverlayView.h"

#include "ai/actions/AIActionRailView.h"
#include "annotation/AnnotationStyleChange.h"
#include "capture/chrome/CaptureOverlayChromeLayout.h"
#include "capture/chrome/CapturePropertiesBarView.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/chrome/CaptureToolbarView.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/overlay/CaptureOverlayBackdropView.h"
#include "capture/overlay/CaptureOverlayDrawingView.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <algorithm>

namespace {

// Rounds to whole device pixels: at a ratio of 2, 10.3 becomes 20.6, then 21, then 10.5. Width and
// height are rounded by themselves, not derived from rounded edges.
QRectF alignedToPixels(const QRectF& r, double dpr) {
    auto nearest = [dpr](double v) { return std::round(v * dpr) / dpr; };
    return QRectF(nearest(r.x()), nearest(r.y()), nearest(r.width()), nearest(r.height()));
}

} // namespace

CaptureOverlayView::CaptureOverlayView(QScreen* screen, const QImage& backgroundImage, bool allowsAreaSelection,
                                       bool picksEntireScreen, const QList<DetectedWindow>& detectedWindows,
                                       const QSizeF& size, QWidget* parent)
    : QWidget(parent), screen_(screen), backgroundImage_(backgroundImage),
      region_(allowsAreaSelection, picksEntireScreen, detectedWindows),
      editor_(*this, CaptureEngine::defaultAnnotationStyle()), renderCache_(std::make_unique<AnnotationRenderCache>()) {
    resize(size.toSize());
    setMouseTracking(true);
    // Keys come through the window's keyboard grab; a click never moves the focus away from an open
    // text field by itself, so a press outside it can commit it first.
    setFocusPolicy(Qt::NoFocus);
    // This widget has no paint code of its own. backdropView_ covers all of it with opaque pixels,
    // so Qt need not clear the area first.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);

    // Later children are stacked above earlier ones, so the still must be created before the
    // drawing layer, and both before the chrome.
    backdropView_ = new CaptureOverlayBackdropView(this);
    // A hidden widget gets its resize event only when it is shown, so the layers are given their
    // size by hand here.
    backdropView_->setGeometry(rect());
    backdropView_->setImage(backgroundImage_);

    QPointer<CaptureOverlayView> weakSelf(this);
    drawingView_ = new CaptureOverlayDrawingView(
        [weakSelf](QPainter& painter, const QRect&) {
            if (weakSelf)
                weakSelf->drawOverlay(painter);
        },
        this);
    drawingView_->setGeometry(rect());

    setUpChrome();
    setCursorShape(region_.picksEntireScreen() ? Qt::PointingHandCursor : Qt::CrossCursor);
}

void CaptureOverlayView::setUpChrome() {
    toolbarView_ = new CaptureToolbarView(this);
    propertiesBarView_ = new CapturePropertiesBarView(this);
    aiActionRailView_ = new AIActionRailView(true, this);
    // Setting the actions does not by itself change the buttons here; rebuildButtons() has to
    // follow, as it does in reloadRailActions().
    aiActionRailView_->actions = ActionStore::shared().actions();
    aiActionRailView_->rebuildButtons();
    // No saved choice counts as hidden, here and wherever else the visibility is read.
    toolbarView_->aiActionButton()->setToolActive(AIActionRailView::savedVisibility().value_or(false));
    toolbarView_->aiActionButton()->updateAppearance();

    QPointer<CaptureOverlayView> weakSelf(this);
    // The returned id is kept so that the destructor can take the observer out again.
    notificationObservers_.append(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ActionStore::actionsDidChangeNotification), this, [weakSelf](const auto&) {
            if (weakSelf)
                weakSelf->reloadRailActions();
        }));

    // Every callback holds the view weakly: the bars can outlive it by an event.
    auto weakly = [weakSelf](auto member) {
        // Turns a member function into a callback that forwards whatever arguments the bar passes
        // and does nothing once the view is gone. data() is needed because QPointer has no
        // operator for member pointers.
        return [weakSelf, member](auto&&... args) {
            if (weakSelf)
                (weakSelf.data()->*member)(std::forward<decltype(args)>(args)...);
        };
    };
    aiActionRailView_->onActionTriggered = weakly(&CaptureOverlayView::triggerAction);
    aiActionRailView_->onOpenChatRequested = weakly(&CaptureOverlayView::openInChat);
    aiActionRailView_->onExpansionChanged = weakly(&CaptureOverlayView::layoutChrome);
    aiActionRailView_->onManageActionsRequested = [weakSelf] {
        if (weakSelf)
            weakSelf->closeAndOpenSettings(SettingsTab::aiActions);
    };
    toolbarView_->onAIRailToggled = weakly(&CaptureOverlayView::toggleActionRail);
    toolbarView_->onToolSelected = weakly(&CaptureOverlayView::selectTool);
    toolbarView_->onUndo = [weakSelf] {
        if (weakSelf)
            weakSelf->applyCanvasHistory(HistoryStep::undo);
    };
    toolbarView_->onRedo = [weakSelf] {
        if (weakSelf)
            weakSelf->applyCanvasHistory(HistoryStep::redo);
    };
    // Takes the function that makes the mode, not the mode itself, so the mode is created when the
    // button is used.
    auto finishing = [weakSelf](CaptureOutputMode (*mode)()) {
        return [weakSelf, mode] {
            if (weakSelf)
                weakSelf->finishCapture(mode());
        };
    };
    toolbarView_->onEdit = finishing(&CaptureOutputMode::edit);
    toolbarView_->onSave = finishing(&CaptureOutputMode::save);
    toolbarView_->onCopy = finishing(&CaptureOutputMode::copy);
    // Done gives the same output as Copy.
    toolbarView_->onDone = finishing(&CaptureOutputMode::copy);
    toolbarView_->onUpload = weakly(&CaptureOverlayView::upload);
    toolbarView_->onOpenCloudSettings = [weakSelf] {
        if (weakSelf)
            weakSelf->closeAndOpenSettings(SettingsTab::account);
    };
    toolbarView_->onCancel = weakly(&CaptureOverlayView::cancel);
    propertiesBarView_->onStyleChange = weakly(&CaptureOverlayView::applyStyleChange);
    propertiesBarView_->onPreferredSizeChanged = weakly(&CaptureOverlayView::layoutChrome);

    // A child that was not hidden explicitly would appear together with the window. The bars stay
    // away until layoutChrome() finds a place for them.
    toolbarView_->hide();
    propertiesBarView_->hide();
}

CaptureOverlayView::~CaptureOverlayView() {
    for (quint64 id : std::as_const(notificationObservers_))
        NotificationCenter::defaultCenter().removeObserver(id);
    // This is the cache's own reset(), not the smart pointer's; the cache object itself is freed
    // with the other members.
    renderCache_->reset();
}

void CaptureOverlayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdropView_->setGeometry(rect());
    drawingView_->setGeometry(rect());
    layoutChrome();
}

// In a view 1080 high, widget y 100 becomes model y 980.
QPointF CaptureOverlayView::toModel(const QPointF& w) const {
    return QPointF(w.x(), height() - w.y());
}

// A rectangle's top edge in the widget is its far edge in the model, so its height counts as well:
// in a view 1080 high, model y 100 with height 200 gives widget y 780.
QRectF CaptureOverlayView::toWidget(const QRectF& r) const {
    return QRectF(r.x(), height() - (r.y() + r.height()), r.width(), r.height());
}

QRectF CaptureOverlayView::toModel(const QRectF& r) const {
    // The flip is its own inverse: y 780 with height 200 goes back to 100.
    return toWidget(r);
}

void CaptureOverlayView::redisplay() {
    drawingView_->update();
}

void CaptureOverlayView::redisplayRect(const QRectF& modelRect) {
    // Rounds outward so that partly covered pixels are repainted too: a span from 10.4 to 15.6
    // becomes 10 to 16.
    drawingView_->update(toWidget(modelRect).toAlignedRect());
}

void CaptureOverlayView::setCursorShape(Qt::CursorShape shape) {
    if (cursor().shape() != shape)
        setCursor(shape);
}

void CaptureOverlayView::setScreenHovered(bool hovered) {
    if (region_.setScreenHovered(hovered))
        redisplay();
}

void CaptureOverlayView::clearSelectionForOtherScreen() {
    if (!region_.rect())
        return;
    // Text being typed is cancelled, not committed, before the annotations are cleared, since this
    // screen's work is being dropped.
    if (editor_.activeTextField())
        editor_.cancelTextEditing();
    region_.clear();
    editor_.clear();
    layoutChrome();
    redisplay();
}

void CaptureOverlayView::hideActionRail() {
    if (aiActionRailView_->isPresented() || !aiActionRailView_->isHidden()) {
        aiActionRailView_->setPresented(false, false);
        // Removes any opacity set by setRailOpacity(), so the rail does not come back faded. Qt
        // deletes the effect.
        aiActionRailView_->setGraphicsEffect(nullptr);
    }
}

void CaptureOverlayView::layoutActionRail(const QRectF& selection) {
    // The rail stays away while the selection is being made, moved or resized. This looks at
    // dragMode_ alone, whether or not isDragging_ is set.
    if (!AIActionRailView::savedVisibility().value_or(false) || isFlashing_ ||
        dragMode_.kind == DragMode::Kind::creatingSelection || dragMode_.kind == DragMode::Kind::movingSelection ||
        dragMode_.kind == DragMode::Kind::resizingSelection) {
        hideActionRail();
        return;
    }
    // The bars must already be in place, since their geometry is read here. The properties bar is
    // tested with isHidden() because the controller may select the whole screen before the window
    // is shown, when isVisible() is still false for every child.
    QList<QRectF> obstacles{toModel(QRectF(toolbarView_->geometry()))};
    if (!propertiesBarView_->isHidden())
        obstacles.append(toModel(QRectF(propertiesBarView_->geometry())));
    AIActionRailView* rail = aiActionRailView_;
    const AIActionRailPlacement placement =
        AIActionRailView::placement(selection, QRectF(QPointF(0, 0), QSizeF(size())), obstacles,
                                    rail->preferredSize(false), rail->preferredSize(true), aiRailInsideCorner_);
    // Buttons are rebuilt only when the form changes, not on each layout pass.
    if (rail->isCompact != placement.isCompact) {
        rail->isCompact = placement.isCompact;
        rail->rebuildButtons();
    }
    const bool collapsible = placement.tabFrame.has_value();
    if (rail->isCollapsible != collapsible) {
        rail->isCollapsible = collapsible;
        // The saved state is read only when the rail becomes collapsible or stops being so.
        // Reading it on every pass would override an expansion made since then. A stored false
        // means expanded.
        rail->isExpanded =
            !UserDefaults::standard().boolValue(QString::fromLatin1(AIActionRailView::insideCollapsedKey));
        rail->rebuildButtons();
    }
    // isCollapsible now equals tabFrame.has_value(), so the tab frame is dereferenced only when
    // there is one.
    const QRectF frame = rail->isCollapsible && !rail->isExpanded ? *placement.tabFrame : placement.frame;
    rail->setGeometry(toWidget(alignedToPixels(frame, devicePixelRatioF())).toRect());
    rail->raise();
    rail->setPresented(true, true);
    // With a drawing tool a click on the collapsed tab belongs to the view (it moves the tab aside and
    // draws there): the tab lets such clicks through to it.
    rail->setAttribute(Qt::WA_TransparentForMouseEvents,
                       editor_.tool() != AnnotationTool::select && rail->isCollapsible && !rail->isExpanded);
}

void CaptureOverlayView::setRailOpacity(double opacity) {
    if (opacity >= 1) {
        aiActionRailView_->setGraphicsEffect(nullptr);
        return;
    }
    // The widget owns the effect, and setting a new one deletes the one before it.
    auto* effect = new QGraphicsOpacityEffect(aiActionRailView_);
    effect->setOpacity(opacity);
    aiActionRailView_->setGraphicsEffect(effect);
}

// Takes model points. The test repeats the condition under which layoutActionRail() lets clicks
// through the tab, so the two must change together.
bool CaptureOverlayView::isOnCollapsedRailTab(const QPointF& p) const {
    const AIActionRailView* rail = aiActionRailView_;
    return editor_.tool() != AnnotationTool::select && !rail->isHidden() && rail->isCollapsible && !rail->isExpanded &&
           toModel(QRectF(rail->geometry())).contains(p);
}

void CaptureOverlayView::reloadRailActions() {
    aiActionRailView_->actions = ActionStore::shared().actions();
    aiActionRailView_->rebuildButtons();
    layoutChrome();
}

void CaptureOverlayView::toggleActionRail() {
    UserDefaults& defaults = UserDefaults::standard();
    const bool visible = !AIActionRailView::savedVisibility().value_or(false);
    // Saved before layoutChrome() runs, because layoutActionRail() reads the saved value again to
    // decide whether the rail shows.
    defaults.setValue(QString::fromLatin1(AIActionRailView::visibleKey), visible);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(AIActionRailView::visibilityDidChangeNotification));
    toolbarView_->aiActionButton()->setToolActive(visible);
    toolbarView_->aiActionButton()->updateAppearance();
    layoutChrome();
}

void CaptureOverlayView::layoutChrome() {
    using namespace CaptureOverlayChromeLayout;
    // With the select tool the properties bar has something to act on only when an annotation is
    // selected.
    const bool propertiesShown =
        editor_.tool() != AnnotationTool::select || editor_.canvas().selectedItem().has_value();
    const bool selectionDrag = isDragging_ && (dragMode_.kind == DragMode::Kind::resizingSelection ||
                                               dragMode_.kind == DragMode::Kind::movingSelection);
    QSizeF toolbarSize, propertiesSize;
    // Moving or resizing the selection lays the chrome out again and again, so the bar sizes from
    // the previous pass are reused instead of being measured each time.
    if (selectionDrag && cachedBarSizes_) {
        std::tie(toolbarSize, propertiesSize) = *cachedBarSizes_;
    } else {
        toolbarView_->fitWidth(width());
        toolbarSize = QSizeF(toolbarView_->sizeHint());
        propertiesSize = QSizeF(propertiesBarView_->sizeHint());
    }
    cachedBarSizes_ = std::make_pair(toolbarSize, propertiesSize);

    Input input;
    input.selection = region_.rect();
    input.creatingSelection = isDragging_ && dragMode_.kind == DragMode::Kind::creatingSelection;
    input.showsPropertiesBar = propertiesShown;
    input.toolbarSize = toolbarSize;
    input.propertiesSize = propertiesSize;
    input.viewSize = QSizeF(size());
    input.devicePixelRatio = devicePixelRatioF();
    const Placement placement = place(input);
    // A flash hides the bars without making the placement invisible, so the code goes on to
    // layoutActionRail(), which hides the rail for the same reason.
    const bool showBars = placement.visible && !isFlashing_;
    toolbarView_->setVisible(showBars);
    if (showBars)
        toolbarView_->setGeometry(toWidget(placement.toolbar).toRect());
    const bool propertiesVisible = showBars && placement.propertiesBar.has_value();
    propertiesBarView_->setVisible(propertiesVisible);
    if (propertiesVisible)
        propertiesBarView_->setGeometry(toWidget(*placement.propertiesBar).toRect());
    if (!placement.visible) {
        hideActionRail();
        return;
    }
    // The dereference relies on place() reporting a visible placement only when input.selection is
    // set.
    layoutActionRail(*region_.rect());
}

void CaptureOverlayView::selectEntireScreen() {
    region_.selectEntireScreen(QSizeF(size()));
    layoutChrome();
    redisplay();
}

void CaptureOverlayView::invalidateItems(const std::optional<AnnotationItem>& a,
                                         const std::optional<AnnotationItem>& b) {
    // Starts null, and united() with a null rectangle returns the other one, so the area is not
    // stretched to the origin. Joining both items covers the old and the new place in one repaint.
    QRectF region;
    for (const std::optional<AnnotationItem>* item : {&a, &b}) {
        if (!item->has_value())
            continue;
        // A spotlight in either item repaints the whole layer, which covers the other item as
        // well.
        if ((*item)->geometry.kind() == AnnotationGeometry::Kind::spotlight) {
            redisplay();
            return;
        }
        // Room for what is drawn outside the bounds. A stroke of 3 without text stroke gives 20 +
        // 0 + 80 = 100; a stroke of 6 with text stroke 2 gives 30 + 4 + 80 = 114.
        const double margin = std::max(5 * (*item)->strokeWidth, 20.0) + 2 * (*item)->textStrokeWidth + 16 + 64;
        region = region.united((*item)->bounds().adjusted(-margin, -margin, margin, margin));
    }
    // Without items, or with both outside the view, this is empty and nothing is repainted.
    const QRectF clipped = region.intersected(QRectF(QPointF(0, 0), QSizeF(size())));
    if (!clipped.isEmpty())
        redisplayRect(clipped);
}
