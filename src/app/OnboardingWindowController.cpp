/*
 * Runs the onboarding window through a single controller, which show creates or brings forward and
 * which deletes itself once the window closes. The current step decides what is seen: after step_
 * changes, render replaces the page, the progress dots and the button bar. A timer, notifications
 * and activation of the application lead to refresh, which compares a fingerprint of the step's
 * state with the last one rendered and renders again only on a difference. Ending goes through
 * finish and windowWillClose, which can call each other; isFinishing_ and closed_ keep either from
 * running twice.
 */
#include "app/OnboardingWindowController.h"

#include "app/OnboardingReadiness.h"

#include "ai/providers/AIProviderID.h"
#include "ai/providers/OpenRouterProvider.h"
#include "ai/providers/chatgpt/ChatGPTService.h"
#include "ai/providers/chatgpt/ChatGPTSetupSheetController.h"
#include "app/AppDelegate.h"
#include "app/OnboardingStepPages.h"
#include "app/SystemPermissions.h"
#include "capture/engine/CaptureEngine.h"
#include "cloud/CloudAuthManager.h"
#include "core/Analytics.h"
#include "core/KeychainStore.h"
#include "platform/ActivationPolicy.h"
#include "platform/Appearance.h"
#include "platform/CapturePermission.h"
#include "platform/InputSynth.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/UserFacingError.h"
#include "platform/Workspace.h"
#include "ui/PushButton.h"
#include "ui/ScreenFit.h"
#include "ui/WindowPlacement.h"
#include "ui/WindowShortcuts.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace {

// A guarded pointer, so it turns null by itself if the controller is destroyed without its window
// having closed first.
QPointer<OnboardingWindowController>& sharedInstance() {
    static QPointer<OnboardingWindowController> instance;
    return instance;
}

// Empty unless a presenter was set, in which case showAlert calls that instead of opening a
// message box.
OnboardingWindowController::AlertPresenter& alertPresenter() {
    static OnboardingWindowController::AlertPresenter presenter;
    return presenter;
}

UserDefaults& store() {
    return UserDefaults::standard();
}

// Tells whether Return belongs to the focused widget. A combo box counts only when it can be typed
// into; with a plain one, Return may still press the primary button.
bool isTextInput(const QWidget* widget) {
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
        qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

bool firstCaptureReached() {
    return OnboardingProgress::reachedMilestones().contains(OnboardingMilestone::firstCapture);
}

// One progress dot: a rounded bar in a colour that follows the appearance.
class ProgressDot : public QWidget {
public:
    ProgressDot(int width, SystemColor color, qreal alpha) : color_(color, alpha) { setFixedSize(width, 7); }
    DynamicColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Worked out at each paint, so the dot takes its new colour on the first repaint after a
        // change between light and dark.
        p.setBrush(color_.resolve(Appearance::isDark(this)));
        // The radius is half the fixed height of 7: a width of 7 gives a circle, a width of 20 a
        // bar with round ends.
        p.drawRoundedRect(QRectF(rect()), 3.5, 3.5);
    }

private:
    DynamicColor color_;
};

} // namespace

// Without a step, an open window stays where it is and a new one starts at the welcome page. An
// open window is rendered again only if the step asked for differs from its own, but it is brought
// forward in any case.
void OnboardingWindowController::show(std::optional<OnboardingStep> step) {
    if (OnboardingWindowController* existing = sharedInstance()) {
        if (step && *step != existing->step_) {
            existing->step_ = *step;
            existing->render();
        }
        existing->present();
        return;
    }
    // No owner is given: windowWillClose schedules the deletion, so the controller lives exactly
    // as long as its window is in use.
    auto* controller = new OnboardingWindowController(step.value_or(OnboardingStep::welcome));
    sharedInstance() = controller;
    // The constructor has already rendered, so the event for the first step viewed goes out before
    // this one.
    Analytics::track(QStringLiteral("onboarding started"),
                     {{QStringLiteral("step"), OnboardingSteps::analyticsName(controller->step_)}});
    controller->present();
}

