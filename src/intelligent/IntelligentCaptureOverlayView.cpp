/*
 * Shows one screen's still and runs the selection on it, from the first hover to the ask panel
 * beside the chosen area. The mouse handlers convert positions to y-up points and change
 * selection_, hoveredWindow_ and the press and drag flags; updateBorder and updateDimming then
 * derive the picture from those fields, so they have to follow each change. A valid release calls
 * openPanel, which creates the chat and the panel and connects them to each other and to the
 * owner's callbacks. clearSelection undoes that and returns the view to hovering.
 */
#include "intelligent/IntelligentCaptureOverlayView.h"

#include "ai/chat/AIChatModelOptionsPopover.h"
#include "ai/chat/AIChatModelPickerView.h"
#include "capture/chrome/AuraBorderView.h"
#include "capture/chrome/AuraCursor.h"
#include "capture/chrome/AuraDimView.h"
#include "capture/chrome/AuraHintPillView.h"
#include "capture/chrome/AuraRipple.h"
#include "capture/overlay/CaptureWindow.h"
#include "core/Analytics.h"
#include "intelligent/IntelligentAskPanelView.h"
#include "intelligent/IntelligentCaptureModelPreference.h"
#include "platform/Appearance.h"
#include "ui/PopoverWindow.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>
#include <memory>

namespace G = IntelligentCaptureGeometry;

IntelligentCaptureOverlayView::IntelligentCaptureOverlayView(std::optional<CaptureFrame> frame, QWidget* parent)
    : QWidget(parent), frame_(std::move(frame)) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the background, so paintEvent has to cover the whole widget; that is
    // why it paints black when there is no still.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Siblings created later lie on top: the dimming is lowest, then the edge glow, the selection
    // border and the hint.
    dimView_ = new AuraDimView(this);
    edgeGlowView_ = new AuraBorderView(0, 14, 0, 14, this);
    borderView_ = new AuraBorderView(12, 8, 2, 8, this);
    borderView_->hide();
    hintView_ = new AuraHintPillView(QStringLiteral("Select an area to ask AI"), this);
    hintView_->hide();
    // These children cover the view, so without this attribute they would take the presses and
    // moves meant for it.
    for (QWidget* passive : {static_cast<QWidget*>(dimView_), static_cast<QWidget*>(edgeGlowView_),
                             static_cast<QWidget*>(borderView_), static_cast<QWidget*>(hintView_)})
        passive->setAttribute(Qt::WA_TransparentForMouseEvents);
    // With reduced motion no timer is made, which is why stopAnimation tests the pointer. The
    // interval is an integer division, 33 ms.
    if (!Appearance::reduceMotion()) {
        cursorTimer_ = new QTimer(this);
        cursorTimer_->setInterval(1000 / 30);
        connect(cursorTimer_, &QTimer::timeout, this, &IntelligentCaptureOverlayView::tickCursor);
        cursorTimer_->start();
    }
    updateCursor();
}

IntelligentCaptureOverlayView::~IntelligentCaptureOverlayView() {
    // The options popover is not a child of this view and would stay behind if it were not closed
    // here.
    closeModelOptions();
    if (quickChat_)
        quickChat_->cancel();
}

QPointF IntelligentCaptureOverlayView::toPoints(const QPointF& widgetPoint) const {
    return G::fromWidget(widgetPoint, height());
}

QRectF IntelligentCaptureOverlayView::boundsInPoints() const {
    return QRectF(0, 0, width(), height());
}

void IntelligentCaptureOverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (frame_ && !frame_->image.isNull())
        painter.drawImage(rect(), frame_->image);
    else
        painter.fillRect(rect(), Qt::black);
}

// The y flip depends on the height, so dimming, border and panel have to be worked out again after
// a resize even if the selection is unchanged.
void IntelligentCaptureOverlayView::resizeEvent(QResizeEvent*) {
    dimView_->setGeometry(rect());
    edgeGlowView_->updateRect(QRectF(rect()));
    updateDimming();
    updateBorder();
    layoutAskPanel();
}

void IntelligentCaptureOverlayView::updateDimming() {
    // A selection takes precedence over the hovered window, and during a drag the hover is
    // ignored.
    std::optional<QRectF> cutOut = selection_;
    if (!cutOut && !isDragging_ && hoveredWindow_)
        cutOut = hoveredWindow_->localBounds.intersected(boundsInPoints());
    QPainterPath path;
    path.addRect(QRectF(rect()));
    if (cutOut && cutOut->width() > 2 && cutOut->height() > 2) {
        // The radius is at most half the shorter side, so the corners cannot overlap: a cut-out of
        // 300 by 16 gets 8 instead of 12.
        const double radius = std::min({cutOut->width() / 2, cutOut->height() / 2, 12.0});
        // QPainterPath fills odd-even by default, so this second shape inside the first is left
        // out as a hole.
        path.addRoundedRect(G::toWidget(*cutOut, height()), radius, radius);
    }
    dimView_->setDimPath(path, selection_ ? 0.42 : 0.18);
}

