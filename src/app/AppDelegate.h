#pragma once

#include "core/OnboardingProgress.h"
#include "core/SettingsTab.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class AppRefreshLoop;
class HomeWindowController;
class QSocketNotifier;
class ScreenshotsWindowController;
class SettingsWindowController;
class AppServices;
class StatusItemController;
class Updater;
class QWidget;

// The one application delegate: runs the launch sequence, owns the long-lived Settings and Library
// window controllers, keeps the registry of open windows that decides the activation policy, routes
// every request to open a window, runs the daily refresh and shuts things down. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Opens the cloud's sign-in page in the browser; the answer comes back through glintframe://cloud-auth.
    // A browser that cannot be asked is reported in the alert "Unable to Sign In".
    void beginCloudSignIn();
    void signOutOfCloud();
    static constexpr const char* homeShowsOnLaunchKey = "home_shows_on_launch";

    explicit AppDelegate(QObject* parent = nullptr);
    // The services this run shares between its rooms.
    AppServices& services() const { return *services_; }
    ~AppDelegate() override;

    // Launch and shut-down.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Ends the program: SIGTERM, the Quit items and a relaunch all come here. No open window can
    // refuse it (a HUD that turns its own close into a discard, onboarding); a copy or save still
    // being written finishes first, for at most a few seconds. A second request ends at once.
    void terminate();
    // Tests see the end of the event loop instead of it happening; nullptr restores the real exit.
    void setExitHandlerForTesting(std::function<void(int)> handler) { exitHandler_ = std::move(handler); }
    void handleReopen();
    // Raw texts as received (a parsed URL would have lowered the scheme and host).
    void handleOpenURLs(const QStringList& urls);

    // Routing: the single ways to open each window.
    void openHome(const QString& source);
    void openOnboarding(std::optional<OnboardingStep> step);
    void openSettings(std::optional<SettingsTab> tab);
    void showLibraryWindow();
    void openChatWindow();
    void openWebLink(const QUrl& url);

    // The registry of open regular windows, compared by identity.
    void addRegularWindowOwner(QObject* owner);
    void removeRegularWindowOwner(QObject* owner);
    bool hasRegularWindowOwners() const { return !regularWindowOwners_.isEmpty(); }
    int regularWindowOwnerCount() const { return int(regularWindowOwners_.size()); }

    // Launch steps, callable on their own.
    bool launchedAsLoginItem() const;
    bool showOnboardingIfNeeded();
    // The onboarding decision, then Home unless onboarding showed, a login-item launch, or the user
    // turned `home_shows_on_launch` off.
    void openLaunchWindows();
    void buildMainMenu();
    void installSIGTERMHandler();

    QCoro::Task<> completeCloudSignIn(QString token);
    void showSignInFailure(const QString& message);

    StatusItemController* statusItem() const { return statusItem_.get(); }
    SettingsWindowController* settingsWindow() const { return settingsWindow_.get(); }
    HomeWindowController* homeWindow() const { return homeWindow_.get(); }
    ScreenshotsWindowController* screenshotsWindow() const { return screenshotsWindow_.get(); }
    Updater* updater() const { return updater_.get(); }
    bool updaterHasStarted() const { return updaterHasStarted_; }
    AppRefreshLoop* refreshTask() const { return refreshTask_.get(); }

    // Alerts go through here so tests can see them instead of a modal dialog.
    using AlertPresenter = std::function<void(const QString& title, const QString& text)>;
    void setAlertPresenterForTesting(AlertPresenter presenter) { alertPresenter_ = std::move(presenter); }

public Q_SLOTS:
    // Actions of menus, buttons and other windows.
    void capture();
    void windowCapture();
    void areaCapture();
    void fullScreenCapture();
    void intelligentCapture();
    void scrollingCapture();
    void openChat();
    void openHistory();
    void openSettingsFromMenu();
    void openHomeFromMenu();
    void openOnboardingFromMenu();
    void openSetupGuide();
    void checkForUpdates();
    void openHomePage();
    void openContact();
    void openReportIssue();
    void openSuggestFeature();
    void showAbout();

Q_SIGNALS:
    // Announced on every route, after its bookkeeping; the Home and onboarding windows hang off these.
    void homeRequested(const QString& source);
    // stepRaw is -1 when no step was given.
    void onboardingRequested(int stepRaw);
    void alertShown(const QString& title, const QString& text);

private:
    // The Home and onboarding window controllers plug in here.
    void presentHomeWindow();
    void presentOnboardingWindow(std::optional<OnboardingStep> step);
    bool isOnboardingWindowVisible() const;
    // The background text-recognition indexer of the history store.
    void startTextRecognitionIndexer();
    void startUpdaterOnce();
    void onSigtermPipe();
    void showAlert(const QString& title, const QString& text);
    // Says where an unreadable settings file was kept, when this run had to set one aside.
    void tellAboutSetAsideSettings();
    // Gives a window of a lower room its menu bar and counts it out of the registry when it closes.
    template <typename Controller> void adoptRegularWindow(Controller* controller, QWidget* window);

    // The shared services, made before any room can ask for one; the rooms get them through RoomWiring.
    // The ones connected before are handed back when the delegate goes (tests make several).
    std::unique_ptr<AppServices> services_;
    AppServices* servicesBefore_ = nullptr;
    std::unique_ptr<StatusItemController> statusItem_;
    std::unique_ptr<SettingsWindowController> settingsWindow_;
    std::unique_ptr<HomeWindowController> homeWindow_;
    std::unique_ptr<ScreenshotsWindowController> screenshotsWindow_;
    QSocketNotifier* sigtermSource_ = nullptr;
    QSet<QObject*> regularWindowOwners_;
    std::unique_ptr<AppRefreshLoop> refreshTask_;
    bool updaterHasStarted_ = false;
    std::unique_ptr<Updater> updater_;
    bool mainMenuBuilt_ = false;
    bool terminated_ = false;
    bool quitRequested_ = false;
    std::function<void(int)> exitHandler_;
    AlertPresenter alertPresenter_;
    bool signInFailureShowing_ = false;
};

// The process-wide delegate, set by the entry point.
extern AppDelegate* appDelegate;