OnboardingWindowController* OnboardingWindowController::instance() {
    return sharedInstance();
}

bool OnboardingWindowController::hasReadyAIProvider() {
    return OnboardingProgress::hasReadyAIProvider();
}

void OnboardingWindowController::setAlertPresenterForTesting(AlertPresenter presenter) {
    alertPresenter() = std::move(presenter);
}

// The permissions are recorded at the start so that refresh reports only those granted while the
// window is open, not those that were there before.
OnboardingWindowController::OnboardingWindowController(OnboardingStep step)
    : step_(step), lastPermissionState_(OnboardingProgress::currentPermissions()),
      window_(std::make_unique<QWidget>()) {
    window_->setWindowTitle(QStringLiteral("Welcome to Glintframe"));
    window_->setFixedSize(620, 540);
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The window is a plain widget, so its close event and unhandled key presses are picked up
    // here rather than in overridden handlers.
    window_->installEventFilter(this);
    WindowShortcuts::install(window_.get());
    ScreenFit::install(window_.get());

    auto* outer = new QVBoxLayout(window_.get());
    outer->setContentsMargins(0, 34, 0, 20);
    outer->setSpacing(0);

    progressStack_ = new QHBoxLayout;
    progressStack_->setSpacing(8);
    auto* dotsRow = new QHBoxLayout;
    dotsRow->addStretch(1);
    dotsRow->addLayout(progressStack_);
    dotsRow->addStretch(1);
    outer->addLayout(dotsRow);
    outer->addSpacing(16);

    contentContainer_ = new QWidget;
    // render casts this layout back to QVBoxLayout without a check, so its type must not change
    // here alone.
    auto* contentLayout = new QVBoxLayout(contentContainer_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    auto* contentRow = new QHBoxLayout;
    contentRow->setContentsMargins(48, 0, 48, 0);
    contentRow->addWidget(contentContainer_);
    // The content takes the height that is left, which keeps the dots at the top and the buttons
    // at the bottom whatever the size of the page.
    outer->addLayout(contentRow, 1);
    outer->addSpacing(16);

    skipButton_ = new QPushButton(QStringLiteral("Skip Setup"));
    skipButton_->setFlat(true);
    skipButton_->setFont(Appearance::systemFont(12.5));
    skipButton_->setCursor(Qt::PointingHandCursor);
    backButton_ = new PushButton(QStringLiteral("Back"));
    static_cast<PushButton*>(backButton_)->setLargeControlSize(true);
    primaryButton_ = new PushButton(QStringLiteral("Continue"), true);
    primaryButton_->setLargeControlSize(true);
    primaryButton_->setDefault(true);
    primaryButton_->setAutoDefault(true);
    connect(skipButton_, &QPushButton::clicked, this, &OnboardingWindowController::skipTapped);
    connect(backButton_, &QPushButton::clicked, this, &OnboardingWindowController::backTapped);
    connect(primaryButton_, &QPushButton::clicked, this, &OnboardingWindowController::primaryTapped);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(24, 0, 24, 0);
    bar->setSpacing(10);
    bar->addWidget(skipButton_);
    bar->addStretch(1);
    bar->addWidget(backButton_);
    bar->addWidget(primaryButton_);
    outer->addLayout(bar);

    QPointer<OnboardingWindowController> self(this);
    auto& center = NotificationCenter::defaultCenter();
    // The three notifications need no handling of their own: refresh compares the state and
    // ignores one that does not concern the current step.
    for (const char* name : {CloudAuthManager::authDidChangeNotification, ChatGPTService::accountDidChangeNotification,
                             OnboardingProgress::didChangeNotification}) {
        center.addObserver(QString::fromLatin1(name), this, [self](const Notification&) {
            if (self)
                self->refresh();
        });
    }
    // Coming back from another program, such as the browser after signing in, brings the page up
    // to date at once.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
        if (self && state == Qt::ApplicationActive)
            self->refresh();
    });
    // Comes last because it fills the dots, the content and the buttons created above.
    render();
}