void IntelligentCaptureOverlayView::updateBorder() {
    // A drag straight along one axis has no height or width yet. It shows no border until both
    // exceed 2, the same limit the dimming uses for its hole.
    if (selection_ && selection_->width() > 2 && selection_->height() > 2) {
        borderView_->show();
        borderView_->updateRect(G::toWidget(*selection_, height()));
    } else if (hoveredWindow_ && !isDragging_) {
        borderView_->show();
        borderView_->updateRect(G::toWidget(hoveredWindow_->localBounds.intersected(boundsInPoints()), height()));
    } else {
        borderView_->hide();
    }
}

void IntelligentCaptureOverlayView::updateCursor() {
    if (isCursorOverPanel_)
        setCursor(Qt::ArrowCursor);
    else
        setCursor(auraCursor(isMouseDown_));
}

void IntelligentCaptureOverlayView::tickCursor() {
    // The frame index is shared between views, and each view can have its own timer. Advancing it
    // only in the active view under the pointer keeps several screens from speeding up the
    // animation together.
    if (isCursorOverPanel_ || !isActiveWindow() || !rect().contains(mapFromGlobal(QCursor::pos())))
        return;
    // Asked again on each tick because the setting can change after the timer was started.
    if (Appearance::reduceMotion())
        return;
    auraCursorFrameIndex() = (auraCursorFrameIndex() + 1) % auraCursorFrameCount;
    updateCursor();
}

void IntelligentCaptureOverlayView::stopAnimation() {
    if (cursorTimer_)
        cursorTimer_->stop();
}

void IntelligentCaptureOverlayView::hoverAt(const QPoint& globalPosition) {
    updateHover(toPoints(QPointF(mapFromGlobal(globalPosition))));
}

void IntelligentCaptureOverlayView::updateHover(const QPointF& point) {
    // A rectangle of zero size makes toWidget a plain flip of the point: in a view 1000 high, y
    // 300 becomes 700.
    const QPointF widgetPoint = G::toWidget(QRectF(point, QSizeF(0, 0)), height()).topLeft();
    const bool overPanel = panel_ && panel_->geometry().contains(widgetPoint.toPoint());
    if (overPanel != isCursorOverPanel_) {
        isCursorOverPanel_ = overPanel;
        updateCursor();
    }
    const bool showHint = boundsInPoints().contains(point) && !selection_ && !isDragging_;
    hintView_->setVisible(showHint);
    if (showHint)
        hintView_->move(widgetPoint, QRectF(rect()));
    // The cursor and the hint above are kept current in these states too, but the hovered window
    // is frozen. A press therefore keeps its window lit until a drag begins or the button is
    // released.
    if (selection_ || isDragging_ || isMouseDown_)
        return;
    const std::optional<DetectedWindow> candidate = frame_ ? G::windowAt(frame_->detectedWindows, point) : std::nullopt;
    // Windows are compared by their bounds alone, so moving between two with equal bounds counts
    // as no change. Two empty results match as well.
    if (candidate.has_value() == hoveredWindow_.has_value() &&
        (!candidate || candidate->localBounds == hoveredWindow_->localBounds))
        return; // nothing changed: no repaint
    hoveredWindow_ = candidate;
    updateBorder();
    updateDimming();
}

void IntelligentCaptureOverlayView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    activateWindow();
    setFocus();
    // Runs before this view changes its own state, so the other screens are cleared first.
    if (onSelectionStarted)
        onSelectionStarted();
    // A new press drops the old selection with its panel and chat, even if it ends up selecting
    // nothing. This also empties the hover, so it comes before the new press is recorded.
    if (selection_)
        clearSelection();
    const QPointF point = toPoints(event->position());
    isMouseDown_ = true;
    isDragging_ = false;
    dragStart_ = point;
    updateCursor();
    playAuraRipple(this, event->position());
    updateHover(point);
}

