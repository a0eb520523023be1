/*
 * Runs the program from launch to exit and routes menu, link and signal requests to windows and
 * services. The methods that open Home, the Library and Settings share one pattern: create the
 * controller on first use, register it as a regular window owner, set the activation policy, show
 * the window and undo a minimised state. The set of owners decides when the policy drops back to
 * accessory. Quitting goes through terminate, which lets running capture outputs finish first, and
 * applicationWillTerminate does the final saving once.
 */
#include "app/AppDelegate.h"

#include "ai/chat/AIChatManager.h"
#include "ai/providers/chatgpt/ChatGPTService.h"
#include "app/AppRefreshLoop.h"
#include "app/AppServices.h"
#include "app/HomeWindowController.h"
#include "app/HotkeyBindings.h"
#include "app/MainMenu.h"
#include "app/OnboardingWindowController.h"
#include "app/RoomWiring.h"
#include "app/StatusItemController.h"
#include "app/UrlRoute.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/overlay/CaptureOverlayWarmUp.h"
#include "cloud/CloudAuthManager.h"
#include "core/Analytics.h"
#include "core/AppPreferences.h"
#include "core/Hotkeys.h"
#include "core/WebLinks.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryOCRIndexer.h"
#include "history/HistoryService.h"
#include "library/ScreenshotsWindowController.h"
#include "platform/ActivationPolicy.h"
#include "platform/CapturePermission.h"
#include "platform/FreedMemory.h"
#include "platform/LaunchInfo.h"
#include "platform/TraceLog.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/UserFacingError.h"
#include "platform/Workspace.h"
#include "platform/analytics/AnalyticsClient.h"
#include "settings/SettingsWindowController.h"
#include "ui/WindowShortcuts.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

AppDelegate* appDelegate = nullptr;

namespace {
// The signal handler writes to end 1 and the event loop reads end 0. It is global because a signal
// handler receives no object to work on.
int g_sigtermPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed, so the Qt
// work waits for onSigtermPipe. If the pipe is full the byte can be dropped: those already in it
// wake the reader.
void onSigterm(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_sigtermPipe[1], &byte, 1);
}

// A window the user minimised (Hide minimises every window) counts as shown, so showing it again does
// nothing: opening it brings it back from the minimised state. Where no task bar lists it, this is the
// only way back.
void restoreFromMinimised(QWidget* window) {
    if (!window || !window->isMinimized())
        return;
    // Clears just the minimised bit, so a window that was maximised before comes back maximised.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}
} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent), services_(std::make_unique<AppServices>()), updater_(std::make_unique<Updater>()) {
    // Keeps what was connected before, for the destructor to put back.
    servicesBefore_ = RoomWiring::connect(*services_);
}

AppDelegate::~AppDelegate() {
    if (refreshTask_)
        refreshTask_->cancel();
    // The windows go before the services they hold.
    screenshotsWindow_.reset();
    settingsWindow_.reset();
    // Runs before the members are destroyed, so the rooms are connected to the earlier services by
    // the time this object's own go away.
    if (servicesBefore_)
        RoomWiring::connect(*servicesBefore_);
    // The check leaves the global alone when it already points to another delegate.
    if (appDelegate == this)
        appDelegate = nullptr;
}

// MARK: launch and shut-down

