#pragma once

#include "annotation/AnnotationDraft.h"
#include "annotation/AnnotationHitTarget.h"
#include "annotation/AnnotationInlineTextField.h"
#include "annotation/AnnotationStyle.h"
#include "capture/overlay/SelectionGeometry.h"
#include "core/EditorHistory.h"
#include "editor/ScreenshotEditorEnums.h"
#include "editor/ScreenshotEditorPresentation.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AnnotationStyleChange;
class ScreenshotEditorDocument;

// The one editing view of an editor window: shows the document exactly as it will be exported and
// turns the pointer and keys into edits, each of them one whole-document undo step.
//
// Three spaces: widget pixels (events only), canvas points (the output, y up; the crop selection, the
// watermark and the text field live here) and image points (the uncropped screenshot, y up; every
// annotation). The widget is the output scaled by the magnification the window chooses; the painter
// maps canvas points with the same flip the document uses for its bitmaps.
class ScreenshotEditorCanvasView : public QWidget, private AnnotationInlineTextFieldDelegate {
    Q_OBJECT
public:
    static constexpr int kHistoryLimit = 100;
    // A drawing starts only after the pointer moved this far in window pixels.
    static constexpr double kDrawThreshold = 8;
    static constexpr double kCropMinimum = 8;

    enum class DragMode { none, cropResize, cropMove, drawing, moving, resizing, watermarkMove, watermarkResize };
    enum class WatermarkHit { none, body, topLeft, topRight, bottomRight, bottomLeft };

    ScreenshotEditorCanvasView(ScreenshotEditorDocument& document, const std::optional<AnnotationStyle>& style,
                               QWidget* parent = nullptr);
    ~ScreenshotEditorCanvasView() override;

    ScreenshotEditorDocument& document() const { return document_; }
    AnnotationStyle style;
    ScreenshotEditorTool activeTool() const { return activeTool_; }
    std::optional<double> opacityOverride() const { return opacity_; }

    std::function<void(const std::optional<AnnotationItem>&)> onSelectionChanged;
    std::function<void(ScreenshotEditorTool)> onActiveToolChanged;
    std::function<void(const std::optional<QRectF>&)> onCropSelectionChanged;
    std::function<void()> onDocumentChanged;
    std::function<void(bool canUndo, bool canRedo)> onHistoryChanged;
    std::function<void()> onCopy;
    std::function<void()> onSave;
    std::function<void()> onUpload;
    std::function<void()> onDone;
    std::function<void()> onCloseRequested;
    std::function<void(int index)> onAIActionShortcut;
    // Ctrl+wheel and pinch: the factor to apply and the widget point it centres on.
    std::function<void(double factor, const QPointF& widgetPoint)> onMagnify;

    // Zoom: the widget becomes the output size times the magnification.
    double magnification() const { return magnification_; }
    void setMagnification(double magnification);
    // Frame follows the output size; redraw.
    void refreshLayout();

    // Coordinates.
    QPointF canvasPoint(const QPointF& widgetPoint) const;
    QPointF widgetPoint(const QPointF& canvasPoint) const;
    QRectF widgetRect(const QRectF& canvasRect) const;
    QRectF canvasRectFromWidget(const QRectF& widgetRect) const;

    // History and editing commands.
    const EditorHistory<ScreenshotEditorDocumentState>& history() const { return history_; }
    void recordUndoState(const ScreenshotEditorDocumentState& before);
    void commitGestureUndoState();
    void selectTool(ScreenshotEditorTool tool);
    void applyCrop();
    void applyStyleChange(const AnnotationStyleChange& change);
    void applyStyleChangeToSelectedItem(const AnnotationStyleChange& change);
    bool selectedItemIsCounter() const;
    void applyPresentation(const ScreenshotEditorPresentation& presentation);
    void beginPresentationInteraction();
    void endPresentationInteraction();
    bool isPresentationInteractionActive() const { return presentationInteractionState_.has_value(); }
    void rotate();
    void flip();
    void undo();
    void redo();

    // Crop.
    const std::optional<QRectF>& cropSelection() const { return cropSelection_; }
    void setCropSelection(const std::optional<QRectF>& rect);
    QRectF resizedCropRect(SelectionHandle handle, const QRectF& from, double dx, double dy) const;
    QRectF movedCropRect(const QRectF& from, double dx, double dy) const;