void IntelligentCaptureOverlayView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = toPoints(event->position());
    if (isMouseDown_ && dragStart_) {
        // Below the threshold nothing is touched, so a slightly shaky click still counts as a
        // click. Once isDragging_ is set the test is skipped: coming back to the start remains a
        // drag and, being too small, selects nothing.
        if (!isDragging_ && !G::dragBegins(*dragStart_, point))
            return;
        isDragging_ = true;
        // Cleared by hand because updateHover returns before its window search during a drag. The
        // call below still hides the hint.
        hoveredWindow_.reset();
        selection_ = G::dragRect(*dragStart_, point, boundsInPoints());
        updateHover(point);
        updateBorder();
        updateDimming();
        return;
    }
    updateHover(point);
}

void IntelligentCaptureOverlayView::mouseReleaseEvent(QMouseEvent* event) {
    if (!isMouseDown_ || event->button() != Qt::LeftButton)
        return;
    isMouseDown_ = false;
    updateCursor();
    const QPointF point = toPoints(event->position());
    // Kept aside before the flag is reset, since selectionOnRelease needs it to tell a drag from a
    // click.
    const bool dragged = isDragging_;
    isDragging_ = false;
    const std::optional<G::Selection> chosen =
        dragStart_ ? G::selectionOnRelease(*dragStart_, point, dragged,
                                           frame_ ? frame_->detectedWindows : QList<DetectedWindow>(), boundsInPoints())
                   : std::nullopt;
    dragStart_.reset();
    if (!chosen) {
        // Drops the rectangle a too-small drag left behind and looks up the window under the
        // release point, so the highlight returns without waiting for another move.
        selection_.reset();
        hoveredWindow_ = frame_ ? G::windowAt(frame_->detectedWindows, point) : std::nullopt;
        updateBorder();
        updateDimming();
        return;
    }
    // Has to be set before openPanel, because both the image crop and the panel layout read it.
    selection_ = chosen->rect;
    selectedWindow_ = chosen->window;
    hoveredWindow_.reset();
    edgeGlowView_->hide();
    updateBorder();
    borderView_->pulse();
    updateDimming();
    openPanel();
    // Repeated now that the panel exists: if it opened under the pointer, the cursor turns into an
    // arrow at once.
    updateHover(point);
}

void IntelligentCaptureOverlayView::leaveEvent(QEvent*) {
    hintView_->hide();
    // With a selection the border and the dimming stay when the pointer leaves; otherwise the last
    // hovered window would remain lit.
    if (!selection_) {
        hoveredWindow_.reset();
        updateBorder();
        updateDimming();
    }
}

void IntelligentCaptureOverlayView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (onCancel)
            onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void IntelligentCaptureOverlayView::clearSelection() {
    closeModelOptions();
    if (quickChat_) {
        quickChat_->cancel();
        // Deletion waits for the event loop, but the pointer is nulled right away. Panel callbacks
        // that still arrive test quickChat_ and do nothing.
        quickChat_->deleteLater();
    }
    quickChat_ = nullptr;
    if (panel_)
        panel_->deleteLater();
    panel_ = nullptr;
    // Forgets the side so that the next panel chooses its own for the new selection.
    panelSide_.reset();
    selection_.reset();
    selectedWindow_.reset();
    hoveredWindow_.reset();
    borderView_->hide();
    edgeGlowView_->show();
    isCursorOverPanel_ = false;
    updateDimming();
}

// Crops the still at its full pixel resolution. With scale 2 and a logical height of 1000, the
// selection x 100, y 700, 200 by 100 has its top at 1000 - 700 - 100 = 200, giving pixels from
// (200, 400), 400 by 200. Without a still or a selection the result is a null image.
QImage IntelligentCaptureOverlayView::regionImage() const {
    if (!frame_ || frame_->image.isNull() || !selection_)
        return {};
    const double scale = frame_->scale();
    const QRectF widgetRect =
        G::toWidget(*selection_, frame_->logicalSize.height() > 0 ? frame_->logicalSize.height() : double(height()));
    // Fractional edges are rounded outwards so that pixels touched in part are included. The
    // intersection matters because QImage::copy fills anything beyond the image with blank pixels.
    const QRect pixels =
        QRectF(widgetRect.x() * scale, widgetRect.y() * scale, widgetRect.width() * scale, widgetRect.height() * scale)
            .toAlignedRect()
            .intersected(frame_->image.rect());
    return frame_->image.copy(pixels);
}

