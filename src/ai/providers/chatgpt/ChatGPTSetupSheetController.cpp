/*
 * Shows the three ChatGPT setup steps in a dialog and runs the sign-in, model check and disconnect
 * behind its buttons. What the user sees is rebuilt by render() from a fresh snapshot together
 * with verification_, isSigningIn_ and accountError_, so handlers change those fields first and
 * render afterwards. refreshSnapshot() starts a model check only when a runtime and a connected
 * account are present and verification_ is waiting, and resetting verification_ is how a new check
 * is asked for. Service calls run in static coroutines that hold the controller through a
 * QPointer, since the sheet can disappear while they wait. An account change reported by the
 * service resets the state and begins the cycle again.
 */
#include "ai/providers/chatgpt/ChatGPTSetupSheetController.h"

#include "ai/providers/chatgpt/ChatGPTProviderError.h"
#include "ai/providers/chatgpt/ChatGPTRuntimeLocator.h"
#include "ai/providers/chatgpt/ChatGPTService.h"
#include "platform/Appearance.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "ui/PushButton.h"
#include "ui/ScreenFit.h"
#include "ui/SettingsCardBox.h"
#include "ui/SystemLabel.h"

#include <QBoxLayout>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>

namespace {

// One shared slot for the whole process. An empty function means that disconnectTapped asks with a
// real message box.
std::function<bool()>& confirmOverride() {
    static std::function<bool()> confirm;
    return confirm;
}

SystemColor statusColor(SetupStepStatus status) {
    switch (status) {
    case SetupStepStatus::done:
        return SystemColor::green;
    case SetupStepStatus::needsAction:
        return SystemColor::orange;
    case SetupStepStatus::blocked:
        return SystemColor::tertiaryLabel;
    case SetupStepStatus::inProgress:
        return SystemColor::controlAccent;
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so
    // compilers can warn when a new status is not handled.
    return SystemColor::label;
}

// The round numbered badge at the head of a step row.
class StepBadge : public QWidget {
public:
    StepBadge(int number, SystemColor color) : number_(number), color_(color) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colour is resolved at each paint and not stored, so a repaint uses the appearance in
        // force at that moment.
        const QColor tint = Appearance::color(color_, this);
        p.setPen(Qt::NoPen);
        // The disc is the step's own colour at 14 % opacity, which keeps the number drawn in the
        // full colour readable on top of it.
        p.setBrush(Appearance::withAlpha(tint, 0.14));
        p.drawEllipse(QRectF(rect()));
        p.setPen(tint);
        p.setFont(Appearance::systemFont(12, QFont::DemiBold));
        p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
    SystemColor color_;
};

// Escape closes the sheet in every state; Return only when the close button is the default one.
class SheetDialog : public QDialog {
public:
    std::function<void()> onEscape;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && onEscape) {
            onEscape();
            // The event stops here. QDialog would answer Escape with reject(), bypassing
            // closeSheet().
            return;
        }
        QDialog::keyPressEvent(event);
    }
    // Closing through the window frame takes the same route as Escape, so tasks are cancelled and
    // onClose is called in that case too.
    void closeEvent(QCloseEvent* event) override {
        if (onEscape)
            onEscape();
        QDialog::closeEvent(event);
    }
};

} // namespace

