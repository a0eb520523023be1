/*
 * Shows the progress and the outcome of an action in one top-level window with two forms, a small
 * pill and a larger card. show and update hand a state to apply, which sets up the row's icons,
 * text and buttons, and updatePanelFrame then fits the window to the row. expand puts a given
 * widget in place of the row and collapseExpanded undoes that; expanded_ tells which form is in
 * use. A timed dismissal, a fade and a growth animation can be under way, so showing, dismissing
 * and expanding first stop whatever would interfere. Button clicks and cancel keys close or change
 * the window and report through callbacks.
 */
#include "ui/ActionStatusHUD.h"

#include "platform/Appearance.h"
#include "platform/Clock.h"
#include "platform/IconSet.h"
#include "platform/TraceLog.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"
#include "ui/HUDAccessoryButtons.h"
#include "ui/HUDPillButton.h"
#include "ui/ModelBadgeView.h"
#include "ui/SymbolView.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <utility>

namespace {

// The rounded translucent background of the pill and the card.
class HUDVisualEffectView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Appearance::isDark(this);
        // The outline is half a unit wide and centred on the path, so an inset of a quarter keeps
        // it wholly inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        // A pill 36 high leaves 35.5 after the inset and gets a radius of 17.75, which makes its
        // ends half circles. For the taller card the radius stops at 18.
        const qreal radius = std::min<qreal>(18, r.height() / 2);
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        const QColor fill = dark ? QColor(30, 30, 32, 235) : QColor(246, 246, 248, 240);
        p.fillPath(path, fill);
        p.setPen(QPen(Appearance::withAlpha(Appearance::color(SystemColor::separator, dark), 0.35), 0.5));
        p.drawPath(path);
    }
};

// A small indeterminate spinner; it turns only while animating and is hidden when stopped.
class HUDSpinner : public QWidget {
public:
    explicit HUDSpinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        // A full turn is eight steps of 80 ms, 640 ms in all.
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 8;
            update();
        });
    }
    void start() {
        setVisible(true);
        timer_.start();
    }
    // Hiding the spinner also frees its place in the row, since a box layout skips hidden widgets.
    void stop() {
        timer_.stop();
        setVisible(false);
    }
    bool isAnimating() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor base = Appearance::color(SystemColor::secondaryLabel, this);
        // With the origin in the middle of the 14 by 14 square, the same upright stroke is drawn
        // eight times and the painter turns by 45 degrees after each.
        p.translate(7, 7);
        for (int i = 0; i < 8; ++i) {
            QColor c = base;
            // The stroke just before step_ is opaque and the one at step_ is the faintest. With
            // step_ at 3, stroke 2 gives 7 / 7 and alpha 1.0, stroke 3 gives 0 and alpha 0.15,
            // stroke 4 gives 1 / 7 and about 0.27. Adding 8 keeps the remainder from going
            // negative.
            c.setAlphaF(0.15 + 0.85 * (((i + 8 - step_) % 8) / 7.0));
            p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -3.2), QPointF(0, -6));
            p.rotate(45);
        }
    }

private:
    QTimer timer_;
    int step_ = 0;
};

// The top-level window. Esc, Ctrl+W and close requests go to the HUD's cancel handling.
class ActionStatusHUDPanel : public QWidget {
public:
    std::function<void()> onCancelOperation;
    std::function<void()> onPressed; // a press on the pill outside its buttons
    std::function<void()> onHidden;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (onPressed)
            onPressed();
        QWidget::mousePressEvent(event);
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        // Spontaneous hide events come from the window system, for example on minimizing; just a
        // hide by the program itself counts as the end of the pill. Changing the window flags of a
        // visible window hides it too and so also arrives here.
        if (onHidden && !event->spontaneous())
            onHidden();
    }
    void keyPressEvent(QKeyEvent* event) override {
        const bool closeKey = event->key() == Qt::Key_W && (event->modifiers() & Qt::ControlModifier);
        if (event->key() == Qt::Key_Escape || closeKey) {
            if (onCancelOperation)
                onCancelOperation();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (onCancelOperation) {
            // The event is ignored so that Qt does not close the window itself; the cancel handler
            // decides between hiding the pill and fading the card.
            event->ignore();
            onCancelOperation();
            return;
        }
        QWidget::closeEvent(event);
    }
};