// Builds the chat before the panel that shows it, connects the callbacks, then shows and places
// the panel. It expects selection_ to be set and earlier panels to be cleared. Without a frame it
// still opens, with a null image and scale 1.
void IntelligentCaptureOverlayView::openPanel() {
    const double scale = frame_ ? frame_->scale() : 1.0;
    const QImage region = regionImage();
    quickChat_ = new IntelligentQuickChat(region, scale, quickChatHooks, this);
    panel_ = new IntelligentAskPanelView(region, this);
    panelSide_.reset();
    IntelligentQuickChat* chat = quickChat_;
    panel_->setQuickChat(chat);
    QPointer<IntelligentCaptureOverlayView> self(this);
    panel_->onSend = [self](const QString& text, bool fromSuggestion) {
        if (!self || !self->quickChat_)
            return;
        // Reported only while the conversation is empty, so follow-up questions are left out, and
        // before send() is called.
        if (self->onPromptSent && self->quickChat_->messages().isEmpty())
            self->onPromptSent(text, fromSuggestion);
        self->quickChat_->send(text);
    };
    panel_->onSuggestion = [](int index, const IntelligentSuggestion& suggestion) {
        Analytics::track(QStringLiteral("intelligent suggestion clicked"),
                         {{QStringLiteral("index"), index},
                          {QStringLiteral("source"),
                           suggestion.isRemembered ? QStringLiteral("remembered") : QStringLiteral("model")}});
    };
    panel_->onStop = [self] {
        if (self && self->quickChat_)
            self->quickChat_->cancel();
    };
    // Closing the panel goes through the same cancel as Escape, so it asks the owner to end the
    // overlay rather than just dropping the selection.
    panel_->onClose = [self] {
        if (self && self->onCancel)
            self->onCancel();
    };
    panel_->onCopy = [self] {
        if (!self || !self->quickChat_)
            return;
        if (const std::optional<QString> answer = self->quickChat_->latestAnswer()) {
            QGuiApplication::clipboard()->setText(*answer);
            Analytics::track(QStringLiteral("intelligent answer copied"));
        }
    };
    panel_->onInsert = [self] {
        if (!self || !self->quickChat_)
            return;
        // The answer is held in a local copy, so the text survives while the owner closes the
        // overlay. Without an answer or a handler nothing happens.
        if (const std::optional<QString> answer = self->quickChat_->latestAnswer(); answer && self->onInsert) {
            Analytics::track(QStringLiteral("intelligent answer inserted"));
            self->onInsert(*answer);
        }
    };
    panel_->onExpand = [self] {
        if (!self || !self->quickChat_)
            return;
        IntelligentQuickChat* quick = self->quickChat_;
        const QString event = QStringLiteral("intelligent chat expanded");
        const QString hasConversation = QStringLiteral("has_conversation");
        if (!quick->messages().isEmpty()) {
            // The conversation goes on where it is stored: an answer still streaming stops and is saved
            // first, then the chat window opens that chat (not a second copy of it).
            quick->cancel();
            const std::optional<QString> id = quick->sessionID();
            if (!id || !self->onOpenChatSession)
                return;
            Analytics::track(event, {{hasConversation, true}});
            self->onOpenChatSession(*id);
            return;
        }
        if (!self->onContinueInChat)
            return;
        Analytics::track(event, {{hasConversation, false}});
        // With no messages yet there is no stored chat to open by id, so the prepared context is
        // passed on instead.
        self->onContinueInChat(quick->continuationContext());
    };
    panel_->onSizeChanged = [self] {
        if (self)
            self->layoutAskPanel();
    };
    panel_->onModelPicker = [self](AIChatModelPickerView* chip) {
        if (self)
            self->toggleModelOptions(chip);
    };
    // Asks for the choice in force, not just the stored one, so the chip also shows the fallback
    // provider and model.
    const IntelligentCaptureModelPreference preference = IntelligentCaptureModelPreferences::current();
    panel_->modelPicker()->update(preference.provider, preference.model, preference.reasoningEffort);
    panel_->show();
    panel_->raise();
    layoutAskPanel();
    panel_->fadeIn();
    panel_->questionField()->setFocus();
    // Comes last, when the panel is placed and its callbacks are connected, so the handler can use
    // both the view and the chat.
    if (onPanelOpened)
        onPanelOpened(this, chat);
}

// Runs on opening and after each size change of the panel or view. In a view of 1920 by 1080, a
// selection with x 1000 to 1500 and y 400 to 700 and a panel 200 high go right: x 1516, y 500.
// Flipped, the panel's top is 1080 - 500 - 200 = 380, level with the selection's.
void IntelligentCaptureOverlayView::layoutAskPanel() {
    if (!panel_ || !selection_)
        return;
    const QRectF area = G::panelArea(boundsInPoints());
    // The limit is set before the fitting height is asked for, and rounded down so that it does
    // not exceed the area.
    panel_->setMaximumPanelHeight(int(std::floor(area.height())));
    const double panelHeight = std::ceil(double(panel_->fittingHeight()));
    // The side is chosen once per panel, from its first height. Later growth keeps it, so the
    // panel does not jump across the selection while an answer gets longer.
    if (!panelSide_)
        panelSide_ = G::chooseSide(*selection_, G::panelWidth, panelHeight, area);
    const QRectF frame = G::panelFrame(*panelSide_, *selection_, panelHeight, area);
    panel_->setGeometry(G::toWidget(frame, height()).toRect());
}