OnboardingWindowController::~OnboardingWindowController() {
    // The sheet goes before the window it sits in, so its closing never calls back into a controller
    // that is half gone.
    if (chatGPTSheet_) {
        chatGPTSheet_->onClose = nullptr;
        delete chatGPTSheet_.data();
    }
    // The window is a member and is destroyed after this body has run. Without the filter, events
    // sent during that time cannot reach a controller already taken apart.
    if (window_)
        window_->removeEventFilter(this);
}

ChatGPTSetupSheetController* OnboardingWindowController::chatGPTSheet() const {
    return chatGPTSheet_;
}

bool OnboardingWindowController::isPermissionTimerRunning() const {
    return permissionTimer_ && permissionTimer_->isActive();
}

// Runs for a new window as well as for one already open, so its steps have to bear repeating: the
// position is set only when the window is hidden, and the timer is made only once.
void OnboardingWindowController::present() {
    if (appDelegate)
        appDelegate->addRegularWindowOwner(this);
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::regular);
    // A visible window stays where the user has moved it.
    if (!window_->isVisible())
        WindowPlacement::centreOnScreen(window_.get());
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!permissionTimer_) {
        permissionTimer_ = new QTimer(this);
        // Polling once a second picks up a permission granted outside this window within about
        // that time.
        permissionTimer_->setInterval(1000);
        QPointer<OnboardingWindowController> self(this);
        connect(permissionTimer_, &QTimer::timeout, this, [self] {
            if (self)
                self->refresh();
        });
        permissionTimer_->start();
    }
}

// Joins what the step's page depends on into one string. A page that starts to read other state
// needs that state here too, or refresh will leave it out of date. For the permissions step with
// screen recording allowed, no input access and the request already made, the step's name is
// followed by "|1|0|1".
QString OnboardingWindowController::fingerprint(OnboardingStep step) const {
    QStringList parts{OnboardingSteps::analyticsName(step)};
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    switch (step) {
    case OnboardingStep::welcome:
    // These pages have nothing that refresh must follow, so the name alone is enough.
    case OnboardingStep::shortcut:
        break;
    case OnboardingStep::permissions:
        parts << flag(CapturePermission::preflight()) << flag(InputSynth::isTrusted())
              << flag(store().boolValue(QString::fromLatin1(OnboardingProgress::screenRecordingRequestedKey)));
        break;
    case OnboardingStep::aiProvider:
        // The raw value goes in front of each pair of flags, so the string shows which provider
        // they belong to.
        for (AIProviderID id : {AIProviderID::glintframe, AIProviderID::chatgpt, AIProviderID::openrouter})
            parts << AIProviders::rawValue(id) << flag(AIProviders::isConfigured(id))
                  << flag(AIProviders::isEnabled(id));
        // Moving the default from one ready provider to another changes no flag above, yet it
        // swaps a badge and a button.
        parts << AIProviders::rawValue(AIProviders::activeProvider());
        break;
    case OnboardingStep::tryIt: {
        const auto reached = OnboardingProgress::reachedMilestones();
        for (OnboardingMilestone m : OnboardingMilestones::allCases())
            parts << flag(reached.contains(m));
        break;
    }
    }
    return parts.join(QLatin1Char('|'));
}