// Plain text keeps a message or name that contains markup characters from being read as rich text.
// The maximum width set here is also the limit at which setElidedText cuts.
QLabel* makeLabel(QWidget* parent, qreal size, QFont::Weight weight, int maxWidth) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(Appearance::systemFont(size, weight));
    l->setMaximumWidth(maxWidth);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return l;
}

// Font and maximum width must be set before this call, because the cut is measured with both. The
// tool tip keeps the whole text.
void setElidedText(QLabel* label, const QString& text) {
    label->setToolTip(text);
    label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, label->maximumWidth()));
}

QRect visibleArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().constFirst();
    // With no screen at all a fixed area stands in, so the frame calculations still have a usable
    // rectangle.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
}

} // namespace

// Plain pointers into one widget tree: the panel is the root without a parent, and deleting it in
// the destructor takes the others with it.
struct ActionStatusHUD::Views {
    ActionStatusHUDPanel* panel = nullptr;
    HUDVisualEffectView* background = nullptr;
    QWidget* compact = nullptr;
    SymbolView* actionIcon = nullptr;
    QLabel* actionName = nullptr;
    ModelBadgeView* modelBadge = nullptr;
    HUDSpinner* spinner = nullptr;
    SymbolView* statusIcon = nullptr;
    QLabel* message = nullptr;
    HUDPillButton* actionButton = nullptr;
    HUDRevealFileButton* revealFileButton = nullptr;
    HUDOpenLinkButton* openLinkButton = nullptr;
    HUDDiscardButton* discardButton = nullptr;
};

