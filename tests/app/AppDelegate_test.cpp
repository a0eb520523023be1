/*
 * Checks which windows the application delegate opens at launch and on reopening, how the open
 * windows decide the activation policy, and how the program ends. Launch tests prepare stored
 * settings, the capture permission and the command line, then call openLaunchWindows and compare
 * emitted signals, recorded events and the stored completion. Registry tests open and close real
 * windows and watch the owner count and the policy follow. Tests that open windows through the
 * delegate mostly publish it in the global appDelegate first and clear that pointer again, because
 * the delegate is a local object.
 */
#include "ShellFixture.h"

#include "ui/ActionStatusHUD.h"
#include "app/AppDelegate.h"
#include "app/HomeWindowController.h"
#include "core/AppPreferences.h"
#include "core/OnboardingProgress.h"
#include "library/ScreenshotsWindowController.h"
#include "platform/ActivationPolicy.h"
#include "settings/SettingsWindowController.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <csignal>

namespace {
// Empty subclasses give the two groups their own suite names while both keep the store and the
// recorded events of ShellFixture.
struct LaunchTest : ShellFixture {};
struct RegistryTest : ShellFixture {};
} // namespace

// completed version × resume step × permission × login item × home_shows_on_launch
// → onboarding step (-1 = none given, -2 = not shown), Home, and the stored completion afterwards.
TEST_F(LaunchTest, TheLaunchDecisionTable) {
    // An invalid QVariant, which the isValid checks below turn into a key that is not written at
    // all.
    const QVariant absent;
    const struct {
        // Typed as QVariant so a row can leave a value out or store one of the wrong type, such as
        // the text "no" for a Boolean.
        QVariant completed, resumeStep;
        bool permission, loginItem;
        QVariant homeOnLaunch;
        int wantOnboarding;
        bool wantHome;
        // Rows that finish onboarding silently go from no stored version to 1. A row that shows
        // onboarding leaves the value alone, so -1 stays -1 and a missing key reads as 0.
        qint64 wantCompletedAfter;
    } rows[] = {
        // First launch without permission: onboarding at welcome, Home stays closed.
        {absent, absent, false, false, absent, -1, false, 0},
        // First launch with permission: finished silently, Home opens.
        {absent, absent, true, false, absent, -2, true, 1},
        {absent, absent, true, true, absent, -2, false, 1},
        {absent, absent, true, false, false, -2, false, 1},
        {absent, absent, true, false, "no", -2, true, 1}, // not a Boolean: reads on
        // A completed onboarding ignores a stale resume step.
        {1, 2, false, false, absent, -2, true, 1},
        {1, absent, false, true, absent, -2, false, 1},
        // A stored resume step reopens onboarding there, even with permission.
        {0, 3, true, false, absent, 3, false, 0},
        {absent, 1, true, false, absent, 1, false, 0},
        // A negative completed version reopens onboarding.
        {-1, absent, true, false, absent, -1, false, -1},
        {-1, 4, false, false, absent, 4, false, -1},
        // An out-of-range step is no step.
        {absent, 7, false, false, absent, -1, false, 0},
        {absent, -1, true, false, absent, -2, true, 1},
        // Onboarding still opens for a login-item launch.
        {absent, absent, false, true, absent, -1, false, 0},
    };
    int row = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(row++);
        // A silent finish stores completion, so without this wipe the next row would start as an
        // already onboarded user.
        for (const QString& key : store.keys())
            store.remove(key);
        // A "home viewed" event left over from an earlier row would otherwise satisfy the contains
        // check below.
        events.clear();
        if (r.completed.isValid())
            store.setValue(OnboardingProgress::completedVersionKey, r.completed);
        if (r.resumeStep.isValid())
            store.setValue(OnboardingProgress::resumeStepKey, r.resumeStep);
        if (r.homeOnLaunch.isValid())
            store.setValue(AppDelegate::homeShowsOnLaunchKey, r.homeOnLaunch);
        // Permission and arguments must be in place before openLaunchWindows, which bases its
        // decision on them.
        CapturePermission::setOverrideForTesting(r.permission);
        LaunchInfo::setArgumentsForTesting(r.loginItem ? QStringList{"glintframe", "--autostart"}
                                                       : QStringList{"glintframe"});
        AppDelegate delegate;
        // The spies are connected before the call because they record only signals emitted after
        // they were created.
        QSignalSpy onboarding(&delegate, &AppDelegate::onboardingRequested);
        QSignalSpy home(&delegate, &AppDelegate::homeRequested);
        delegate.openLaunchWindows();

        if (r.wantOnboarding == -2) {
            EXPECT_EQ(onboarding.count(), 0);
        } else {
            // Stops the test if nothing was emitted, since at(0) on an empty spy would be out of
            // range.
            ASSERT_EQ(onboarding.count(), 1);
            EXPECT_EQ(onboarding.at(0).at(0).toInt(), r.wantOnboarding);
        }
        EXPECT_EQ(home.count(), r.wantHome ? 1 : 0);
        // The match is on the whole pair: the event name and exactly the common properties plus
        // source "launch". An event with another source or an extra property does not count.
        const bool homeViewed = events.contains({QStringLiteral("home viewed"), [] {
                                                     QVariantMap p = Analytics::commonProperties();
                                                     p.insert("source", "launch");
                                                     return p;
                                                 }()});
        EXPECT_EQ(homeViewed, r.wantHome);
        EXPECT_EQ(OnboardingProgress::completedVersion(), r.wantCompletedAfter);
    }
}