void AppDelegate::applicationDidFinishLaunching() {
    // Configuration comes before the opt-in and the first event; with the preference off, all
    // three are skipped.
    if (AppPreferences::anonymousAnalyticsEnabled()) {
        Analytics::configure();
        AnalyticsClient::shared().optIn();
        Analytics::track(QStringLiteral("app launched"));
    }
    installSIGTERMHandler();
    // The history opens on a worker while the rest of the launch goes on; every room holds the same one.
    // A damaged history found by that open was moved aside for a new one: the user learns where, once.
    connect(&services_->history(), &HistoryService::opened, this, [this] {
        // There is no store when the open failed, and no path when nothing was set aside; neither
        // case raises this alert.
        const std::shared_ptr<const HistoryStore> store = services_->history().store();
        if (!store || store->setAsidePath().isEmpty())
            return;
        QString text = QStringLiteral("Glintframe could not read its screenshot history because the file is damaged, "
                                      "so it started a new history; new captures are recorded in it. The damaged "
                                      "history was kept as %1")
                           .arg(QDir::toNativeSeparators(store->setAsidePath()));
        text += store->setAsideImagesPath().isEmpty() ? QStringLiteral(".")
                                                      : QStringLiteral(", and its pictures in %1.")
                                                            .arg(QDir::toNativeSeparators(store->setAsideImagesPath()));
        showAlert(QStringLiteral("History Could Not Be Read"), text);
    });
    // Started after the connection above, so the opened signal cannot come before its listener is
    // in place.
    services_->history().openInBackground();
    // The hot keys first: a user who presses one right after launch should not wait for the tray.
    Hotkeys::registerGlobalHotkeys();
    const QIcon icon(QStringLiteral(":/app/AppIcon.svg"));
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
    buildMainMenu();
    statusItem_ = std::make_unique<StatusItemController>(this);
    // Captures and text-recognition passes free large buffers; give them back once things settle.
    connect(&CaptureEngine::shared(), &CaptureEngine::finishingOutputsDone, this, [] { FreedMemory::releaseSoon(); });
    connect(&services_->textIndexer(), &HistoryOCRIndexer::passFinished, this, [] { FreedMemory::releaseSoon(); });
    connect(&CaptureEngine::shared(), &CaptureEngine::settingsRequested, this,
            [this](SettingsTab tab) { openSettings(tab); });
    // Looks the tray item up at each call, because it may be missing by then; without one no
    // message is shown.
    CaptureDelivery::shared().tellHistoryProblem = [this](const QString& message) {
        if (statusItem_ && statusItem_->item())
            statusItem_->item()->showMessage(QStringLiteral("Glintframe"), message, QSystemTrayIcon::Warning);
    };
    startTextRecognitionIndexer();
    openLaunchWindows();
    // The loop receives the updater's start as a callback, and startUpdaterOnce lets only the
    // first call take effect.
    refreshTask_ = std::make_unique<AppRefreshLoop>(AppRefreshLoop::defaultServices([this] { startUpdaterOnce(); }));
    refreshTask_->start();
    // What the first capture needs is readied once the launch windows are up, so the first hot key finds
    // it as warm as any later one.
    CaptureOverlayWarmUp::start();
    tellAboutSetAsideSettings();
    debugTrace(QStringLiteral("[Glintframe] launch finished version=%1").arg(QStringLiteral(GLINTFRAME_VERSION)));
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_)
        return;
    // Set before the work below, so a repeated call returns at once and the shut-down steps run a
    // single time.
    terminated_ = true;
    // Quitting closes no window, so Home keeps the place the user gave it here.
    if (homeWindow_ && homeWindow_->isWindowVisible())
        homeWindow_->saveFrame();
    if (refreshTask_)
        refreshTask_->cancel();
    ChatGPTService::shared().shutdown();
    Analytics::flush();
    AppPreferences::defaults().synchronize();
    debugTrace(QStringLiteral("[Glintframe] terminating"));
}

void AppDelegate::tellAboutSetAsideSettings() {
    const QString aside = AppPreferences::defaults().setAsidePath();
    if (aside.isEmpty())
        return;
    // After the launch has finished: the alert waits for the user, the launch does not wait for it.
    QTimer::singleShot(0, this, [this, aside] {
        showAlert(QStringLiteral("Settings Could Not Be Read"),
                  QStringLiteral("Glintframe could not read its settings file and started with default settings. "
                                 "The old file was kept as %1.")
                      .arg(QDir::toNativeSeparators(aside)));
    });
}

