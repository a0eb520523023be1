#pragma once

#include "ai/actions/AIActionRailCorner.h"
#include "annotation/AnnotationHitTarget.h"
#include "annotation/AnnotationRenderCache.h"
#include "capture/engine/CaptureOverlayResult.h"
#include "capture/engine/DetectedWindow.h"
#include "capture/output/CaptureOutputMode.h"
#include "capture/overlay/CaptureAnnotationEditor.h"
#include "capture/overlay/CaptureRegionSelection.h"
#include "capture/overlay/SelectionGeometry.h"
#include "core/SettingsTab.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AnnotationStyleChange;
class CaptureOverlayBackdropView;
class CaptureOverlayDrawingView;
class AIActionRailView;
class CapturePropertiesBarView;
class CaptureToolbarView;
class QPainter;
class QScreen;

// The content of one screen's overlay window: the frozen still, the region or window the user picks,
// the annotations drawn into it, and the chrome around it. Picking is the selection role's
// (CaptureRegionSelection) and annotating the editing role's (CaptureAnnotationEditor); this view owns
// the widget, routes the pointer and keys to them, draws, lays out the chrome and hands the chosen
// output on. Every coordinate of its state is in the screen's points
// with the origin at the bottom-left corner; Qt's y-down positions are converted once, where events
// come in and where child widgets are placed. Main thread only.
class CaptureOverlayView : public QWidget, private CaptureAnnotationEditorHost {
    Q_OBJECT
public:
    struct DragMode {
        enum class Kind {
            none,
            resizingSelection,
            movingSelection,
            drawingAnnotation,
            resizingAnnotation,
            movingAnnotation,
            creatingSelection
        };
        Kind kind = Kind::none;
        SelectionHandle selectionHandle = SelectionHandle::none;
        QRectF initialRect;
        AnnotationTool tool = AnnotationTool::select;
        QPointF windowStart;
        AnnotationHandle annotationHandle = AnnotationHandle::startPoint;
        std::optional<AnnotationItem> initialItem;
    };

    CaptureOverlayView(QScreen* screen, const QImage& backgroundImage, bool allowsAreaSelection, bool picksEntireScreen,
                       const QList<DetectedWindow>& detectedWindows, const QSizeF& size, QWidget* parent = nullptr);
    ~CaptureOverlayView() override;

    // Callbacks installed by the overlay controller.
    std::function<void()> onCancel;
    std::function<void(const CaptureOverlaySelection&)> onCapture;
    std::function<void()> onEntireScreenSelected;

    // State (read by the controller, the drawing and tests).
    QScreen* screen() const { return screen_; }
    const QImage& backgroundImage() const { return backgroundImage_; }
    // The selection role: the region or window picked on this screen.
    const CaptureRegionSelection& region() const { return region_; }
    bool allowsAreaSelection() const { return region_.allowsAreaSelection(); }
    bool picksEntireScreen() const { return region_.picksEntireScreen(); }
    bool isScreenHovered() const { return region_.isScreenHovered(); }
    void setScreenHovered(bool hovered);
    const QList<DetectedWindow>& detectedWindows() const { return region_.detectedWindows(); }
    const std::optional<DetectedWindow>& hoveredWindow() const { return region_.hoveredWindow(); }
    const std::optional<DetectedWindow>& clickedWindow() const { return region_.clickedWindow(); }
    const std::optional<QRectF>& selectionRect() const { return region_.rect(); }
    const DragMode& dragMode() const { return dragMode_; }
    bool isDragging() const { return isDragging_; }
    // The editing role: tool, style, annotations, draft and inline text field.
    const CaptureAnnotationEditor& editor() const { return editor_; }
    AnnotationTool activeTool() const { return editor_.tool(); }
    const AnnotationStyle& style() const { return editor_.style(); }
    std::optional<double> opacity() const { return editor_.opacity(); }
    const AnnotationCounterSequence& counterSequence() const { return editor_.counterSequence(); }
    const AnnotationCanvas& canvas() const { return editor_.canvas(); }
    const std::optional<AnnotationDraft>& draft() const { return editor_.draft(); }
    bool isFlashing() const { return isFlashing_; }
    AnnotationInlineTextField* activeTextField() const { return editor_.activeTextField(); }
    std::optional<QPointF> textOrigin() const { return editor_.textOrigin(); }
    AnnotationRenderCache& renderCache() { return *renderCache_; }

    // Another screen took the selection: this one drops its own with its annotations.
    void clearSelectionForOtherScreen();

    // The chrome: tool bar, properties bar and AI action rail around the selection.
    void layoutChrome();
    void selectEntireScreen();
    void invalidateItems(const std::optional<AnnotationItem>& a, const std::optional<AnnotationItem>& b);
    // The bars of the capture chrome and the AI action rail, owned by the view.
    CaptureToolbarView* toolbarView() const { return toolbarView_; }
    CapturePropertiesBarView* propertiesBarView() const { return propertiesBarView_; }
    AIActionRailView* aiActionRailView() const { return aiActionRailView_; }
    void reloadRailActions();
    // The saved choice of showing the AI action rail; the button on the toolbar flips it.
    void toggleActionRail();
    // A drawing tool is active and the point is on the rail collapsed to its tab.
    bool isOnCollapsedRailTab(const QPointF& p) const;

