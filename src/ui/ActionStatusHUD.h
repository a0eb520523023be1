#pragma once

#include "platform/TaskHandle.h"
#include "ui/HUDState.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class QVariantAnimation;

// The one floating status pill of the program, near the top of the screen on every workspace. It
// reports what a background job (an AI action, an upload, a save) is doing and how it ended, offers at
// most one text button and one icon button for the outcome plus Discard, and closes itself after a
// delay its caller chooses. It can grow into a card that hosts an answer's content.
//
// The compact pill never takes the focus: it is shown without activation above every window. The
// expanded card is an ordinary frameless window that can take keys.
class ActionStatusHUD : public QObject {
    Q_OBJECT
public:
    ActionStatusHUD();
    ~ActionStatusHUD() override;
    static ActionStatusHUD& shared();

    std::function<void()> onInspect;
    std::function<void()> onOpenSettings;
    std::function<void()> onDiscard;

    // Cancels a pending dismiss, collapses the card, applies the state and brings the pill forward.
    void show(const HUDState& state);
    // The same without bringing it forward: a HUD that is not up stays hidden.
    void update(const HUDState& state);
    void apply(const HUDState& state);
    void scheduleDismiss(double seconds);
    void dismiss();
    // Hosts content (an answer card) in the expanded form; the window title becomes title.
    void expand(QWidget* content, const QString& title, bool animated);
    void fadeOutExpanded();
    void collapseExpanded();
    void updatePanelFrame();

    bool isExpanded() const { return expanded_; }
    bool isShown() const;
    std::optional<HUDState> currentState() const { return currentState_; }
    QString currentMessage() const { return currentMessage_; }
    bool hasPendingDismiss() const { return dismissTask_.isActive(); }
    // The top-level window, for placement checks and pictures of each state.
    QWidget* panel() const;

    // Layout of the expanded card in a visible area (y grows downwards): at most 520 × 380, at least
    // 280 × 100, centred, 48 points below the top.
    static QRect expandedFrame(const QRect& visibleArea);

Q_SIGNALS:
    // Every state the pill takes, in order (tests and traces follow a run through it).
    void stateApplied(const HUDState& state);

private:
    static constexpr int messageWidth = 280;
    void showMessage(bool whole);

    struct Views;
    QCoro::Task<> dismissAfter(qint64 ms, CancellationToken token);
    void autoDismissFired();
    void handleCancelOperation();
    void configureHeader(const QString& actionName, const QString& icon, const QString& model);
    void fadeOut(int ms, std::function<void()> done);
    void setCompactWindowFlags(bool compact);
    void takeKeyboardFocus();
    void giveKeyboardFocusBack();
    void animateExpansion(QWidget* content, const QRect& from, const QRect& to);
    void finishExpansion(QWidget* content);

    std::unique_ptr<Views> v_;
    QString currentMessage_;
    std::optional<HUDState> currentState_;
    bool expanded_ = false;
    QPointer<QWidget> expandedContent_;
    TaskHandle dismissTask_;
    QPointer<QVariantAnimation> fade_;
    QPointer<QVariantAnimation> morph_;         // the pill growing into the card
    std::optional<uint32_t> focusReturnWindow_; // had the keys before a click on the pill took them
};
