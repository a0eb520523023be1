#pragma once

#include "ai/actions/AIActionRailCorner.h"
#include "annotation/AnnotationCanvas.h"
#include "annotation/AnnotationCounterSequence.h"
#include "annotation/AnnotationDraft.h"
#include "annotation/AnnotationHitTarget.h"
#include "annotation/AnnotationInlineTextField.h"
#include "annotation/AnnotationRenderCache.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationTool.h"
#include "capture/engine/CaptureOverlayResult.h"
#include "capture/engine/DetectedWindow.h"
#include "capture/output/CaptureOutputMode.h"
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
// the annotations drawn into it, and the chrome around it. The picking is the selection role's
// (CaptureRegionSelection); this view owns the widget, routes the pointer and keys, draws, lays out
// the chrome and hands the chosen output on. Every coordinate of its state is in the screen's points
// with the origin at the bottom-left corner; Qt's y-down positions are converted once, where events
// come in and where child widgets are placed. Main thread only.
class CaptureOverlayView : public QWidget, private AnnotationInlineTextFieldDelegate {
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
    AnnotationTool activeTool() const { return activeTool_; }
    const AnnotationStyle& style() const { return style_; }
    std::optional<double> opacity() const { return opacity_; }
    const AnnotationCounterSequence& counterSequence() const { return counterSequence_; }
    const AnnotationCanvas& canvas() const { return canvas_; }
    const std::optional<AnnotationDraft>& draft() const { return draft_; }
    bool isFlashing() const { return isFlashing_; }
    AnnotationInlineTextField* activeTextField() const;
    std::optional<QPointF> textOrigin() const { return textOrigin_; }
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
                          const QPointF& point);
    void commitTextEditing(bool deselect);
    void cancelTextEditing();

    // Tools, styles, history and the outputs.
    void selectTool(AnnotationTool tool);
    void syncPropertiesBar(const std::optional<AnnotationItem>& item);
    void applyStyleChange(const AnnotationStyleChange& change);
    enum class HistoryStep { undo, redo };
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
    // The open inline text field reports here.
    bool inlineTextFieldDoCommand(AnnotationInlineTextField* field, Command command) override;
    void inlineTextFieldDidEndEditing(AnnotationInlineTextField* field) override;
    void inlineTextFieldDidChange(AnnotationInlineTextField* field) override;
    void setUpChrome();
    void setRailOpacity(double opacity);
    void takeTextOriginFromField();
    void redisplay();
    void redisplayRect(const QRectF& modelRect);
    void startPress(const QPointF& p);
    void hideActionRail();
    void layoutActionRail(const QRectF& selection);
    void placeTextField();
    void finishTextEditing();
    void deliver(const CaptureTarget& target, const CaptureOutputMode& mode);
    void setCursorShape(Qt::CursorShape shape);
    bool chromeContains(const QPointF& p) const;
    std::optional<AnnotationTool> matchingToolShortcut(int qtKey, Qt::KeyboardModifiers modifiers) const;
    void drawAnnotations(QPainter& painter, class AnnotationPainter& canvasPainter);
    void drawSizeLabel(QPainter& painter, const QRectF& r, bool hoverMode);
    void drawHint(QPainter& painter);

    QScreen* screen_;
    QImage backgroundImage_;
    CaptureRegionSelection region_;
    DragMode dragMode_;
    bool isMouseDown_ = false;
    bool isDragging_ = false;
    std::optional<QPointF> dragStart_;
    AnnotationTool activeTool_ = AnnotationTool::select;
    AnnotationStyle style_;
    AnnotationCounterSequence counterSequence_;
    AnnotationCanvas canvas_;
    std::optional<AnnotationDraft> draft_;
    std::optional<std::pair<QSizeF, QSizeF>> cachedBarSizes_;
    std::unique_ptr<AnnotationRenderCache> renderCache_;
    CaptureOverlayBackdropView* backdropView_ = nullptr;
    CaptureOverlayDrawingView* drawingView_ = nullptr;
    std::optional<AnnotationItem> currentEditingItem_;
    std::optional<int> currentEditingIndex_;
    std::optional<double> opacity_;
    QPointer<AnnotationInlineTextField> activeTextField_;
    std::optional<QPointF> textOrigin_;
    bool isFlashing_ = false;
    CaptureToolbarView* toolbarView_ = nullptr;
    CapturePropertiesBarView* propertiesBarView_ = nullptr;
    AIActionRailView* aiActionRailView_ = nullptr;
    AIActionRailCorner aiRailInsideCorner_ = AIActionRailCorner::trailing;
    int lastPressClickCount_ = 1;
    QList<quint64> notificationObservers_;
};