void AppDelegate::installSIGTERMHandler() {
    // An existing notifier means the handler is in place; going on would overwrite the pipe ends
    // it uses.
    if (sigtermSource_)
        return;
    // Both ends are non-blocking: the handler must not hang on a full pipe, and the loop that
    // drains it must stop once it is empty. O_CLOEXEC keeps the ends out of programs started from
    // here. If no pipe can be made, the action for SIGTERM stays as it was.
    if (::pipe2(g_sigtermPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onSigterm;
    sigemptyset(&action.sa_mask);
    // Lets many system calls that the signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    sigtermSource_ = new QSocketNotifier(g_sigtermPipe[0], QSocketNotifier::Read, this);
    connect(sigtermSource_, &QSocketNotifier::activated, this, &AppDelegate::onSigtermPipe);
}

void AppDelegate::onSigtermPipe() {
    char buffer[16];
    // Takes out all waiting bytes, so signals that arrived together lead to one request. The read
    // returns -1 on the empty pipe, which ends the loop.
    while (::read(g_sigtermPipe[0], buffer, sizeof buffer) > 0) {
    }
    debugTrace(QStringLiteral("[Glintframe] SIGTERM received"));
    // Saved before terminate because that may wait for up to five seconds, and the process could
    // be killed in the meantime.
    AppPreferences::defaults().synchronize();
    terminate();
}

// Exits at once when no capture output is running; otherwise the first of finishingOutputsDone and
// a five-second timer ends the program. A second call during the wait exits immediately, so a user
// who asks again does not have to wait.
void AppDelegate::terminate() {
    auto exitNow = [handler = exitHandler_] {
        // exit, not quit: quit first asks every window to close and gives up when one refuses. The
        // normal shut-down (applicationWillTerminate through aboutToQuit) runs all the same.
        if (handler)
            handler(0);
        else
            QCoreApplication::exit(0);
    };
    if (quitRequested_) {
        exitNow();
        return;
    }
    quitRequested_ = true;
    CaptureEngine& engine = CaptureEngine::shared();
    const int writing = engine.runningFinishingOutputs();
    if (writing == 0) {
        exitNow();
        return;
    }
    debugTrace(QStringLiteral("[Glintframe] quitting once %1 capture output(s) have finished").arg(writing));
    // With this as the context, neither the connection nor the timer below fires after the
    // delegate is gone.
    connect(&engine, &CaptureEngine::finishingOutputsDone, this, exitNow, Qt::SingleShotConnection);
    // Limits the wait: an output that needs 8 seconds no longer holds up the quit after 5.
    QTimer::singleShot(5000, this, exitNow);
}

bool AppDelegate::launchedAsLoginItem() const {
    return LaunchInfo::launchedAsLoginItem();
}

// Returns true when it opened the window, which keeps Home closed at launch. With completed
// version 0 and no saved step, capture permission decides: if it is already granted, onboarding is
// marked finished without being shown, otherwise it opens from the start. Version 1 or higher
// opens nothing, and version 0 with a saved step resumes at that step.
bool AppDelegate::showOnboardingIfNeeded() {
    const qint64 completed = OnboardingProgress::completedVersion();
    const std::optional<OnboardingStep> step = OnboardingProgress::resumeStep();
    if (completed == 0 && !step) {
        if (CapturePermission::preflight()) {
            OnboardingProgress::finish();
            return false;
        }
        openOnboarding(std::nullopt);
        return true;
    }
    if (completed >= 1)
        return false;
    openOnboarding(step);
    return true;
}

void AppDelegate::openLaunchWindows() {
    const bool loginItem = launchedAsLoginItem();
    // Checked for a login-item launch too, so unfinished onboarding appears even then, while Home
    // stays closed.
    const bool showedOnboarding = showOnboardingIfNeeded();
    UserDefaults& store = AppPreferences::defaults();
    // Because the type is checked as well, a stored integer 0 or the text "false" still lets Home
    // open.
    const QVariant showsHome = store.object(QString::fromLatin1(homeShowsOnLaunchKey));
    // Only a stored Boolean false turns it off; anything else reads on.
    const bool homeOnLaunch = !(showsHome.typeId() == QMetaType::Bool && !showsHome.toBool());
    if (!showedOnboarding && !loginItem && homeOnLaunch)
        openHome(QStringLiteral("launch"));
}

// Picks the first visible window in a fixed order: onboarding, Settings, Library. Home opens when
// none of them is visible. The empty tab makes openSettings skip its page selection, so the page
// is left as it was.
void AppDelegate::handleReopen() {
    if (isOnboardingWindowVisible())
        openOnboarding(std::nullopt);
    else if (settingsWindow_ && settingsWindow_->isWindowVisible())
        openSettings(std::nullopt);
    else if (screenshotsWindow_ && screenshotsWindow_->isWindowVisible())
        showLibraryWindow();
    else
        openHome(QStringLiteral("reopen"));
}

// MARK: routing

void AppDelegate::openHome(const QString& source) {
    Analytics::track(QStringLiteral("home viewed"), {{QStringLiteral("source"), source}});
    debugTrace(QStringLiteral("[Glintframe] open home source=%1").arg(source));
    presentHomeWindow();
    // Emitted once the window has been presented, so a listener can rely on it being there.
    Q_EMIT homeRequested(source);
}

void AppDelegate::openOnboarding(std::optional<OnboardingStep> step) {
    debugTrace(QStringLiteral("[Glintframe] open onboarding step=%1")
                   .arg(step ? OnboardingSteps::analyticsName(*step) : QStringLiteral("none")));
    presentOnboardingWindow(step);
    // Listeners get -1 when no particular step was asked for.
    Q_EMIT onboardingRequested(step ? OnboardingSteps::rawValue(*step) : -1);
}

void AppDelegate::presentHomeWindow() {
    if (!homeWindow_) {
        homeWindow_ = std::make_unique<HomeWindowController>();
        // Done only at creation, so opening Home again does not install a second menu bar.
        MainMenu::install(*this, homeWindow_->window());
    }
    addRegularWindowOwner(homeWindow_.get());
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::regular);
    homeWindow_->showWindow();
    restoreFromMinimised(homeWindow_->window());
}

void AppDelegate::presentOnboardingWindow(std::optional<OnboardingStep> step) {
    OnboardingWindowController::show(step);
    // Looked up after show and checked, since there may be no instance to restore.
    if (OnboardingWindowController* onboarding = OnboardingWindowController::instance())
        restoreFromMinimised(onboarding->window());
}

bool AppDelegate::isOnboardingWindowVisible() const {
    OnboardingWindowController* onboarding = OnboardingWindowController::instance();
    return onboarding && onboarding->window() && onboarding->window()->isVisible();
}

void AppDelegate::startTextRecognitionIndexer() {
    // Its passes run on their own thread once the history is open (at launch, or when a later open
    // succeeds).
    services_->textIndexer().start();
}

void AppDelegate::showLibraryWindow() {
    if (!screenshotsWindow_) {
        // The Library opens the program's history (its Try Again opens it again for every room).
        screenshotsWindow_ = std::make_unique<ScreenshotsWindowController>([opening = services_->history().opening()] {
            // Runs when the controller calls this function, not when the window is built. It uses
            // the captured opener and nothing of the delegate.
            const HistoryService::Opened opened = opening();
            // A failed open is passed on as an exception carrying the error, since the function
            // otherwise returns a store.
            if (!opened.store)
                throw HistoryStoreError(opened.error);
            return *opened.store;
        });
        adoptRegularWindow(screenshotsWindow_.get(), screenshotsWindow_->window());
    }
    addRegularWindowOwner(screenshotsWindow_.get());
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::regular);
    screenshotsWindow_->showWindow();
    restoreFromMinimised(screenshotsWindow_->window());
}