// A popover that exists but is hidden is reported as none.
PopoverWindow* IntelligentCaptureOverlayView::modelOptionsPopover() const {
    return modelOptionsPopover_ && modelOptionsPopover_->isVisible() ? modelOptionsPopover_.data() : nullptr;
}

void IntelligentCaptureOverlayView::closeModelOptions() {
    if (!modelOptionsPopover_)
        return;
    // The member is nulled and the connection cut before hide(), so the popover's closed signal
    // does not run takeKeysBack. That lets clearSelection and the destructor close it without
    // moving the focus.
    PopoverWindow* popover = modelOptionsPopover_;
    modelOptionsPopover_ = nullptr;
    disconnect(popover, nullptr, this, nullptr);
    popover->hide();
    // Parented to the pooled capture window, which outlives this view.
    popover->deleteLater();
}

void IntelligentCaptureOverlayView::toggleModelOptions(AIChatModelPickerView* chip) {
    if (modelOptionsPopover_ && modelOptionsPopover_->isVisible()) {
        closeModelOptions();
        // Called directly because closeModelOptions has just cut the signal that would otherwise
        // do it.
        takeKeysBack();
        return;
    }
    // Disposes of a popover that was hidden but is still held, before its pointer is overwritten
    // below.
    closeModelOptions();
    // The choice being made while the options are open; each change is stored at once.
    auto record = std::make_shared<IntelligentCaptureModelPreference>(IntelligentCaptureModelPreferences::current());
    QPointer<IntelligentCaptureOverlayView> self(this);
    // Applies the record: stored for the next questions, taken into the running chat, shown on the chip.
    const auto apply = [self, record] {
        // An empty model is not saved, since load() would treat such a preference as missing.
        if (!self || record->model.isEmpty())
            return;
        // Saved before the chat is told, because applyModelPreference() is handed no values.
        IntelligentCaptureModelPreferences::save(*record);
        if (self->quickChat_)
            self->quickChat_->applyModelPreference();
        if (self->panel_)
            self->panel_->modelPicker()->update(record->provider, record->model, record->reasoningEffort);
        Analytics::track(
            QStringLiteral("intelligent model changed"),
            {{QStringLiteral("provider"), record->provider}, {QStringLiteral("source"), QStringLiteral("panel")}});
    };
    AIChatModelOptionsPopover::Callbacks callbacks;
    // The callbacks outlive this call, so they share one record on the heap and each change builds
    // on the previous ones. Provider and model are both set before apply(), so a new provider is
    // not stored with the old one's model.
    callbacks.onProviderSelected = [record, apply](AIProviderID provider, const QString& model) {
        record->provider = AIProviders::rawValue(provider);
        record->model = model;
        apply();
    };
    callbacks.onModelSelected = [record, apply](const QString& model) {
        record->model = model;
        apply();
    };
    callbacks.onReasoningEffortSelected = [record, apply](AIReasoningEffort effort) {
        // Choosing the current effort again neither saves nor notifies.
        if (effort == record->reasoningEffort)
            return;
        record->reasoningEffort = effort;
        apply();
    };
    // Provider text that does not parse opens the list at this default; the record itself is not
    // changed by that.
    const AIProviderID provider = AIProviders::fromRawValue(record->provider).value_or(AIProviderID::glintframe);
    PopoverWindow* popover = AIChatModelOptionsPopover::present(chip, provider, record->model, record->reasoningEffort,
                                                                true, std::move(callbacks), false);
    modelOptionsPopover_ = popover;
    // The popover's grab replaced the overlay's keyboard grab; closing it must give the keys back, or
    // Escape would no longer reach an override-redirect overlay.
    connect(popover, &PopoverWindow::closed, this, &IntelligentCaptureOverlayView::takeKeysBack);
}

void IntelligentCaptureOverlayView::takeKeysBack() {
    // A view that is already hidden must not take the keyboard back from whatever has it now.
    if (!isVisible())
        return;
    // The window regains the keys before the question field gets the focus, so typing can go on
    // where it stopped. Without a panel only the keys return, which is enough for Escape.
    if (auto* capture = qobject_cast<CaptureWindow*>(window()))
        capture->makeKey();
    if (panel_)
        panel_->questionField()->setFocus();
}