// A null service selects the shared one. The dialog is built at once but without a parent, so the
// controller owns it until present() places it over a window.
ChatGPTSetupSheetController::ChatGPTSetupSheetController(ChatGPTService* service, QObject* parent)
    : QObject(parent), service_(service ? service : &ChatGPTService::shared()) {
    auto* dialog = new SheetDialog;
    dialog->setObjectName(QStringLiteral("ChatGPTSetupSheet"));
    dialog->setWindowTitle(QStringLiteral("Set up ChatGPT"));
    dialog->setFixedSize(540, 416);
    ScreenFit::install(dialog);
    dialog->onEscape = [this] { closeSheet(); };
    window_ = dialog;
    // The sheet lives in the window it is shown over; when that window goes first, it takes the sheet
    // with it, and the sheet counts as closed.
    connect(dialog, &QObject::destroyed, this, [this] {
        // Half destroyed already (only a QWidget is left of it): not to be used as the dialog again.
        window_ = nullptr;
        // These widgets and the layout belong to the dialog and go with it. Clearing the pointers
        // matters because a notification can still call render(), which takes a null stepsLayout_
        // as the sign to do nothing.
        progressLabel_ = nullptr;
        stepsLayout_ = nullptr;
        disconnectButton_ = nullptr;
        closeButton_ = nullptr;
        closeSheet();
    });

    auto* main = new QVBoxLayout(dialog);
    main->setContentsMargins(22, 18, 22, 18);
    main->setSpacing(10);
    main->addWidget(new SystemLabel(QStringLiteral("Set up ChatGPT"), 17, QFont::DemiBold));
    auto* description = new SystemLabel(
        QStringLiteral("Complete these checks to use your ChatGPT subscription for Glintframe AI actions."), 13,
        QFont::Normal, SystemColor::secondaryLabel);
    description->setWordWrap(true);
    main->addWidget(description);
    progressLabel_ = new SystemLabel(QString(), 11, QFont::Normal, SystemColor::secondaryLabel);
    main->addWidget(progressLabel_);
    stepsLayout_ = new QVBoxLayout;
    stepsLayout_->setSpacing(8);
    main->addLayout(stepsLayout_);
    main->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    disconnectButton_ = new PushButton(QStringLiteral("Disconnect…"));
    closeButton_ = new PushButton(QStringLiteral("Close"));
    // Inside a QDialog, push buttons are auto-default unless told otherwise, and Return could then
    // press whichever has focus. Only render() makes a button the default.
    disconnectButton_->setAutoDefault(false);
    closeButton_->setAutoDefault(false);
    connect(disconnectButton_, &QPushButton::clicked, this, &ChatGPTSetupSheetController::disconnectTapped);
    connect(closeButton_, &QPushButton::clicked, this, &ChatGPTSetupSheetController::closeSheet);
    buttons->addWidget(disconnectButton_);
    buttons->addStretch(1);
    buttons->addWidget(closeButton_);
    main->addLayout(buttons);

    // Has to follow the creation of the labels, layout and buttons above, because render() writes
    // to all of them.
    render();
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(ChatGPTService::accountDidChangeNotification),
                                                    this, [this](const Notification&) { accountDidChange(); });
    // A sign-in that fails in the browser says so, and "Sign in" comes back.
    if (service_)
        connect(service_, &ChatGPTService::loginFailed, this, [this](const QString& message) {
            // A failure that arrives when no sign-in is pending here is ignored, so it cannot put
            // an error on a sheet that did not ask.
            if (!isSigningIn_)
                return;
            // Cancelled before the state is reset, so a runSignIn still waiting does not later
            // replace this message with its own.
            loginTask_.cancel();
            isSigningIn_ = false;
            accountError_ = message;
            render();
        });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        // The user may have installed the runtime while in another application. Rendering looks
        // for it again, and the refresh then starts a check if everything needed is now there.
        render();
        refreshSnapshot();
    });
}

ChatGPTSetupSheetController::~ChatGPTSetupSheetController() {
    if (window_) {
        // Cuts the destroyed handler first; otherwise deleting the dialog would call closeSheet()
        // and onClose on a controller that is being destroyed.
        window_->disconnect(this);
        delete window_.data();
    }
}

QDialog* ChatGPTSetupSheetController::window() const {
    return window_.data();
}

void ChatGPTSetupSheetController::presentOn(QWidget* parent) {
    auto* controller = new ChatGPTSetupSheetController;
    // The controller has no parent and frees itself on close. deleteLater is needed because
    // onClose runs inside closeSheet(), often within an event handler of the dialog the controller
    // owns.
    controller->onClose = [controller] { controller->deleteLater(); };
    controller->present(parent);
}