TEST_F(LaunchTest, AnalyticsOffRecordsNothing) {
    store.setValue(AppPreferences::anonymousAnalyticsEnabledKey, false);
    // With permission granted, launching takes the path that opens Home and normally records "home
    // viewed", so an empty list is due to the preference and not to a launch that did nothing.
    CapturePermission::setOverrideForTesting(true);
    AppDelegate delegate;
    delegate.openLaunchWindows();
    delegate.openSettings(SettingsTab::general);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(RegistryTest, ThePolicyFollowsTheOpenWindows) {
    AppDelegate delegate;
    QObject a, b, stranger;
    ActivationPolicy& policy = ActivationPolicy::shared();
    // The policy object is shared by the whole process, so the test sets a known starting value
    // instead of relying on what earlier tests left.
    policy.setPolicy(ActivationPolicy::Policy::accessory);
    delegate.addRegularWindowOwner(&a);
    // Registering the same owner twice counts once: a, a, b gives 2. One removal therefore takes a
    // out completely.
    delegate.addRegularWindowOwner(&a);
    delegate.addRegularWindowOwner(&b);
    EXPECT_EQ(delegate.regularWindowOwnerCount(), 2);
    EXPECT_EQ(policy.policy(), ActivationPolicy::Policy::regular);
    // Removing an owner that was never registered changes nothing. The policy stays regular while
    // b remains and falls back to accessory only when the last owner goes.
    delegate.removeRegularWindowOwner(&stranger);
    delegate.removeRegularWindowOwner(&a);
    EXPECT_EQ(policy.policy(), ActivationPolicy::Policy::regular);
    delegate.removeRegularWindowOwner(&b);
    EXPECT_EQ(policy.policy(), ActivationPolicy::Policy::accessory);
    EXPECT_FALSE(delegate.hasRegularWindowOwners());
}

TEST_F(RegistryTest, ReopenPrefersSettingsThenLibraryThenHome) {
    AppDelegate delegate;
    // The global must refer to this delegate while windows are open, and is reset at the end
    // because the delegate lives on the stack.
    appDelegate = &delegate;
    QSignalSpy home(&delegate, &AppDelegate::homeRequested);

    // With no window open, reopening falls through to Home and passes "reopen" as the source.
    delegate.handleReopen();
    ASSERT_EQ(home.count(), 1);
    EXPECT_EQ(home.at(0).at(0).toString(), "reopen");
    ASSERT_NE(delegate.homeWindow(), nullptr);
    EXPECT_TRUE(delegate.homeWindow()->isWindowVisible());
    delegate.homeWindow()->window()->close(); // closing unregisters it

    delegate.showLibraryWindow();
    delegate.openSettings(SettingsTab::capture);
    ASSERT_TRUE(delegate.settingsWindow()->isWindowVisible());
    ASSERT_TRUE(delegate.screenshotsWindow()->isWindowVisible());
    // Library and Settings are the two owners; Home dropped out when it was closed above.
    EXPECT_EQ(delegate.regularWindowOwnerCount(), 2);
    events.clear();
    delegate.handleReopen();
    EXPECT_EQ(home.count(), 1);
    ASSERT_TRUE(eventNames().contains("settings opened"));
    // Reopening asks for no particular tab, and the event then reports "general" even though the
    // window is showing capture.
    EXPECT_EQ(events.first().second.value("tab").toString(), "general");
    // With no tab the window keeps the one it shows.
    EXPECT_EQ(delegate.settingsWindow()->selectedTab(), SettingsTab::capture);

    delegate.settingsWindow()->window()->close();
    EXPECT_EQ(delegate.regularWindowOwnerCount(), 1);
    events.clear();
    // Only the library is left, so neither a settings event nor another Home request may follow.
    delegate.handleReopen();
    EXPECT_FALSE(eventNames().contains("settings opened"));
    EXPECT_EQ(home.count(), 1);

    delegate.screenshotsWindow()->window()->close();
    EXPECT_EQ(ActivationPolicy::shared().policy(), ActivationPolicy::Policy::accessory);
    // With everything closed again Home is the fallback once more, taking the count from 1 to 2.
    delegate.handleReopen();
    EXPECT_EQ(home.count(), 2);
    appDelegate = nullptr;
}

TEST_F(RegistryTest, HistoryTabOpensTheLibraryOnly) {
    AppDelegate delegate;
    appDelegate = &delegate;
    delegate.openSettings(SettingsTab::history);
    // The history tab is redirected before a settings window is even created, hence the null
    // pointer, and no settings event is recorded.
    EXPECT_EQ(delegate.settingsWindow(), nullptr);
    ASSERT_NE(delegate.screenshotsWindow(), nullptr);
    EXPECT_TRUE(delegate.screenshotsWindow()->isWindowVisible());
    EXPECT_FALSE(eventNames().contains("settings opened"));
    delegate.screenshotsWindow()->window()->close();
    appDelegate = nullptr;
}

// The first SIGTERM ends the program whatever is on screen: a HUD that turns its own close into a
// discard, an error HUD that stays until dismissed, onboarding.
TEST_F(RegistryTest, TheFirstSigtermEndsTheProgramWhateverIsOpen) {
    struct Case {
        const char* name;
        // Puts one kind of window on screen; the delegate is passed in because only the onboarding
        // case needs it.
        std::function<void(AppDelegate&)> open;
    };
    const QList<Case> cases{
        {"saved HUD",
         [](AppDelegate&) {
             ActionStatusHUD::shared().show(HUDState::saved(QStringLiteral("Screenshot saved"),
                                                            QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))));
         }},
        {"error HUD",
         [](AppDelegate&) {
             ActionStatusHUD::shared().show(
                 HUDState::error(QStringLiteral("Save"), QStringLiteral("Screenshot not saved"), false));
         }},
        {"onboarding", [](AppDelegate& d) { d.openOnboarding(OnboardingStep::welcome); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppDelegate delegate;
        appDelegate = &delegate;
        QList<int> exits;
        // Replaces the real exit, which would end the test run, and collects the codes so the
        // number of exits can be checked too.
        delegate.setExitHandlerForTesting([&](int code) { exits.append(code); });
        // Must come before the raise below, since the default action of SIGTERM would kill the
        // test process.
        delegate.installSIGTERMHandler();
        c.open(delegate);
        ::raise(SIGTERM);
        // The exit may come only once the event loop runs, so the test spins it and does not
        // expect the result directly after the signal.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !exits.isEmpty(); }, 30000));
        EXPECT_EQ(exits, QList<int>{0});
        // The HUD is a shared object that outlives this delegate, so it is dismissed before the
        // next case begins.
        ActionStatusHUD::shared().dismiss();
        if (OnboardingWindowController* onboarding = OnboardingWindowController::instance())
            onboarding->window()->close();
        // Objects released with deleteLater are destroyed here, while the delegate still exists
        // and the global still points to it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        appDelegate = nullptr;
    }
}

TEST_F(RegistryTest, QuittingWithHomeOpenKeepsItsFrameForTheNextLaunch) {
    AppDelegate delegate;
    appDelegate = &delegate;
    delegate.openHome(QStringLiteral("menu"));
    QMainWindow* window = delegate.homeWindow()->window();
    window->resize(702, 688);
    // Lets the resize take effect before the frame is saved.
    QCoreApplication::processEvents();
    delegate.applicationWillTerminate();
    // Read while the window is still open, so the value can only come from
    // applicationWillTerminate and not from closing the window.
    const QByteArray saved = store.dataValue(QString::fromLatin1(HomeWindowController::frameAutosaveName));
    ASSERT_FALSE(saved.isEmpty()) << "the frame was saved without the window closing";
    // Saved geometry is an opaque byte array, so it is restored into a second window whose size
    // can then be compared.
    QMainWindow probe;
    ASSERT_TRUE(probe.restoreGeometry(saved));
    EXPECT_EQ(probe.size(), QSize(702, 688));
    window->close();
    appDelegate = nullptr;
}