// Rebuilds everything that depends on step_. It also runs for the step already shown when its
// state has changed, so it must not count as a new visit.
void OnboardingWindowController::render() {
    const std::optional<OnboardingStep> previous = renderedStep_;
    renderedStep_ = step_;
    // Taken before the page is built: should the state change in between, the next refresh sees a
    // difference and builds again. Taken afterwards, it could hide an outdated page.
    renderedSnapshot_ = fingerprint(step_);
    // Reported when the step differs from the last one rendered, so a redraw caused by a new
    // permission is not counted as another view.
    if (!previous || *previous != step_)
        Analytics::track(QStringLiteral("onboarding step viewed"),
                         {{QStringLiteral("step"), OnboardingSteps::analyticsName(step_)}});

    auto* layout = static_cast<QVBoxLayout*>(contentContainer_->layout());
    // Taking an item out of the layout does not free its widget. The old page is hidden at once
    // and deleted later, since render may be running inside the click of a button on that very
    // page.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old field goes with its page, so the pointer is cleared before the build may fill it
    // again.
    openRouterField_ = nullptr;
    QWidget* page = OnboardingStepPages::build(step_, *this, &openRouterField_);
    // Centred vertically, never above the container's top.
    layout->addStretch(1);
    // Adding the page also gives it a parent, which it did not have until now.
    layout->addWidget(page);
    page->show();
    layout->addStretch(1);
    rebuildProgressDots();
    updateButtonBar();
}

void OnboardingWindowController::rebuildProgressDots() {
    while (QLayoutItem* item = progressStack_->takeAt(0)) {
        // Deleted directly, unlike the page: the dots handle no input, so none of them can be in
        // the middle of a call.
        delete item->widget();
        delete item;
    }
    const int current = OnboardingSteps::rawValue(step_);
    for (OnboardingStep s : OnboardingSteps::allCases()) {
        const int raw = OnboardingSteps::rawValue(s);
        // Steps are placed by raw value. With the current one at 2, those at 0 and 1 get a small
        // faded accent dot, 2 gets the wide bar and higher ones a small grey dot.
        ProgressDot* dot = raw == current  ? new ProgressDot(20, SystemColor::controlAccent, 1.0)
                           : raw < current ? new ProgressDot(7, SystemColor::controlAccent, 0.45)
                                           : new ProgressDot(7, SystemColor::tertiaryLabel, 1.0);
        progressStack_->addWidget(dot);
        dot->show();
    }
}

void OnboardingWindowController::updateButtonBar() {
    backButton_->setVisible(OnboardingSteps::previous(step_).has_value());
    // On the last step the primary button ends the setup by itself, so a second way out is not
    // offered.
    skipButton_->setVisible(step_ != OnboardingStep::tryIt);
    QString title = QStringLiteral("Continue");
    if (step_ == OnboardingStep::welcome)
        title = QStringLiteral("Get Started");
    else if (step_ == OnboardingStep::tryIt)
        title = firstCaptureReached() ? QStringLiteral("Finish") : QStringLiteral("Finish Later");
    primaryButton_->setText(title);
    // Only screen recording holds the user back; accessibility is optional. The fingerprint of
    // this step covers the same check, so granting the permission renders again and enables the
    // button.
    primaryButton_->setEnabled(step_ != OnboardingStep::permissions || CapturePermission::preflight());
    // The titles differ in length, so the layout is told to ask for the button's size again.
    primaryButton_->updateGeometry();
}

void OnboardingWindowController::primaryTapped() {
    // Checked again at the moment of the click, as the permission may have gone since the button
    // was last enabled.
    if (step_ == OnboardingStep::permissions && !CapturePermission::preflight())
        return;
    const auto next = OnboardingSteps::next(step_);
    // No following step means that this was the last one, so the setup counts as completed and not
    // as skipped.
    if (!next) {
        finish(false);
        return;
    }
    step_ = *next;
    render();
}

void OnboardingWindowController::backTapped() {
    const auto previous = OnboardingSteps::previous(step_);
    if (!previous)
        return;
    step_ = *previous;
    render();
}

void OnboardingWindowController::skipTapped() {
    finish(true);
}