void ChatGPTSetupSheetController::present(QWidget* parent) {
    // The dialog is created only in the constructor, so once it has been destroyed this controller
    // cannot show a sheet again.
    if (!window_)
        return;
    parentWindow_ = parent ? parent->window() : nullptr;
    render();
    if (parentWindow_) {
        // Giving the dialog a parent ties its life to that window, which is what the destroyed
        // handler prepares for. QWidget::setParent also hides the widget, so show() has to come
        // after it.
        window_->setParent(parentWindow_, Qt::Sheet | Qt::Dialog);
        window_->setWindowModality(Qt::WindowModal);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    refreshSnapshot();
}

// Can be reached from the button, Escape, the window frame and the dialog's destruction, sometimes
// more than once for one closing. Cancelling again does no harm, and closed_ limits the rest to
// the first call.
void ChatGPTSetupSheetController::closeSheet() {
    loginTask_.cancel();
    verificationTask_.cancel();
    if (closed_)
        return;
    // Set before hiding and before onClose, so a call that comes back in from either returns
    // early.
    closed_ = true;
    if (window_)
        window_->hide();
    parentWindow_ = nullptr;
    // Last on purpose: the callback may arrange for this controller to be deleted.
    if (onClose)
        onClose();
}

// Built anew on each call: the runtime is looked up again and the account state is read from the
// service. If the service is gone, the account state keeps its default.
ChatGPTSetupSnapshot ChatGPTSetupSheetController::makeSnapshot() const {
    ChatGPTSetupSnapshot snapshot;
    snapshot.runtimePath = ChatGPTRuntimeLocator::findInstalled();
    if (service_)
        snapshot.accountState = service_->accountState();
    // The count is passed on only from the ready phase, so a running or failed check never shows
    // up as verified models.
    if (verification_.phase == ChatGPTSetupVerification::Phase::ready)
        snapshot.verifiedModelCount = verification_.modelCount;
    return snapshot;
}

QList<ChatGPTSetupStep> ChatGPTSetupSheetController::currentSteps() const {
    return ChatGPTSetupSteps::steps(makeSnapshot(), verification_, isSigningIn_, accountError_);
}

// This and the two getters below read the live widgets, so they need the dialog to exist.
QString ChatGPTSetupSheetController::progressText() const {
    return progressLabel_->text();
}
QString ChatGPTSetupSheetController::closeButtonTitle() const {
    return closeButton_->text();
}
bool ChatGPTSetupSheetController::isDisconnectVisible() const {
    // isHidden() reports the button's own flag. isVisible() would also be false whenever the sheet
    // itself is not on screen.
    return !disconnectButton_->isHidden();
}

// Throws away the old step rows and builds new ones, and brings the fixed labels and buttons in
// line with the same snapshot. It is cheap to call after a change of state and does nothing once
// the dialog is gone.
void ChatGPTSetupSheetController::render() {
    if (!stepsLayout_)
        return;
    // takeAt() hands over the layout item but not the widget in it, so each needs its own
    // deletion. The row uses deleteLater because render() can run from a click on a button in that
    // very row, as signInTapped() does.
    while (QLayoutItem* item = stepsLayout_->takeAt(0)) {
        if (QWidget* row = item->widget())
            row->deleteLater();
        delete item;
    }
    const ChatGPTSetupSnapshot snapshot = makeSnapshot();
    const int completed = snapshot.completedStepCount();
    progressLabel_->setText(QStringLiteral("%1 of 3 complete").arg(completed));
    // The cast holds because the constructor creates this label as a SystemLabel; the field is
    // declared only as QLabel. The same goes for closeButton_ and PushButton below.
    static_cast<SystemLabel*>(progressLabel_)
        ->setColor(completed == 3 ? SystemColor::green : SystemColor::secondaryLabel);
    disconnectButton_->setHidden(!snapshot.accountState.isConnected());
    disconnectButton_->setEnabled(!isDisconnecting_);
    // With 2 steps complete the sheet says "2 of 3 complete" and keeps a plain "Close" button.
    // With 3 the text turns green and the button becomes a prominent "Done" that Return presses.
    const bool done = completed == 3;
    closeButton_->setText(done ? QStringLiteral("Done") : QStringLiteral("Close"));
    closeButton_->setDefault(done);
    static_cast<PushButton*>(closeButton_)->setProminent(done);
    const QList<ChatGPTSetupStep> steps =
        ChatGPTSetupSteps::steps(snapshot, verification_, isSigningIn_, accountError_);
    // Rows are numbered from 1, and makeStepRow chooses the button's action by that number, so the
    // order of the steps is part of the contract.
    for (int i = 0; i < steps.size(); ++i)
        stepsLayout_->addWidget(makeStepRow(i + 1, steps[i]));
}

QWidget* ChatGPTSetupSheetController::makeStepRow(int number, const ChatGPTSetupStep& step) {
    auto* card = new SettingsCardBox;
    card->setFixedHeight(76);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(12);
    const SystemColor color = statusColor(step.status);
    row->addWidget(new StepBadge(number, color), 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    text->addStretch(1);
    text->addWidget(new SystemLabel(step.title, 12.5, QFont::Medium));
    auto* detail = new SystemLabel(step.detail, 11, QFont::Normal, SystemColor::secondaryLabel);
    // The row has a fixed height, so a long detail, such as an error message, is cut off at the
    // end and the tooltip carries the full text.
    detail->setTailTruncation(true);
    detail->setToolTip(step.detail);
    text->addWidget(detail);
    text->addStretch(1);
    row->addLayout(text, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    right->addStretch(1);
    auto* status = new SystemLabel(ChatGPTSetupSteps::statusText(step.status), 10.5, QFont::DemiBold, color);
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(status, 0, Qt::AlignRight);
    // An empty title means that the user has nothing to do for this step, and the row shows only
    // its status.
    if (!step.actionTitle.isEmpty()) {
        auto* button = new PushButton(step.actionTitle);
        button->setAutoDefault(false);
        button->setObjectName(step.actionTitle);
        const QString title = step.actionTitle;
        // The number is captured by value: 1 opens the install guide, 2 signs in, and the
        // remaining step repeats the check. Reordering the steps means changing this too.
        connect(button, &QPushButton::clicked, this, [this, number] {
            if (number == 1)
                openCodexInstallGuide();
            else if (number == 2)
                signInTapped();
            else
                retryVerificationTapped();
        });
        right->addWidget(button, 0, Qt::AlignRight);
    }
    right->addStretch(1);
    row->addLayout(right);
    return card;
}

// Safe to call often: a check that is running, ready or failed is not started again. After a
// failure it takes the retry button, an account change or a disconnect to reset the phase.
void ChatGPTSetupSheetController::refreshSnapshot() {
    const ChatGPTSetupSnapshot snapshot = makeSnapshot();
    if (snapshot.runtimePath && snapshot.accountState.isConnected() &&
        verification_.phase == ChatGPTSetupVerification::Phase::waiting)
        startVerification();
}

void ChatGPTSetupSheetController::startVerification() {
    // Set before the task starts, so a refreshSnapshot() during the check does not see the waiting
    // phase and start a second one.
    verification_ = {ChatGPTSetupVerification::Phase::checking, 0, {}};
    render();
    const QPointer<ChatGPTSetupSheetController> self(this);
    // The coroutines are plain functions with their state in parameters: a capturing lambda would
    // be gone by the time the coroutine resumes.
    verificationTask_.start([self](CancellationToken token) { return runVerification(self, token); });
}

// Reads the account, then lists the models, and turns the outcome into a verification_ value.
// Nothing is written to the controller until both awaits are over and the token and self have been
// checked.
QCoro::Task<> ChatGPTSetupSheetController::runVerification(QPointer<ChatGPTSetupSheetController> self,
                                                           CancellationToken token) {
    if (!self || !self->service_)
        co_return;
    // A separate guarded pointer, because the controller may be gone after the first await while
    // the service is still needed for the second.
    const QPointer<ChatGPTService> service = self->service_;
    std::optional<QString> failure;
    int count = 0;
    try {
        const ChatGPTAccountState state = co_await service->refreshAccount();
        if (!state.isConnected())
            throw ChatGPTProviderError::notConnected();
        if (!service)
            co_return;
        const QList<AIModelInfo> models = co_await service->listModels();
        // An account that offers no models cannot answer anything, so an empty list counts as a
        // failed check.
        if (models.isEmpty())
            throw ChatGPTProviderError::invalidResponse();
        count = int(models.size());
    } catch (const UserFacingError& error) {
        // These errors carry text meant for the user and are shown as they are. Other standard
        // exceptions are replaced by the general invalid-response message.
        failure = error.message();
    } catch (const std::exception&) {
        failure = ChatGPTProviderError::invalidResponse().message();
    }
    // A cancelled check leaves no trace, so a result that arrives after the sheet was closed
    // changes nothing.
    if (token.isCancelled() || !self)
        co_return;
    if (failure) {
        self->verification_ = {ChatGPTSetupVerification::Phase::failed, 0, *failure};
    } else {
        // A list of 12 models gives {ready, 12}, and makeSnapshot() then reports 12 as the
        // verified count.
        self->verification_ = {ChatGPTSetupVerification::Phase::ready, count, {}};
        self->accountError_.reset();
        if (self->onStateChange)
            self->onStateChange();
    }
    // Checked again because onStateChange is outside code that may have deleted the controller.
    if (self)
        self->render();
}

void ChatGPTSetupSheetController::retryVerificationTapped() {
    // Clears the result of the last check, since refreshSnapshot() starts only from the waiting
    // phase.
    verification_ = {};
    refreshSnapshot();
}

void ChatGPTSetupSheetController::openCodexInstallGuide() {
    Workspace::openUrl(QUrl(QStringLiteral("https://developers.openai.com/codex/cli")));
}

void ChatGPTSetupSheetController::signInTapped() {
    // The runtime may have been removed since the row was drawn. Rendering then shows the present
    // state instead of starting a sign-in.
    if (!ChatGPTRuntimeLocator::findInstalled()) {
        render();
        return;
    }
    isSigningIn_ = true;
    accountError_.reset();
    render();
    const QPointer<ChatGPTSetupSheetController> self(this);
    loginTask_.start([self](CancellationToken token) { return runSignIn(self, token); });
}

// Only gets the browser page open. The sign-in itself ends elsewhere: the account notification
// reports success and loginFailed reports a failure.
QCoro::Task<> ChatGPTSetupSheetController::runSignIn(QPointer<ChatGPTSetupSheetController> self,
                                                     CancellationToken token) {
    if (!self || !self->service_)
        co_return;
    const QPointer<ChatGPTService> service = self->service_;
    std::optional<QString> failure;
    try {
        const ChatGPTLogin login = co_await service->startLogin();
        // The token is tested first so that no browser page opens after the sheet has been closed.
        if (!token.isCancelled() && !Workspace::openUrl(login.url))
            failure = QStringLiteral("Could not open the ChatGPT sign-in page.");
    } catch (const UserFacingError& error) {
        failure = error.message();
    }
    // On success isSigningIn_ stays true on purpose, which keeps the step in its signing-in state
    // until accountDidChange() or the loginFailed handler clears it.
    if (token.isCancelled() || !self || !failure)
        co_return; // signed in once the account change arrives
    self->isSigningIn_ = false;
    self->accountError_ = failure;
    self->render();
}

void ChatGPTSetupSheetController::disconnectTapped() {
    bool confirmed = false;
    if (confirmOverride()) {
        confirmed = confirmOverride()();
    } else {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Disconnect ChatGPT?"),
                        QStringLiteral("Disconnect ChatGPT?"), QMessageBox::NoButton, window_.data());
        box.setInformativeText(QStringLiteral("Glintframe will stop using this ChatGPT account for AI actions."));
        QPushButton* disconnect = box.addButton(QStringLiteral("Disconnect"), QMessageBox::DestructiveRole);
        // Return never disconnects: Cancel is the default.
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.setWindowModality(Qt::ApplicationModal);
        // exec() runs its own event loop, in which the controller can be deleted, so self is
        // checked before a member is used again.
        const QPointer<ChatGPTSetupSheetController> self(this);
        box.exec();
        if (!self)
            return;
        // Only the Disconnect button itself confirms; Cancel, Escape and closing the box all count
        // as no.
        confirmed = box.clickedButton() == disconnect;
    }
    if (!confirmed)
        return;
    // The flag keeps the button disabled through any render() that happens while the sign-out is
    // under way; the line below disables it right away.
    isDisconnecting_ = true;
    if (disconnectButton_)
        disconnectButton_->setEnabled(false);
    // The task object can be dropped because a QCoro task starts at once and runs on without it.
    // It is not kept in a TaskHandle, so closing the sheet does not cancel a sign-out that has
    // begun.
    [[maybe_unused]] QCoro::Task<> task = runDisconnect(QPointer<ChatGPTSetupSheetController>(this));
}

QCoro::Task<> ChatGPTSetupSheetController::runDisconnect(QPointer<ChatGPTSetupSheetController> self) {
    if (!self || !self->service_)
        co_return;
    const QPointer<ChatGPTService> service = self->service_;
    std::optional<QString> failure;
    try {
        co_await service->signOut();
    } catch (const UserFacingError& error) {
        failure = error.message();
    }
    if (!self)
        co_return;
    self->isDisconnecting_ = false;
    if (failure) {
        // A failed sign-out keeps the verification result and only adds the message.
        self->accountError_ = failure;
    } else {
        self->isSigningIn_ = false;
        self->accountError_.reset();
        // The verified models belonged to the account that has just been signed out, so the result
        // goes with it.
        self->verification_ = {};
        if (self->onStateChange)
            self->onStateChange();
    }
    self->render();
}

// Results and errors from the previous account no longer apply, so they are cleared before
// listeners are told and the sheet is redrawn. The refresh comes last and checks the new account
// if one is connected.
void ChatGPTSetupSheetController::accountDidChange() {
    isSigningIn_ = false;
    accountError_.reset();
    verification_ = {};
    if (onStateChange)
        onStateChange();
    render();
    refreshSnapshot();
}

void ChatGPTSetupSheetController::setConfirmDisconnectForTesting(std::function<bool()> confirm) {
    // Passing an empty function brings back the real message box. The setting affects every
    // controller until it is changed again.
    confirmOverride() = std::move(confirm);
}