    // Inline text editing of texts and counter labels.
    void beginTextEditing(const std::optional<QString>& text, const std::optional<AnnotationItem>& item,
                          const QPointF& point) {
        editor_.beginTextEditing(text, item, point);
    }
    void commitTextEditing(bool deselect) { editor_.commitTextEditing(deselect); }
    void cancelTextEditing() { editor_.cancelTextEditing(); }

    // Tools, styles, history and the outputs.
    void selectTool(AnnotationTool tool);
    void syncPropertiesBar(const std::optional<AnnotationItem>& item);
    void applyStyleChange(const AnnotationStyleChange& change);
    using HistoryStep = CaptureAnnotationEditor::HistoryStep;
    void applyCanvasHistory(HistoryStep step);
    void copyAction();
    void pasteAnnotation();
    void triggerAction(const AIAction& action);
    void openInChat();
    void finishCapture(const CaptureOutputMode& mode);
    void upload(std::optional<CloudShareVisibility> visibility);
    void cancel();
    // Closes the overlay and opens Settings at the tab (the rail's "Add AI Action…", cloud settings).
    void closeAndOpenSettings(SettingsTab tab);
    // The capture target shared by every output: the rect and the window it came from.
    using CaptureTarget = CaptureRegionSelection::Target;
    std::optional<CaptureTarget> captureTarget() const;

    // Pointer handling in the view's points; the Qt event handlers convert and call these.
    void pointerMoved(const QPointF& p);
    void pointerPressed(const QPointF& p, int clickCount, Qt::KeyboardModifiers modifiers);
    void pointerDragged(const QPointF& p, Qt::KeyboardModifiers modifiers);
    void pointerReleased(const QPointF& p, int clickCount, Qt::KeyboardModifiers modifiers = {});
    void pointerExited();
    void cancelOperation();
    // The cursor the last pointer handling chose.
    Qt::CursorShape currentCursor() const { return cursor().shape(); }

    // Keyboard: true when the overlay used the key.
    bool handleKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);

    // Drawing, into a painter whose device is this view's size.
    void drawOverlay(QPainter& painter);

    // Conversions between the model's y-up points and Qt's y-down widget coordinates.
    QPointF toModel(const QPointF& widgetPoint) const;
    QRectF toWidget(const QRectF& modelRect) const;
    QRectF toModel(const QRectF& widgetRect) const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the editing role asks of the view.
    void annotationsNeedDisplay() override { redisplay(); }
    void annotationItemsNeedDisplay(const std::optional<AnnotationItem>& a,
                                    const std::optional<AnnotationItem>& b) override {
        invalidateItems(a, b);
    }
    void annotationSelectionChanged(const std::optional<AnnotationItem>& item) override { syncPropertiesBar(item); }
    void annotationChromeNeedsLayout() override { layoutChrome(); }
    QWidget* textFieldHost() override { return this; }
    QRectF widgetRect(const QRectF& modelRect) const override { return toWidget(modelRect); }
    QRectF modelRect(const QRectF& widgetRect) const override { return toModel(widgetRect); }
    void setUpChrome();
    void setRailOpacity(double opacity);
    void redisplay();
    void redisplayRect(const QRectF& modelRect);
    void startPress(const QPointF& p);
    void hideActionRail();
    void layoutActionRail(const QRectF& selection);
    void deliver(const CaptureTarget& target, const CaptureOutputMode& mode);
    void setCursorShape(Qt::CursorShape shape);
    bool chromeContains(const QPointF& p) const;
    std::optional<AnnotationTool> matchingToolShortcut(int qtKey, Qt::KeyboardModifiers modifiers) const;
    void drawAnnotations(class AnnotationPainter& canvasPainter);
    // What the veil leaves clear: the selection, or the window or screen under the pointer.
    struct Focus {
        std::optional<QRectF> rect; // model points
        bool hover = false;
        double veil = 0.45; // the veil's darkness
        bool hint = false;  // the hint shows (nothing in focus, nothing being dragged)
    };
    Focus currentFocus() const;
    // Repaints what a change of the focus touched: where its outline, handles and size label were and
    // are. A change of the veil's darkness, or of the hint, repaints the whole view.
    void redisplayFocusChange(const Focus& before);
    std::optional<QRect> focusPaintBounds(const Focus& focus) const;
    QString sizeLabelText(const QRectF& r, bool hoverMode) const;
    QRectF sizeLabelRect(const QRectF& r, const QString& text) const; // widget coordinates
    void drawSizeLabel(QPainter& painter, const QRectF& r, bool hoverMode);
    void drawHint(QPainter& painter);

    QScreen* screen_;
    QImage backgroundImage_;
    QRect paintedSizeLabel_; // where the size label was last painted
    CaptureRegionSelection region_;
    CaptureAnnotationEditor editor_;
    DragMode dragMode_;
    bool isMouseDown_ = false;
    bool isDragging_ = false;
    std::optional<QPointF> dragStart_;
    std::optional<std::pair<QSizeF, QSizeF>> cachedBarSizes_;
    std::unique_ptr<AnnotationRenderCache> renderCache_;
    CaptureOverlayBackdropView* backdropView_ = nullptr;
    CaptureOverlayDrawingView* drawingView_ = nullptr;
    bool isFlashing_ = false;
    CaptureToolbarView* toolbarView_ = nullptr;
    CapturePropertiesBarView* propertiesBarView_ = nullptr;
    AIActionRailView* aiActionRailView_ = nullptr;
    AIActionRailCorner aiRailInsideCorner_ = AIActionRailCorner::trailing;
    int lastPressClickCount_ = 1;
    QList<quint64> notificationObservers_;
};