void OnboardingWindowController::relaunchTapped() {
    // Stored before the relaunch, since a new copy may read it as soon as it starts.
    store().setValue(QString::fromLatin1(OnboardingProgress::resumeStepKey), 1);
    // Should the window close while this copy is ending, windowWillClose must not take it for a
    // skip and mark the setup as finished.
    isFinishing_ = true;
    Analytics::track(QStringLiteral("onboarding relaunched"),
                     {{QStringLiteral("step"), OnboardingSteps::analyticsName(step_)}});
    // When no new copy started this one keeps running: Skip Setup and Finish must work again.
    if (!SystemPermissions::relaunch())
        isFinishing_ = false;
}

// The common end for completing, skipping and closing by the title bar, the last of which counts
// as skipped. The first call wins; later ones return at once.
void OnboardingWindowController::finish(bool skipped) {
    if (isFinishing_)
        return;
    // Set before the window is closed below: closing runs windowWillClose, which would otherwise
    // report a skip on top of a completion.
    isFinishing_ = true;
    if (skipped) {
        Analytics::track(QStringLiteral("onboarding skipped"),
                         {{QStringLiteral("step"), OnboardingSteps::analyticsName(step_)}});
    } else {
        Analytics::track(QStringLiteral("onboarding completed"),
                         {{QStringLiteral("first_capture"), firstCaptureReached()},
                          {QStringLiteral("provider_configured"), hasReadyAIProvider()}});
    }
    OnboardingProgress::finish();
    // When windowWillClose made this call the window is already closing and must not be told to
    // close again.
    if (!closed_)
        window_->close();
    // The controller has by now been scheduled for deletion, but it exists until control returns
    // to the event loop. After a skip the home window does not open.
    if (!skipped && appDelegate)
        appDelegate->openHome(QStringLiteral("onboarding"));
}

void OnboardingWindowController::windowWillClose() {
    // Set first, because the rest relies on it: finish then leaves the window alone, refresh does
    // nothing and a second close event does not lead back here.
    closed_ = true;
    if (!isFinishing_)
        finish(true);
    if (permissionTimer_) {
        permissionTimer_->stop();
        permissionTimer_->deleteLater();
        permissionTimer_ = nullptr;
    }
    // Deletion comes later, so notifications and changes of application state are cut off now.
    NotificationCenter::defaultCenter().removeObservers(this);
    disconnect(qGuiApp, nullptr, this, nullptr);
    // The counterpart of the registration in present.
    if (appDelegate)
        appDelegate->removeRegularWindowOwner(this);
    // Cleared at once rather than on deletion, so a call to show in the meantime makes a new
    // controller instead of reviving this one. The comparison leaves a different instance
    // untouched.
    if (sharedInstance() == this)
        sharedInstance() = nullptr;
    // This runs inside the window's own close event, and the controller owns the window; deleting
    // it directly would destroy the window under its caller.
    deleteLater();
}