void AppDelegate::openSettings(std::optional<SettingsTab> tab) {
    // The history tab leads to the Library window, and returns before a settings event is tracked
    // or the Settings window is created.
    if (tab == SettingsTab::history) {
        showLibraryWindow();
        return;
    }
    Analytics::track(QStringLiteral("settings opened"),
                     {{QStringLiteral("tab"), tab ? SettingsTabs::rawValue(*tab) : QStringLiteral("general")}});
    if (!settingsWindow_) {
        settingsWindow_ = std::make_unique<SettingsWindowController>();
        adoptRegularWindow(settingsWindow_.get(), settingsWindow_->window());
    }
    // Selected before the window is shown, so it does not appear on another page first.
    if (tab)
        settingsWindow_->select(*tab, true);
    addRegularWindowOwner(settingsWindow_.get());
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::regular);
    settingsWindow_->showWindow();
    restoreFromMinimised(settingsWindow_->window());
}

void AppDelegate::openChatWindow() {
    Analytics::track(QStringLiteral("chat opened"), {{QStringLiteral("source"), QStringLiteral("menu")}});
    AIChatManager::openChat(nullptr);
}

void AppDelegate::openWebLink(const QUrl& url) {
    Workspace::openUrl(url);
}

void AppDelegate::addRegularWindowOwner(QObject* owner) {
    if (!owner)
        return;
    // Runs at each opening, but the set holds an owner once, so a single removal is enough however
    // often its window was shown.
    regularWindowOwners_.insert(owner);
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::regular);
}