ActionStatusHUD::ActionStatusHUD() : v_(std::make_unique<Views>()) {
    auto& v = *v_;
    v.panel = new ActionStatusHUDPanel;
    v.panel->setObjectName(QStringLiteral("ActionStatusHUDPanel"));
    v.panel->setWindowTitle(QStringLiteral("Glintframe status"));
    v.panel->setAttribute(Qt::WA_TranslucentBackground);
    v.panel->setAttribute(Qt::WA_ShowWithoutActivating);
    setCompactWindowFlags(true);
    // The callbacks hold a guarded pointer, so a call that comes after the HUD is gone does
    // nothing.
    v.panel->onCancelOperation = [self = QPointer<ActionStatusHUD>(this)] {
        if (self)
            self->handleCancelOperation();
    };
    v.panel->onPressed = [self = QPointer<ActionStatusHUD>(this)] {
        if (self)
            self->takeKeyboardFocus();
    };
    v.panel->onHidden = [self = QPointer<ActionStatusHUD>(this)] {
        if (self)
            self->giveKeyboardFocusBack();
    };

    auto* outer = new QVBoxLayout(v.panel);
    outer->setContentsMargins(0, 0, 0, 0);
    v.background = new HUDVisualEffectView(v.panel);
    outer->addWidget(v.background);
    auto* bgLayout = new QVBoxLayout(v.background);
    bgLayout->setContentsMargins(0, 0, 0, 0);
    bgLayout->setSpacing(0);

    v.compact = new QWidget(v.background);
    v.compact->setObjectName(QStringLiteral("compactStack"));
    v.compact->setFixedHeight(36);
    auto* row = new QHBoxLayout(v.compact);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);

    v.actionIcon = new SymbolView(QString(), 14, SymbolWeight::medium, DynamicColor(SystemColor::label), v.compact);
    v.actionIcon->setFixedSize(16, 16);
    v.actionIcon->setObjectName(QStringLiteral("actionIcon"));
    v.actionName = makeLabel(v.compact, 12, QFont::Bold, 140);
    v.actionName->setObjectName(QStringLiteral("actionName"));
    v.modelBadge = new ModelBadgeView(v.compact);
    v.modelBadge->setObjectName(QStringLiteral("modelBadge"));
    v.spinner = new HUDSpinner(v.compact);
    v.spinner->setObjectName(QStringLiteral("spinner"));
    v.statusIcon = new SymbolView(QString(), 14, SymbolWeight::medium, DynamicColor(SystemColor::green), v.compact);
    v.statusIcon->setFixedSize(16, 16);
    v.statusIcon->setObjectName(QStringLiteral("statusIcon"));
    v.message = makeLabel(v.compact, 12, QFont::Medium, messageWidth);
    v.message->setObjectName(QStringLiteral("message"));
    v.actionButton = new HUDPillButton(QString(), v.compact);
    v.actionButton->setObjectName(QStringLiteral("actionButton"));
    v.revealFileButton = new HUDRevealFileButton(v.compact);
    v.revealFileButton->setObjectName(QStringLiteral("revealFileButton"));
    v.openLinkButton = new HUDOpenLinkButton(v.compact);
    v.openLinkButton->setObjectName(QStringLiteral("openLinkButton"));
    v.discardButton = new HUDDiscardButton(v.compact);
    v.discardButton->setObjectName(QStringLiteral("discardButton"));
    v.discardButton->onClick = [self = QPointer<ActionStatusHUD>(this)] {
        if (!self)
            return;
        // The pill is closed before the callback runs, so a new state that the callback shows is
        // not hidden again right away.
        self->dismiss();
        if (self->onDiscard)
            self->onDiscard();
    };
    // The order of this list is the order in the row from left to right.
    for (QWidget* w :
         {static_cast<QWidget*>(v.actionIcon), static_cast<QWidget*>(v.actionName), static_cast<QWidget*>(v.modelBadge),
          static_cast<QWidget*>(v.spinner), static_cast<QWidget*>(v.statusIcon), static_cast<QWidget*>(v.message),
          static_cast<QWidget*>(v.actionButton), static_cast<QWidget*>(v.revealFileButton),
          static_cast<QWidget*>(v.openLinkButton), static_cast<QWidget*>(v.discardButton)})
        row->addWidget(w, 0, Qt::AlignVCenter);
    bgLayout->addWidget(v.compact, 0, Qt::AlignTop); // stays at the top while the card grows

    for (QWidget* w :
         {static_cast<QWidget*>(v.actionIcon), static_cast<QWidget*>(v.actionName), static_cast<QWidget*>(v.modelBadge),
          static_cast<QWidget*>(v.statusIcon), static_cast<QWidget*>(v.actionButton),
          static_cast<QWidget*>(v.revealFileButton), static_cast<QWidget*>(v.openLinkButton)})
        w->hide();
    // Stopping also hides the spinner, which is why it is not in the list above.
    v.spinner->stop();
    v.panel->resize(280, 36);
}

ActionStatusHUD::~ActionStatusHUD() {
    dismissTask_.cancel();
    delete v_->panel;
}

ActionStatusHUD& ActionStatusHUD::shared() {
    static ActionStatusHUD* hud = new ActionStatusHUD; // lives for the whole run
    return *hud;
}

QWidget* ActionStatusHUD::panel() const {
    return v_->panel;
}

bool ActionStatusHUD::isShown() const {
    return v_->panel->isVisible();
}