bool OnboardingWindowController::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed and then passed on, so the window closes as usual.
    if (watched == window_.get() && event->type() == QEvent::Close && !closed_)
        windowWillClose();
    // A plain window has no default button of its own: Return and Enter that no control took press the
    // primary button. A text field keeps its Return (the key field saves with it), and so does any
    // other editor that lets the key through.
    if (watched == window_.get() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries the keypad modifier, which is taken out so that it
        // counts as a plain press. Shift+Return or Ctrl+Return still does nothing here.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (returnKey && modifiers == Qt::NoModifier && !isTextInput(QApplication::focusWidget())) {
            // The key is consumed even when the button is disabled, as on the permissions step
            // before the grant.
            if (primaryButton_->isEnabled() && primaryButton_->isVisible())
                primaryButton_->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Can be called as often as needed: unless the fingerprint has changed, the page is left alone.
void OnboardingWindowController::refresh() {
    if (closed_)
        return;
    const OnboardingPermissionState now = OnboardingProgress::currentPermissions();
    // Reports the step from refused to granted. Because the state is stored below, a grant is
    // reported once and not every second; one withdrawn and given again is reported again.
    if (now.screenRecording && !lastPermissionState_.screenRecording)
        Analytics::track(QStringLiteral("onboarding permission granted"),
                         {{QStringLiteral("permission"), QStringLiteral("screen_recording")}});
    if (now.accessibility && !lastPermissionState_.accessibility)
        Analytics::track(QStringLiteral("onboarding permission granted"),
                         {{QStringLiteral("permission"), QStringLiteral("accessibility")}});
    lastPermissionState_ = now;
    // Returning here keeps a half-typed key, the focus and the recorders, which a new page would
    // lose every second.
    if (fingerprint(step_) == renderedSnapshot_)
        return;
    render();
}

void OnboardingWindowController::showAlert(const QString& title, const QString& text) {
    if (alertPresenter()) {
        alertPresenter()(title, text);
        return;
    }
    // The box opens without blocking this call, holds back only the onboarding window and frees
    // itself when closed.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, window_.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// MARK: page actions

void OnboardingWindowController::grantScreenRecordingTapped() {
    const QString key = QString::fromLatin1(OnboardingProgress::screenRecordingRequestedKey);
    if (store().boolValue(key)) {
        // There is no system pane to open on this desktop; say what is needed instead.
        if (!CapturePermission::preflight())
            showAlert(QStringLiteral("Screen Recording Unavailable"), CapturePermission::refusalExplanation());
    } else {
        // The first press records that the question was asked and then asks it. The changed flag
        // alters the fingerprint, so the refresh below swaps "Allow…" for the explanation and
        // "Quit & Reopen" if the permission is still missing.
        store().setValue(key, true);
        CapturePermission::request();
    }
    refresh();
}

void OnboardingWindowController::grantAccessibilityTapped() {
    if (!InputSynth::isTrusted())
        showAlert(QStringLiteral("Insert Unavailable"),
                  QStringLiteral("Insert types results into other apps through the X server's XTEST extension, "
                                 "which this session does not offer. Captures and AI actions still work; results "
                                 "are copied to the clipboard instead."));
    refresh();
}

void OnboardingWindowController::useProviderTapped(const QString& providerRaw) {
    // A value that names no known provider is ignored, and the settings stay as they were.
    const auto id = AIProviders::fromRawValue(providerRaw);
    if (!id)
        return;
    // The page shows "Default" only for a provider that is both switched on and active, so both
    // are stored.
    AIProviders::setEnabled(*id, true);
    store().setValue(QString::fromLatin1(AIProviders::activeProviderKey), AIProviders::rawValue(*id));
    refresh();
}

void OnboardingWindowController::cloudSignInTapped() {
    try {
        // Returning from this call does not mean that the user is signed in. The page changes
        // later, through the notification observed in the constructor or the next tick of the
        // timer.
        CloudAuthManager::shared().openSignInPage();
    } catch (const UserFacingError& error) {
        showAlert(QStringLiteral("Couldn't Start Sign-In"), error.message());
    }
}

void OnboardingWindowController::chatGPTSetupTapped() {
    // One sheet at a time: a second press while it is open does nothing.
    if (!window_ || chatGPTSheet_ || closed_)
        return;
    auto* sheet = new ChatGPTSetupSheetController(nullptr, this);
    chatGPTSheet_ = sheet;
    QPointer<OnboardingWindowController> self(this);
    sheet->onClose = [self, sheet] {
        // Deleted later because this runs from a callback the sheet itself holds. The guarded
        // pointer covers the case that the controller has gone first.
        sheet->deleteLater();
        if (self)
            self->chatGPTSheetClosed();
    };
    sheet->present(window_.get());
}

void OnboardingWindowController::chatGPTSheetClosed() {
    // The sheet is still waiting to be deleted, so the guarded pointer would not be null yet and
    // chatGPTSetupTapped would refuse to open a new one.
    chatGPTSheet_ = nullptr;
    // Connecting in the sheet is the user's choice of ChatGPT: it needs no further "Use".
    if (store().boolValue(QString::fromLatin1(AIProviders::chatGPTConnectedKey))) {
        AIProviders::setEnabled(AIProviderID::chatgpt, true);
        store().setValue(QString::fromLatin1(AIProviders::activeProviderKey),
                         AIProviders::rawValue(AIProviderID::chatgpt));
        Analytics::track(QStringLiteral("onboarding provider configured"),
                         {{QStringLiteral("provider"), QStringLiteral("chatgpt")}});
    }
    refresh();
}

void OnboardingWindowController::saveOpenRouterKeyTapped() {
    // The field exists only while the OpenRouter card asks for a key.
    if (!openRouterField_)
        return;
    const QString key = openRouterField_->text().trimmed();
    // Blank input is ignored without a message, and so is a further press while an earlier save is
    // still waiting for the keyring.
    if (key.isEmpty() || savingKey_)
        return;
    // The coroutine starts at once and runs on after the task object is dropped; nothing here
    // waits for its result.
    [[maybe_unused]] QCoro::Task<> task = saveOpenRouterKey(key);
}

// The key is taken by value, so the coroutine keeps its own copy after the caller has returned.
QCoro::Task<> OnboardingWindowController::saveOpenRouterKey(QString key) {
    // The keyring may prompt to unlock: the window stays responsive meanwhile, and a second tap waits.
    QPointer<OnboardingWindowController> self(this);
    // Set before the first wait, so a second press finds it even if the keyring answers slowly.
    savingKey_ = true;
    // Both kinds of error end up as one text, and an empty text means success. That way the check
    // for a vanished controller comes before any alert.
    QString failure;
    try {
        // Stored without white space; a key with control characters is refused with a message.
        const QString normalized = OpenRouterProvider::normalizedKey(key);
        const QString account = QString::fromLatin1(KeychainAccount::openRouterKey);
        co_await keychainSaveAsync(normalized, account);
    } catch (const KeychainError& error) {
        failure = error.description();
    } catch (const UserFacingError& error) {
        failure = error.message();
    }
    // The window may have been closed during the wait. From here on members are used, so this test
    // has to come first.
    if (!self)
        co_return;
    // Cleared after success and failure alike, or the Save button would stay without effect.
    savingKey_ = false;
    if (!failure.isEmpty()) {
        // Nothing was stored: keep the provider choice as it was and tell the user why.
        showAlert(QStringLiteral("Couldn't Save the Key"), failure);
        co_return;
    }
    // The user may have moved to another step while the key was being saved, in which case the
    // field is gone.
    if (openRouterField_)
        openRouterField_->clear();
    // Only now that the key is stored does OpenRouter become the active provider; the refresh
    // below then replaces the key row with the "Default" badge.
    AIProviders::setEnabled(AIProviderID::openrouter, true);
    store().setValue(QString::fromLatin1(AIProviders::activeProviderKey), QStringLiteral("openrouter"));
    Analytics::track(QStringLiteral("onboarding provider configured"),
                     {{QStringLiteral("provider"), QStringLiteral("openrouter")}});
    refresh();
}

void OnboardingWindowController::openOpenRouterKeysTapped() {
    Workspace::openUrl(QUrl(QStringLiteral("https://openrouter.ai/keys")));
}

// The onboarding window stays open. Once the capture counts as a milestone, the next refresh sees
// it in the fingerprint and shows the finished form of the last page.
void OnboardingWindowController::captureNowTapped() {
    CaptureEngine::shared().startCapture(CaptureSelectionMode::smart);
}

void OnboardingWindowController::intelligentCaptureTapped() {
    Analytics::track(QStringLiteral("onboarding intelligent capture tried"));
    CaptureEngine::shared().startIntelligentCapture();
}