// A template because connect needs windowClosed as a member of the concrete controller class. It
// is called right after a controller is created and not at later openings; a second call would
// connect the signal twice.
template <typename Controller> void AppDelegate::adoptRegularWindow(Controller* controller, QWidget* window) {
    // The windows of the rooms below know nothing of the delegate: they get their menu bar here and
    // report their closing with a signal.
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window))
        MainMenu::install(*this, mainWindow);
    connect(controller, &Controller::windowClosed, this, [this, controller] { removeRegularWindowOwner(controller); });
}

// With the Library and Settings both registered, closing one leaves the policy regular; closing
// the other empties the set and switches to accessory.
void AppDelegate::removeRegularWindowOwner(QObject* owner) {
    regularWindowOwners_.remove(owner);
    if (regularWindowOwners_.isEmpty())
        ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::accessory);
}

void AppDelegate::buildMainMenu() {
    // Linux has no global menu bar: every regular window carries its own bar from MainMenu. The
    // windows without one answer the bar's Home, Settings and Quit keys through these.
    QPointer<AppDelegate> self(this);
    WindowShortcuts::setHandlers({[self] {
                                      if (self)
                                          self->openSettingsFromMenu();
                                  },
                                  [self] {
                                      if (self)
                                          self->terminate();
                                      else
                                          QApplication::quit();
                                  },
                                  [self] {
                                      if (self)
                                          self->openHomeFromMenu();
                                  }});
    mainMenuBuilt_ = true;
}

// MARK: URLs

void AppDelegate::handleOpenURLs(const QStringList& urls) {
    // Links are handled in order, and an ignored one does not stop those after it.
    for (const QString& text : urls) {
        const UrlRoute route = UrlRoute::parse(text);
        switch (route.kind) {
        case UrlRoute::Kind::ignored:
            debugTrace(QStringLiteral("[Glintframe] url ignored"));
            break;
        case UrlRoute::Kind::cloudAuth:
            if (!CloudAuthManager::shared().hasPendingSignIn()) {
                // A link nobody asked for, or one that came too late, never signs in; the user is told why
                // nothing happened (once, however often it is launched). While an earlier link's token is
                // being exchanged, that exchange's outcome is the answer.
                debugTrace(QStringLiteral("[Glintframe] url cloud-auth ignored: no sign-in was started here"));
                if (!CloudAuthManager::shared().isCompletingSignIn())
                    showSignInFailure(QStringLiteral("This sign-in link has expired. Sign in again."));
            } else if (!route.token) {
                // A sign-in is pending here, but the link brought no token to complete it with.
                showSignInFailure(QStringLiteral("Sign-in was not completed. Please try again."));
            } else {
                // Not awaited: the coroutine runs to its first suspension and continues later from
                // the event loop, while this loop goes on to the next link.
                [[maybe_unused]] QCoro::Task<> task = completeCloudSignIn(*route.token);
            }
            break;
        case UrlRoute::Kind::intelligentCapture:
            CaptureEngine::shared().startIntelligentCapture();
            break;
        case UrlRoute::Kind::onboarding:
            openOnboarding(OnboardingStep::welcome);
            break;
        }
    }
}

// The token is taken by value because the coroutine outlives the route it came from; a reference
// would dangle after the first suspension.
QCoro::Task<> AppDelegate::completeCloudSignIn(QString token) {
    QPointer<AppDelegate> self(this);
    // Filled by either catch block and shown only after the check on self, because showing it uses
    // members of this object.
    QString failure;
    try {
        co_await CloudAuthManager::shared().completeSignIn(token);
    } catch (const UserFacingError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The delegate can be destroyed while the sign-in is under way, so nothing of it may be used
    // before this check.
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        showSignInFailure(failure);
        co_return;
    }
    // An open onboarding window is brought forward so the user can carry on there; otherwise the
    // account page shows the result.
    if (isOnboardingWindowVisible())
        openOnboarding(std::nullopt);
    else
        openSettings(SettingsTab::account);
}

