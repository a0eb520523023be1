#pragma once

#include "ai/providers/AIChatContext.h"
#include "capture/engine/CaptureFrame.h"
#include "intelligent/IntelligentCaptureGeometry.h"
#include "intelligent/IntelligentQuickChat.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AIChatModelPickerView;
class AuraBorderView;
class PopoverWindow;
class AuraDimView;
class AuraHintPillView;
class IntelligentAskPanelView;
class QTimer;

// One screen of the intelligent-capture overlay: the frozen still, dimmed except for the hovered window
// or the selection, a glowing border around it and a hint pill that follows the pointer. A click picks
// the window under the pointer, a drag an area; the ask panel then opens beside the selection.
// Geometry is worked out in y-up points by IntelligentCaptureGeometry; this widget converts once.
class IntelligentCaptureOverlayView : public QWidget {
    Q_OBJECT
public:
    IntelligentCaptureOverlayView(std::optional<CaptureFrame> frame, QWidget* parent = nullptr);
    ~IntelligentCaptureOverlayView() override;

    std::function<void()> onSelectionStarted;
    std::function<void()> onCancel;
    std::function<void(const QString& text)> onInsert;
    // "Continue in Chat" before any question: the chat opens with the selected region.
    std::function<void(const AIChatContext& context)> onContinueInChat;
    // "Continue in Chat" after a question: the chat window opens the quick chat's stored chat.
    std::function<void(const QString& chatSessionID)> onOpenChatSession;
    std::function<void(const QString& prompt, bool fromSuggestion)> onPromptSent;
    // Supplies the one-click prompts for a new quick chat (may answer later through setSuggestions).
    std::function<void(IntelligentCaptureOverlayView* view, IntelligentQuickChat* chat)> onPanelOpened;
    IntelligentQuickChat::Hooks quickChatHooks;

    // The selection in y-up points; none before one is made.
    const std::optional<QRectF>& selection() const { return selection_; }
    const std::optional<DetectedWindow>& selectedWindow() const { return selectedWindow_; }
    const std::optional<DetectedWindow>& hoveredWindow() const { return hoveredWindow_; }
    IntelligentAskPanelView* panel() const { return panel_; }
    IntelligentQuickChat* quickChat() const { return quickChat_; }
    // The model options opened from the panel's chip; none while closed.
    PopoverWindow* modelOptionsPopover() const;
    std::optional<IntelligentCaptureGeometry::PanelSide> panelSide() const { return panelSide_; }
    // Drops the selection and its panel; a running answer is stopped and its chat saved.
    void clearSelection();
    void layoutAskPanel();
    // The region of the still under the selection, in pixels.
    QImage regionImage() const;
    // Stops the cursor animation (when the overlay closes).
    void stopAnimation();
    // Highlights the window under the pointer at once, before the pointer first moves.
    void hoverAt(const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointF toPoints(const QPointF& widgetPoint) const;
    QRectF boundsInPoints() const;
    void updateHover(const QPointF& point);
    void updateDimming();
    void updateBorder();
    void updateCursor();
    void openPanel();
    void tickCursor();
    void toggleModelOptions(AIChatModelPickerView* chip);
    void closeModelOptions();
    void takeKeysBack();

    std::optional<CaptureFrame> frame_;
    AuraDimView* dimView_;
    AuraBorderView* edgeGlowView_;
    AuraBorderView* borderView_;
    AuraHintPillView* hintView_;
    QTimer* cursorTimer_ = nullptr;
    std::optional<DetectedWindow> hoveredWindow_;
    std::optional<DetectedWindow> selectedWindow_;
    std::optional<QRectF> selection_;
    std::optional<QPointF> dragStart_;
    bool isMouseDown_ = false;
    bool isDragging_ = false;
    bool isCursorOverPanel_ = false;
    QPointer<IntelligentAskPanelView> panel_;
    QPointer<IntelligentQuickChat> quickChat_;
    QPointer<PopoverWindow> modelOptionsPopover_;
    std::optional<IntelligentCaptureGeometry::PanelSide> panelSide_;
};