void ActionStatusHUD::setCompactWindowFlags(bool compact) {
    // The pill is override-redirect: above every window on every workspace, shown without the focus.
    // The card is a managed frameless window so that its text can take keys.
    const Qt::WindowFlags flags =
        compact ? (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint)
                : (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Setting the flags hides a visible window, so it is done just when they differ, and callers
    // that want the panel on screen must show it afterwards.
    if (v_->panel->windowFlags() != flags)
        v_->panel->setWindowFlags(flags);
}

void ActionStatusHUD::takeKeyboardFocus() {
    // Showing the pill never moves the focus; a click on it does, so that Esc and Ctrl+W reach it.
    // The window that had the keys gets them back when the pill goes.
    QWidget* panel = v_->panel;
    if (expanded_ || !panel->isVisible() || QApplication::activeWindow() == panel)
        return;
    // The active window has to be read before the panel is activated, since afterwards the answer
    // would be the panel. An id of 0 or the panel's own id is not remembered.
    if (const std::optional<ActiveWindow> active = WindowList::shared().activeWindow();
        active && active->windowId != 0 && active->windowId != uint32_t(panel->winId()))
        focusReturnWindow_ = active->windowId;
    panel->activateWindow();
}

void ActionStatusHUD::giveKeyboardFocusBack() {
    // The stored window is taken and cleared in one step, so one click on the pill leads to at
    // most one return of the focus, even if the check below turns it down.
    const std::optional<uint32_t> window = std::exchange(focusReturnWindow_, std::nullopt);
    // Only while the pill still holds the keys: a user who has clicked elsewhere meanwhile keeps that.
    if (window && !expanded_ && QApplication::activeWindow() == v_->panel)
        WindowList::shared().activateWindow(*window);
}

// An earlier dismissal or fade must be stopped before the new state goes up, or it would hide that
// state too soon. Stopping a fade midway does not emit finished, so its closing step does not run.
// The panel gets its new frame before it is shown and thus does not appear at the old place first.
void ActionStatusHUD::show(const HUDState& state) {
    debugTrace(QStringLiteral("[Glintframe] HUD show state=") + state.description());
    dismissTask_.cancel();
    if (fade_)
        fade_->stop();
    if (expanded_)
        collapseExpanded();
    apply(state);
    updatePanelFrame();
    const QRect g = v_->panel->geometry();
    debugTrace(QStringLiteral("[Glintframe] HUD frame={{%1, %2}, {%3, %4}}")
                   .arg(g.x())
                   .arg(g.y())
                   .arg(g.width())
                   .arg(g.height()));
    // A stopped fade may have left the window half transparent.
    v_->panel->setWindowOpacity(1.0);
    v_->panel->show();
    v_->panel->raise();
}

// Unlike show, this does not make a hidden panel visible and leaves a pending dismissal or fade
// alone. An open card is collapsed, which hides the panel until the next show.
void ActionStatusHUD::update(const HUDState& state) {
    if (expanded_)
        collapseExpanded();
    apply(state);
    updatePanelFrame();
}

void ActionStatusHUD::showMessage(bool whole) {
    auto& v = *v_;
    if (!whole) {
        v.message->setWordWrap(false);
        // An error shown before this has fixed the label's width and height. Both limits are
        // opened again before the text is cut, because setElidedText reads the maximum width.
        v.message->setMinimumSize(0, 0);
        v.message->setMaximumSize(messageWidth, QWIDGETSIZE_MAX);
        v.compact->setFixedHeight(36);
        setElidedText(v.message, currentMessage_);
        return;
    }
    // What went wrong is read in full: the text wraps within the pill's message width and the pill grows
    // to hold every line (a path in a save error is often longer than one line).
    v.message->setToolTip(QString());
    v.message->setWordWrap(true);
    v.message->setText(currentMessage_);
    // The width of the text on one line plus 2, capped at messageWidth: a short error keeps the
    // pill narrow, a long one wraps at the cap.
    const int natural = QFontMetrics(v.message->font()).horizontalAdvance(currentMessage_) + 2;
    const int width = std::min(natural, messageWidth);
    v.message->setFixedWidth(width);
    // The height depends on the width, so word wrap, text and width must all be set by now.
    const int height = v.message->heightForWidth(width);
    v.message->setFixedHeight(std::max(height, 0));
    // The 12 is the row's upper and lower margin of 6 each. Text 15 high would need 27 and stays
    // at 36; text 45 high makes the row 57.
    v.compact->setFixedHeight(std::max(36, height + 12));
}

void ActionStatusHUD::apply(const HUDState& state) {
    auto& v = *v_;
    currentState_ = state;
    // Listeners are called before the widgets change: they see the new currentState_, while the
    // row still shows the previous state.
    Q_EMIT stateApplied(state);
    v.revealFileButton->hide();
    // The handlers are dropped along with the buttons, because they hold the path or link of an
    // earlier state.
    v.revealFileButton->onClick = nullptr;
    v.openLinkButton->hide();
    v.openLinkButton->onClick = nullptr;
    v.actionButton->onClick = nullptr;

    using K = HUDState::Kind;
    const bool working = state.kind == K::analyzing || state.kind == K::extractingText || state.kind == K::uploading ||
                         state.kind == K::generating;
    switch (state.kind) {
    case K::analyzing:
    case K::extractingText:
    case K::generating:
        configureHeader(state.actionName, state.icon, state.model);
        break;
    case K::uploading:
        configureHeader(state.actionName, QStringLiteral("icloud.and.arrow.up"), QString());
        break;
    case K::saved:
        // A saved file has no header; the row is left with the status icon, the message and the
        // buttons.
        configureHeader(QString(), QString(), QString());
        break;
    default:
        configureHeader(state.actionName, QString(), QString());
        break;
    }
    if (working) {
        v.spinner->start();
        v.statusIcon->setSymbol(QString());
        v.statusIcon->hide();
    } else {
        v.spinner->stop();
        const bool failed = state.kind == K::error;
        v.statusIcon->setSymbol(failed ? QStringLiteral("exclamationmark.triangle.fill")
                                       : QStringLiteral("checkmark.circle.fill"));
        v.statusIcon->setAccessibleName(failed ? QStringLiteral("Error") : QStringLiteral("Success"));
        v.statusIcon->setTint(DynamicColor(failed ? SystemColor::red : SystemColor::green));
        v.statusIcon->show();
    }

    currentMessage_ = state.statusText();
    // showMessage reads currentMessage_, so that is set first. Errors are shown in full, other
    // states on one line that is cut at the end.
    showMessage(state.kind == K::error);
    // While work goes on the label stays in the row even with no text; otherwise an empty message
    // is hidden.
    v.message->setVisible(working || !currentMessage_.isEmpty());

    QPointer<ActionStatusHUD> self(this);
    v.actionButton->hide();
    if (state.kind == K::success && state.canInspect) {
        v.actionButton->setText(QStringLiteral("Inspect"));
        v.actionButton->show();
        v.actionButton->onClick = [self] {
            if (!self)
                return;
            self->dismissTask_.cancel();
            if (self->onInspect)
                self->onInspect();
            // onInspect may have opened the card through expand. Then the panel has to stay; the
            // pill is dismissed just when no card came up.
            if (!self->expanded_)
                self->dismiss();
        };
    } else if (state.kind == K::error && state.canOpenSettings) {
        v.actionButton->setText(QStringLiteral("Open Settings"));
        v.actionButton->show();
        v.actionButton->onClick = [self] {
            if (!self)
                return;
            // Closed first, so that the pill is gone before the settings callback runs.
            self->dismiss();
            if (self->onOpenSettings)
                self->onOpenSettings();
        };
    }
    v.actionButton->updateGeometry();
    if (state.kind == K::saved) {
        const QString path = state.url.toLocalFile();
        v.revealFileButton->show();
        // The path is captured by value, so the handler does not depend on currentState_, which a
        // later state overwrites. The link handler below does the same with its URL.
        v.revealFileButton->onClick = [self, path] {
            Workspace::revealFile(path);
            if (self)
                self->dismiss();
        };
    } else if (state.kind == K::shared) {
        const QUrl link = state.url;
        v.openLinkButton->show();
        v.openLinkButton->onClick = [self, link] {
            Workspace::openUrl(link);
            if (self)
                self->dismiss();
        };
    }
}

void ActionStatusHUD::configureHeader(const QString& actionName, const QString& icon, const QString& model) {
    auto& v = *v_;
    if (icon.isEmpty()) {
        v.actionIcon->setSymbol(QString());
        v.actionIcon->hide();
    } else {
        // An icon name that the set does not know is replaced by a general symbol, so the header
        // does not end up with an empty gap.
        v.actionIcon->setSymbol(IconSet::contains(icon) ? icon : QStringLiteral("sparkles"));
        v.actionIcon->setAccessibleName(actionName);
        v.actionIcon->show();
    }
    // A name of nothing but spaces becomes empty here, and its label is hidden.
    const QString name = actionName.trimmed();
    setElidedText(v.actionName, name);
    v.actionName->setVisible(!name.isEmpty());
    v.modelBadge->configure(model);
}

void ActionStatusHUD::updatePanelFrame() {
    auto& v = *v_;
    // The card's frame comes from expandedFrame and must not be shrunk to fit the row.
    if (expanded_)
        return;
    // The outer layouts keep the size hints of the row and its background until a posted layout request
    // clears them; a new state that hid or showed parts of the row must not be measured with the previous
    // state's hints.
    v.compact->layout()->invalidate();
    v.compact->updateGeometry();
    v.background->updateGeometry();
    v.panel->layout()->invalidate();
    v.panel->layout()->activate();
    const QSize fit = v.panel->sizeHint();
    const QRect area = visibleArea();
    const int width = std::max(fit.width(), 180);
    const int height = std::max(fit.height(), 36);
    // QRect::center rounds down, hence the + 1: an area 1920 wide starting at 0 has its centre at
    // 959, so a pill 280 wide starts at 960 - 140 = 820. The pill stands 48 below the top of the
    // usable area.
    v.panel->setGeometry(area.center().x() + 1 - width / 2, area.top() + 48, width, height);
}

void ActionStatusHUD::scheduleDismiss(double seconds) {
    // Adding 0.5 rounds to the nearest millisecond instead of cutting off; 2.5 seconds become
    // 2500.
    const qint64 ms = qint64(seconds * 1000.0 + 0.5);
    dismissTask_.start([this, ms](CancellationToken token) { return dismissAfter(ms, token); });
}

QCoro::Task<> ActionStatusHUD::dismissAfter(qint64 ms, CancellationToken token) {
    QPointer<ActionStatusHUD> self(this);
    const bool elapsed = co_await Clock::shared().sleep(ms, token);
    // The HUD may have been destroyed or the dismissal cancelled during the wait, so the guarded
    // pointer and the token are checked before a member is used. A sleep that ended early returns
    // false.
    if (!elapsed || token.isCancelled() || !self)
        co_return;
    self->autoDismissFired();
}

void ActionStatusHUD::autoDismissFired() {
    // This code runs inside the task that the handle stands for. Emptying the handle first means
    // that the cancel in fadeOutExpanded does not hit the running task.
    dismissTask_ = TaskHandle();
    if (expanded_) {
        fadeOutExpanded();
        return;
    }
    fadeOut(250, [this] {
        v_->panel->hide();
        // The opacity is restored after hiding, so the pill does not flash up and the next show
        // starts opaque.
        v_->panel->setWindowOpacity(1.0);
    });
}

// Starts at the current opacity, so a fade that replaces another goes on from where that one
// stood. done runs when the fade reaches its end, not when it is stopped early.
void ActionStatusHUD::fadeOut(int ms, std::function<void()> done) {
    if (fade_)
        fade_->stop();
    auto* anim = new QVariantAnimation(this);
    fade_ = anim;
    anim->setStartValue(v_->panel->windowOpacity());
    anim->setEndValue(0.0);
    anim->setDuration(ms);
    connect(anim, &QVariantAnimation::valueChanged, v_->panel,
            [panel = v_->panel](const QVariant& value) { panel->setWindowOpacity(value.toDouble()); });
    connect(anim, &QVariantAnimation::finished, this, std::move(done));
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Closes either form at once, without a fade. For the card, collapseExpanded does the hiding and
// restores the opacity.
void ActionStatusHUD::dismiss() {
    dismissTask_.cancel();
    if (fade_)
        fade_->stop();
    if (expanded_) {
        collapseExpanded();
        return;
    }
    v_->panel->hide();
    v_->panel->setWindowOpacity(1.0);
}

void ActionStatusHUD::fadeOutExpanded() {
    if (!expanded_) {
        dismiss();
        return;
    }
    dismissTask_.cancel();
    // expanded_ stays true during the fade, so a show in the meantime still takes the card apart
    // properly.
    fadeOut(200, [this] { collapseExpanded(); });
}

void ActionStatusHUD::collapseExpanded() {
    auto& v = *v_;
    // Stopping the growth midway does not emit finished, so finishExpansion does not put the
    // content back into the layout.
    if (morph_)
        morph_->stop();
    // An interrupted growth leaves the row faded. Removing the effect deletes it, and with it the
    // fade animation, which is its child.
    v.compact->setGraphicsEffect(nullptr);
    // Hidden before the flags, content and size change, so that none of these steps shows on
    // screen.
    v.panel->hide();
    v.panel->setWindowOpacity(1.0);
    if (expandedContent_) {
        v.background->layout()->removeWidget(expandedContent_);
        expandedContent_->hide();
        expandedContent_->setParent(nullptr);
        // Deletion waits for the event loop, because the request to close may come from one of the
        // content's own event handlers.
        expandedContent_->deleteLater();
    }
    expandedContent_ = nullptr;
    // Must be cleared before updatePanelFrame, which returns without doing anything while the card
    // is open.
    expanded_ = false;
    setCompactWindowFlags(true);
    v.compact->show();
    v.panel->setMinimumSize(0, 0);
    v.panel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    updatePanelFrame();
}

// The card is 520 by 380 where there is room. An area of 480 by 400 gives 440 by 300. It stands 48
// below the top but moves up rather than cross the lower edge: in an area 120 high the height is
// 100 and y becomes 20. If even that does not fit, the top edge wins.
QRect ActionStatusHUD::expandedFrame(const QRect& area) {
    const int width = std::min(std::max(area.width() - 40, 280), 520);
    const int height = std::min(std::max(area.height() - 100, 100), 380);
    const int x = area.center().x() + 1 - width / 2;
    const int y = std::min(area.top() + 48, area.bottom() + 1 - height);
    return QRect(x, std::max(y, area.top()), width, height);
}

// The HUD takes over the content: it becomes a child of the background and is deleted when the
// card collapses or other content replaces it. Passing the content already in place keeps it. Null
// content just marks the HUD as expanded and leaves the window as it is.
void ActionStatusHUD::expand(QWidget* content, const QString& title, bool animated) {
    auto& v = *v_;
    dismissTask_.cancel();
    if (fade_)
        fade_->stop();
    if (morph_)
        morph_->stop();
    if (expandedContent_ && expandedContent_ != content)
        expandedContent_->deleteLater();
    // Set before the window flags change: that change hides a visible pill, and
    // giveKeyboardFocusBack would otherwise hand the focus to the earlier window just as the card
    // opens.
    expanded_ = true;
    expandedContent_ = content;
    if (!content)
        return;
    const QRect area = visibleArea();
    const QRect target = expandedFrame(area);
    // The card grows out of the pill where it stands, or out of where the pill would stand.
    const QRect start =
        v.panel->isVisible() ? v.panel->geometry() : QRect(area.center().x() + 1 - 140, area.top() + 48, 280, 36);
    // Comes after the start frame has been read, because the change can hide the panel and
    // isVisible would then be false.
    setCompactWindowFlags(false);
    v.panel->setWindowTitle(title);
    v.panel->setWindowOpacity(1.0);
    content->setParent(v.background);
    if (animated && !Appearance::reduceMotion()) {
        animateExpansion(content, start, target);
    } else {
        v.compact->hide();
        static_cast<QVBoxLayout*>(v.background->layout())->addWidget(content);
        content->show();
        v.panel->setGeometry(target);
    }
    v.panel->show();
    v.panel->raise();
    // Unlike the pill, the card asks for the focus at once, so that its content can take keys.
    v.panel->activateWindow();
}

void ActionStatusHUD::animateExpansion(QWidget* content, const QRect& from, const QRect& to) {
    auto& v = *v_;
    // The card's content is laid out at its final size from the start, fades in under the pill's row
    // and is revealed as the window grows; the row fades out first.
    v.compact->show();
    auto* rowFade = new QGraphicsOpacityEffect(v.compact);
    rowFade->setOpacity(1.0);
    v.compact->setGraphicsEffect(rowFade);
    auto* contentFade = new QGraphicsOpacityEffect(content);
    contentFade->setOpacity(0.0);
    content->setGraphicsEffect(contentFade);
    // Centred on the window, not on its left edge: with a pill 280 wide and a card 520 wide, x is
    // -120 and the background clips both sides.
    content->setGeometry((from.width() - to.width()) / 2, 0, to.width(), to.height());
    content->show();
    // Works on siblings, so the content must already be a child of the background, as expand has
    // arranged.
    content->stackUnder(v.compact);
    v.panel->setMinimumSize(0, 0);
    v.panel->setGeometry(from);

    // A child of the effect, so that deleting the effect also ends this animation.
    auto* rowOut = new QVariantAnimation(rowFade);
    rowOut->setStartValue(1.0);
    rowOut->setEndValue(0.0);
    rowOut->setDuration(100);
    rowOut->setEasingCurve(QEasingCurve::OutQuad);
    connect(rowOut, &QVariantAnimation::valueChanged, rowFade,
            [rowFade](const QVariant& value) { rowFade->setOpacity(value.toDouble()); });
    rowOut->start(QAbstractAnimation::DeleteWhenStopped);

    QEasingCurve settle(QEasingCurve::BezierSpline);
    // The curve rises steeply at first and then settles gently: most of the growth comes early in
    // the 280 ms.
    settle.addCubicBezierSegment(QPointF(0.16, 1.0), QPointF(0.3, 1.0), QPointF(1.0, 1.0));
    auto* grow = new QVariantAnimation(this);
    morph_ = grow;
    grow->setStartValue(0.0);
    grow->setEndValue(1.0);
    grow->setDuration(280);
    grow->setEasingCurve(settle);
    QPointer<QWidget> guarded(content);
    connect(grow, &QVariantAnimation::valueChanged, this,
            [this, from, to, guarded, contentFade](const QVariant& value) {
                const double t = value.toDouble();
                auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
                // Halfway from 280 by 36 to 520 by 380, the window is 400 by 208 and the content
                // sits at x = -60, which keeps it centred while more of it comes into view.
                const QRect frame(mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
                                  mix(from.height(), to.height()));
                v_->panel->setGeometry(frame);
                // The effect belongs to the content, so this check also covers contentFade.
                if (guarded) {
                    guarded->move((frame.width() - to.width()) / 2, 0);
                    contentFade->setOpacity(std::clamp(t, 0.0, 1.0));
                }
            });
    connect(grow, &QVariantAnimation::finished, this, [this, guarded] {
        // Content that was deleted or replaced during the growth is left alone.
        if (guarded && guarded == expandedContent_)
            finishExpansion(guarded);
    });
    grow->start(QAbstractAnimation::DeleteWhenStopped);
}

void ActionStatusHUD::finishExpansion(QWidget* content) {
    auto& v = *v_;
    v.compact->setGraphicsEffect(nullptr);
    v.compact->hide();
    content->setGraphicsEffect(nullptr);
    // The content joins the layout just now, because a layout would have resized it with the
    // window at each step of the growth.
    static_cast<QVBoxLayout*>(v.background->layout())->addWidget(content);
    // Worked out afresh, so a change of the usable screen area during the animation is taken into
    // account.
    v.panel->setGeometry(expandedFrame(visibleArea()));
    if (QWidget* focus = content->focusWidget())
        focus->setFocus();
}

// Cancelling the card fades it out and does not call onDiscard. For the pill the order is the same
// as for its discard button: close first, then report.
void ActionStatusHUD::handleCancelOperation() {
    if (expanded_) {
        fadeOutExpanded();
        return;
    }
    dismiss();
    if (onDiscard)
        onDiscard();
}