void AppDelegate::showSignInFailure(const QString& message) {
    // Links that arrive while the alert is open (several from one sign-in) add no second alert.
    if (signInFailureShowing_)
        return;
    signInFailureShowing_ = true;
    QPointer<AppDelegate> self(this);
    // Opened before the alert, which blocks, so the account page is already there when the user
    // dismisses it.
    openSettings(SettingsTab::account);
    showAlert(QStringLiteral("Sign-In Failed"), message);
    // The alert can run its own event loop, in which this object may be destroyed, so the flag is
    // reset only if self is still set.
    if (self)
        signInFailureShowing_ = false;
}

void AppDelegate::beginCloudSignIn() {
    try {
        CloudAuthManager::shared().openSignInPage();
    } catch (const UserFacingError& error) {
        showAlert(QStringLiteral("Unable to Sign In"), error.message());
    }
}

void AppDelegate::signOutOfCloud() {
    [[maybe_unused]] QCoro::Task<> task = CloudAuthManager::shared().signOut();
}

// The signal goes out before anything blocks. A presenter, when set, replaces the message box
// entirely, so callers must not count on a dialog having been open.
void AppDelegate::showAlert(const QString& title, const QString& text) {
    Q_EMIT alertShown(title, text);
    if (alertPresenter_) {
        alertPresenter_(title, text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    // The text can hold file paths and error messages; automatic detection might take characters
    // such as < in them for markup.
    box.setTextFormat(Qt::PlainText);
    // Blocks in a nested event loop until dismissed, so other events, including further links, are
    // handled meanwhile.
    box.exec();
}

// MARK: actions

void AppDelegate::capture() {
    CaptureEngine::shared().startCapture(CaptureSelectionMode::smart);
}
void AppDelegate::windowCapture() {
    CaptureEngine::shared().startCapture(CaptureSelectionMode::window);
}
void AppDelegate::areaCapture() {
    CaptureEngine::shared().startCapture(CaptureSelectionMode::area);
}
void AppDelegate::fullScreenCapture() {
    CaptureEngine::shared().startCapture(CaptureSelectionMode::fullScreen);
}
void AppDelegate::intelligentCapture() {
    CaptureEngine::shared().startIntelligentCapture();
}
void AppDelegate::scrollingCapture() {
    CaptureEngine::shared().startScrollingCapture();
}
void AppDelegate::openChat() {
    openChatWindow();
}

void AppDelegate::openHistory() {
    Analytics::track(QStringLiteral("history opened"), {{QStringLiteral("source"), QStringLiteral("menu")}});
    showLibraryWindow();
}

void AppDelegate::openSettingsFromMenu() {
    openSettings(SettingsTab::general);
}
void AppDelegate::openHomeFromMenu() {
    openHome(QStringLiteral("menu"));
}
void AppDelegate::openOnboardingFromMenu() {
    openOnboarding(OnboardingStep::welcome);
}
void AppDelegate::openSetupGuide() {
    openOnboarding(OnboardingStep::welcome);
}

void AppDelegate::startUpdaterOnce() {
    if (updaterHasStarted_)
        return;
    // Shared with checkForUpdates, so whichever of the two runs first starts the updater and the
    // other finds it started.
    updaterHasStarted_ = true;
    updater_->start();
}

void AppDelegate::checkForUpdates() {
    // Queued, so the check runs from the event loop after the caller has returned, and is dropped
    // if the delegate is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A check asked for by hand can come before the refresh loop has started the updater,
            // so it is started here when needed.
            if (!updaterHasStarted_) {
                updater_->start();
                updaterHasStarted_ = true;
            }
            updater_->checkForUpdates();
        },
        Qt::QueuedConnection);
}

void AppDelegate::openHomePage() {
    openWebLink(WebLinks::home());
}
void AppDelegate::openContact() {
    openWebLink(WebLinks::contact());
}
void AppDelegate::openReportIssue() {
    openWebLink(WebLinks::report());
}
// Suggestions go to the same page as issue reports.
void AppDelegate::openSuggestFeature() {
    openWebLink(WebLinks::report());
}

void AppDelegate::showAbout() {
    // Has no parent because it can be asked for when no window is open.
    QMessageBox::about(nullptr, QStringLiteral("About Glintframe"),
                       QStringLiteral("Glintframe %1\nScreenshots, annotations and AI answers from the tray.")
                           .arg(QStringLiteral(GLINTFRAME_VERSION)));
}