    // Watermark.
    bool isWatermarkSelected() const { return watermarkSelected_; }
    WatermarkHit watermarkHitTarget(const QPointF& canvasPoint) const;
    void resizeWatermark(WatermarkHit corner, const QRectF& from, double scale, double dx, double dy);

    // Marks the areas two versions of an item cover for redrawing (the whole view for a spotlight).
    void invalidateItemAreas(const std::optional<AnnotationItem>& a, const std::optional<AnnotationItem>& b);
    // The canvas rectangle the last invalidateItemAreas asked to redraw (tests read it).
    std::optional<QRectF> lastInvalidatedCanvasRect() const { return lastInvalidated_; }

    // Keys: true when the key was used (every named row consumes its key, also when it does nothing).
    bool handleKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);
    static std::optional<int> aiActionIndex(const QString& text, Qt::KeyboardModifiers modifiers, bool cropMode);
    void copySelectionOrOutput();
    void pasteAnnotation();

    // Inline text.
    AnnotationInlineTextField* activeTextField() const { return activeTextField_; }
    void beginTextEditing(const std::optional<QString>& text, const std::optional<AnnotationItem>& item,
                          const QPointF& imagePoint);
    void commitTextEditing(bool deselect);
    void cancelTextEditing();

    DragMode dragMode() const { return dragMode_; }
    const std::optional<AnnotationDraft>& draft() const { return draft_; }

    // The pointer, as the widget's events deliver it (public so the window's tests can drive it).
    void handleMousePress(const QPointF& widgetPoint, const QPointF& windowPoint, Qt::KeyboardModifiers modifiers,
                          int clickCount);
    void handleMouseDrag(const QPointF& widgetPoint, const QPointF& windowPoint, Qt::KeyboardModifiers modifiers);
    void handleMouseRelease();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool inlineTextFieldDoCommand(AnnotationInlineTextField* field, Command command) override;
    void inlineTextFieldDidEndEditing(AnnotationInlineTextField* field) override;
    void inlineTextFieldDidChange(AnnotationInlineTextField* field) override;

    ScreenshotEditorDocumentState snapshot() const;
    void restore(const ScreenshotEditorDocumentState& state);
    void presentationChanged();
    void stepHistory(bool undo);
    void notifySelection();
    void beginDrag(DragMode mode, const QPointF& p);
    void placeCounter(const QPointF& q);
    void updateCursor(const QPointF& p);
    Qt::CursorShape toolCursor() const;
    std::optional<QRectF> watermarkFrame() const;
    QPointF imagePoint(const QPointF& canvasPoint);
    QPointF clampedCanvasPoint(const QPointF& widgetPoint) const;
    void placeTextField();
    void takeTextOriginFromField();
    void finishTextEditing();
    void drawCropOverlay(QPainter& painter) const;
    void drawWatermarkSelection(QPainter& painter) const;
    bool matchesShortcut(const char* name, int qtKey, Qt::KeyboardModifiers modifiers) const;
    bool handleSelectionKey(int qtKey, Qt::KeyboardModifiers modifiers);
    void cancel();

    ScreenshotEditorDocument& document_;
    ScreenshotEditorTool activeTool_ = ScreenshotEditorTool::select;
    std::optional<double> opacity_;
    double magnification_ = 1;
    EditorHistory<ScreenshotEditorDocumentState> history_{kHistoryLimit};
    std::optional<ScreenshotEditorDocumentState> gestureState_;
    std::optional<ScreenshotEditorDocumentState> presentationInteractionState_;

    DragMode dragMode_ = DragMode::none;
    std::optional<QPointF> dragStart_;
    QPointF dragStartWindow_;
    bool isMouseDown_ = false;
    bool isDragging_ = false;
    SelectionHandle dragCropHandle_ = SelectionHandle::none;
    QRectF dragRect_;
    WatermarkHit dragWatermarkCorner_ = WatermarkHit::none;
    double dragWatermarkScale_ = 1;
    std::optional<AnnotationItem> dragItem_;
    std::optional<AnnotationHandle> dragHandle_;
    std::optional<AnnotationDraft> draft_;
    std::optional<QRectF> cropSelection_;
    bool watermarkSelected_ = false;
    std::optional<QRectF> lastInvalidated_;

    QPointer<AnnotationInlineTextField> activeTextField_;
    std::optional<QPointF> textOrigin_; // image points
    std::optional<AnnotationItem> currentEditingItem_;
    std::optional<int> currentEditingIndex_;
    bool textEditingEndedByPress_ = false;
};
