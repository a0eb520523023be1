/*
 * Drives the onboarding window through its controller and checks the steps, the buttons, the
 * stored settings and the recorded events. There is one controller at a time, reached through
 * instance(): show() opens it or moves the open one to another step, and closing the window ends
 * it. Deletion is deferred, so tests deliver those deletions by hand before they expect the
 * controller or a sheet to be gone. Alerts, the keyring, the hot key grabber and the launching of
 * programs are replaced where a test needs them, and results are read from the fixture's store and
 * event list.
 */
#include "Eventually.h"
#include "app/AppDelegate.h"
#include "app/HomeWindowController.h"
#include "app/OnboardingWindowController.h"
#include "app/SystemPermissions.h"
#include "core/KeychainStore.h"
#include "core/OnboardingProgress.h"
#include "platform/SecretStore.h"
#include "platform/Workspace.h"
#include "ui/PushButton.h"
#include "ui/SystemLabel.h"

#include "FakeSecretStore.h"
#include "ShellFixture.h"
#include "core/Hotkeys.h"
#include "platform/KeyCodeMap.h"
#include "settings/FakeHotkeyGrabber.h"
#include "settings/ShortcutRecorderControl.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <functional>

namespace {

struct OnboardingWindowTest : ShellFixture {
    // Titles of the alerts in the order they were raised; the texts are dropped.
    QStringList alerts;
    void SetUp() override {
        ShellFixture::SetUp();
        OnboardingWindowController::setAlertPresenterForTesting(
            [this](const QString& title, const QString&) { alerts << title; });
    }
    void TearDown() override {
        // A test that failed early may have left its window open, and the next test would then
        // start with that controller.
        if (auto* c = OnboardingWindowController::instance())
            c->window()->close();
        // No event loop is running here, so objects marked with deleteLater would stay alive. This
        // delivers their deletion while the alert handler and the base fixture are still in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        OnboardingWindowController::setAlertPresenterForTesting({});
        ShellFixture::TearDown();
    }
    OnboardingWindowController* open(OnboardingStep step) {
        // With a window already open this changes its step and returns the same controller.
        OnboardingWindowController::show(step);
        return OnboardingWindowController::instance();
    }
    // Without a key it counts events by name alone. With one, the property must match too:
    // count("onboarding skipped", "step", "shortcut") ignores a skip made on another step.
    int count(const QString& name, const QString& key = {}, const QVariant& value = {}) const {
        int n = 0;
        for (const auto& e : events)
            n += e.first == name && (key.isEmpty() || e.second.value(key) == value);
        return n;
    }
    // Searches the page area only, not the rest of the window. The result is null when the name is
    // missing or belongs to a widget of another type.
    template <typename T> T* find(OnboardingWindowController* c, const QString& name) {
        return c->contentContainer()->findChild<T*>(name);
    }
};

} // namespace

TEST_F(OnboardingWindowTest, StepAndButtonStateTable) {
    // Fixes the permission as missing whatever the machine would report, which is why Continue is
    // expected to be disabled in the permissions row.
    CapturePermission::setOverrideForTesting(false);
    struct Case {
        OnboardingStep step;
        bool back, skip;
        QString primary;
        bool enabled;
    } cases[] = {
        {OnboardingStep::welcome, false, true, "Get Started", true},
        {OnboardingStep::permissions, true, true, "Continue", false},
        {OnboardingStep::shortcut, true, true, "Continue", true},
        {OnboardingStep::aiProvider, true, true, "Continue", true},
        {OnboardingStep::tryIt, true, false, "Finish Later", true},
    };
    auto* c = open(OnboardingStep::welcome);
    // One window goes through all five steps, so the table also checks that each step undoes what
    // the one before it set, such as the disabled button.
    for (const Case& k : cases) {
        OnboardingWindowController::show(k.step);
        SCOPED_TRACE(OnboardingSteps::analyticsName(k.step).toStdString());
        // isVisibleTo asks whether the button would show if the window did, so the check does not
        // depend on the window being on screen.
        EXPECT_EQ(c->backButton()->isVisibleTo(c->window()), k.back);
        EXPECT_EQ(c->skipButton()->isVisibleTo(c->window()), k.skip);
        EXPECT_EQ(c->primaryButton()->text(), k.primary);
        EXPECT_EQ(c->primaryButton()->isEnabled(), k.enabled);
        EXPECT_EQ(c->progressStack()->count(), 5);
    }
    // Recorded while the last step is showing. The button must change from "Finish Later" to
    // "Finish" without the test calling refresh().
    OnboardingProgress::recordMilestone(OnboardingMilestone::firstCapture);
    EXPECT_EQ(c->primaryButton()->text(), "Finish");
    // show() ran six times in all, but moving an open window to another step is not a new start.
    EXPECT_EQ(count("onboarding started"), 1);
}

TEST_F(OnboardingWindowTest, PermissionGrantedOnceAtThePollAndContinueUnlocks) {
    CapturePermission::setOverrideForTesting(false);
    auto* c = open(OnboardingStep::permissions);
    EXPECT_TRUE(c->isPermissionTimerRunning());
    // Calling the method directly bypasses the disabled button, so the method itself has to refuse
    // to go on.
    c->primaryTapped();
    EXPECT_EQ(c->step(), OnboardingStep::permissions);
    EXPECT_NE(find<QPushButton>(c, QString::fromUtf8("Allow…")), nullptr);
    // Drawing the same step again must not count as a second view.
    c->refresh();
    EXPECT_EQ(count("onboarding step viewed"), 1);

    CapturePermission::setOverrideForTesting(true);
    // The next poll tick sees the permission.
    GF_TRY_VERIFY(c->primaryButton()->isEnabled());
    // The grant has been seen by now, so two further refreshes must leave its event count at 1.
    c->refresh();
    c->refresh();
    EXPECT_EQ(count("onboarding permission granted", "permission", "screen_recording"), 1);
    EXPECT_EQ(count("onboarding step viewed"), 1); // same step re-rendered, not viewed again
    EXPECT_NE(find<QWidget>(c, "status:Allowed"), nullptr);
    c->primaryTapped();
    EXPECT_EQ(c->step(), OnboardingStep::shortcut);
    EXPECT_EQ(count("onboarding step viewed"), 2);
}

TEST_F(OnboardingWindowTest, ClosingSkipsAndCompletingOpensHome) {
    {
        auto* c = open(OnboardingStep::shortcut);
        c->window()->close();
        // Closing only schedules the deletion; instance() is expected to be null once it has been
        // carried out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(OnboardingWindowController::instance(), nullptr);
        EXPECT_EQ(count("onboarding skipped", "step", "shortcut"), 1);
        // Skipping is stored just as finishing is, so the recorded version is 1 although the last
        // step was never reached.
        EXPECT_EQ(OnboardingProgress::completedVersion(), 1);
        EXPECT_EQ(count("home viewed"), 0);
    }
    // Starts the counts again, so the events of the skipped run do not mix with those of the
    // completed one.
    events.clear();
    AppDelegate delegate;
    // The home window belongs to the delegate, so one has to be in place before onboarding is
    // completed.
    appDelegate = &delegate;
    auto* c = open(OnboardingStep::tryIt);
    EXPECT_EQ(count("onboarding started"), 1);
    c->primaryTapped();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(count("onboarding completed"), 1);
    // Completing closes the window as well, and that close must not be recorded as a skip.
    EXPECT_EQ(count("onboarding skipped"), 0);
    EXPECT_EQ(count("home viewed", "source", "onboarding"), 1);
    ASSERT_NE(delegate.homeWindow(), nullptr);
    EXPECT_TRUE(delegate.homeWindow()->isWindowVisible());
    // The delegate is local to this test, so its window is closed and the global pointer cleared
    // before it goes out of scope.
    delegate.homeWindow()->window()->close();
    appDelegate = nullptr;
}

TEST_F(OnboardingWindowTest, OpenRouterKeySaveSuccessAndFailure) {
    FakeSecretStore secrets;
    auto* c = open(OnboardingStep::aiProvider);
    ASSERT_NE(c->openRouterField(), nullptr);
    // A key of spaces alone counts as no key, so nothing may be switched on.
    c->openRouterField()->setText("   ");
    c->saveOpenRouterKeyTapped();
    EXPECT_FALSE(store.contains("provider_openrouter_enabled"));

    // The keyring is reached off the UI thread: wait until the answer is back.
    const auto settleUntil = [](const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // One refusal: the first tap fails and raises the alert, the second finds the keyring working
    // again.
    secrets.failNextSaves = 1;
    c->openRouterField()->setText("sk-or-v1-abc");
    c->saveOpenRouterKeyTapped();
    settleUntil([&] { return !alerts.isEmpty(); });
    EXPECT_EQ(alerts, QStringList{"Couldn't Save the Key"});
    EXPECT_FALSE(store.contains("provider_openrouter_enabled"));
    EXPECT_FALSE(store.contains("active_ai_provider"));
    EXPECT_EQ(c->openRouterField()->text(), "sk-or-v1-abc"); // nothing lost
    EXPECT_EQ(count("onboarding provider configured"), 0);

    // The text is not entered again, so this also shows that the key left in the field can still
    // be saved.
    c->saveOpenRouterKeyTapped();
    // The active provider appearing in the store marks the end of the save, so the key and the
    // event are read after it.
    settleUntil([&] { return store.contains("active_ai_provider"); });
    EXPECT_EQ(keychainReadString("openrouter_key"), std::optional<QString>("sk-or-v1-abc"));
    EXPECT_EQ(store.stringValue("active_ai_provider"), std::optional<QString>("openrouter"));
    EXPECT_EQ(count("onboarding provider configured", "provider", "openrouter"), 1);
    // After the refresh the OpenRouter row shows "Default" and the key field is gone.
    EXPECT_EQ(c->openRouterField(), nullptr);
    EXPECT_NE(find<QWidget>(c, "status:Default"), nullptr);
}

// "Set Up…" on the ChatGPT row opens the ChatGPT setup sheet over the onboarding window; Escape
// closes it and the sheet goes with it.
TEST_F(OnboardingWindowTest, ChatGPTSetUpOpensTheSetupSheetOverTheWindow) {
    auto* c = open(OnboardingStep::aiProvider);
    auto* setUp = find<QPushButton>(c, QString::fromUtf8("Set Up…"));
    ASSERT_NE(setUp, nullptr);
    // QTest delivers the click within the call, so the sheet can be looked up at once without
    // waiting.
    QTest::mouseClick(setUp, Qt::LeftButton);
    auto* sheet = c->window()->findChild<QDialog*>(QStringLiteral("ChatGPTSetupSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Set up ChatGPT"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    // Escape hides the sheet at once, but it remains a child of the window until its deferred
    // deletion is delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c->window()->findChild<QDialog*>(QStringLiteral("ChatGPTSetupSheet")), nullptr);
}

// Closing the sheet with ChatGPT connected is the user's choice of it: switched on and the default
// without pressing "Use", recorded once; closed without connecting, nothing changes.
TEST_F(OnboardingWindowTest, ClosingTheChatGPTSheetConnectedMakesChatGPTTheDefault) {
    // The pass without a connection comes first, because the connected pass leaves settings in the
    // store that would spoil its checks. The window stays open between the two.
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected);
        auto* c = open(OnboardingStep::aiProvider);
        QTest::mouseClick(find<QPushButton>(c, QString::fromUtf8("Set Up…")), Qt::LeftButton);
        auto* sheet = c->window()->findChild<QDialog*>(QStringLiteral("ChatGPTSetupSheet"));
        ASSERT_NE(sheet, nullptr);
        // What the account service writes once the runtime reports the account signed in.
        store.setValue(QStringLiteral("chatgpt_connected"), connected);
        QPushButton* close = nullptr;
        // The closing button may read "Close" or "Done", so either title is accepted.
        for (auto* b : sheet->findChildren<QPushButton*>())
            if (b->text() == "Close" || b->text() == "Done")
                close = b;
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        // Removes the closed sheet, so that the next pass cannot find it under the same object
        // name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The flag serves as the expected value: without a connection there is no setting, no
        // default and no event, and with one there is each of them.
        EXPECT_EQ(store.contains("provider_chatgpt_enabled"), connected);
        EXPECT_EQ(store.stringValue("active_ai_provider").value_or(QString()), connected ? "chatgpt" : "");
        EXPECT_EQ(count("onboarding provider configured", "provider", "chatgpt"), connected ? 1 : 0);
        // The ChatGPT row now reads "Default" and offers no "Set Up…".
        EXPECT_EQ(find<QWidget>(c, "status:Default") != nullptr, connected);
        EXPECT_EQ(find<QPushButton>(c, QString::fromUtf8("Set Up…")) == nullptr, connected);
        EXPECT_EQ(c->chatGPTSheet(), nullptr);
    }
}

// The shortcut page carries the recorder of Settings: a click and a key with Ctrl change the hot key
// at once; a plain key is not taken.
TEST_F(OnboardingWindowTest, TheShortcutPageRecordsNewKeys) {
    FakeHotkeyGrabber grabber;
    // The names are declared before the page opens, since its recorders are looked up by them and
    // the shortcuts are read back by them.
    Hotkeys::declareNames();
    auto* c = open(OnboardingStep::shortcut);
    for (const QString name : {"capture", "intelligentCapture"}) {
        SCOPED_TRACE(name.toStdString());
        auto* recorder = find<ShortcutRecorderControl>(c, "shortcut:" + name);
        ASSERT_NE(recorder, nullptr);
        EXPECT_EQ(recorder->shortcutName(), name);
        // Keyboard focus exists only in the active window, and the recorder has to receive the
        // keys after the click.
        QApplication::setActiveWindow(c->window());
        QTest::mouseClick(recorder->pill(), Qt::LeftButton, {}, recorder->pill()->rect().center());
        ASSERT_TRUE(recorder->isRecording());
        // Keys go to the widget that has focus, as real ones would; with no focus widget they go
        // to the window.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : c->window();
        QTest::keyClick(target, Qt::Key_K);
        EXPECT_TRUE(recorder->isRecording()) << "a key without Ctrl, Alt or Super is not taken";
        // Ctrl+Alt+K is recorded for the first shortcut and Ctrl+Alt+J for the second, so the two
        // never compete for the same keys.
        QTest::keyClick(target, name == "capture" ? Qt::Key_K : Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_FALSE(recorder->isRecording());
        // Read back with no confirming step in between: the shortcut must be stored as soon as
        // recording ends, and the label must show that same shortcut.
        const auto stored = Hotkeys::shortcut(name);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(KeyCodeMap::displayString(*stored), recorder->shortcutLabel()->text());
        EXPECT_TRUE(recorder->shortcutLabel()->text().contains(name == "capture" ? "K" : "J"));
    }
}

// "Quit & Reopen" that could not start a new copy leaves this one running: the user can still skip.
TEST_F(OnboardingWindowTest, AFailedRelaunchLeavesSkipAndFinishWorking) {
    // Returning false stands for a launch that did not succeed.
    Workspace::setLaunchHandlerForTesting([](const QStringList&) { return false; });
    // Swallows the alert about the failed launch, which could otherwise wait for an answer that no
    // one gives.
    SystemPermissions::setAlertPresenterForTesting([](const QString&, const QString&) {});
    auto* c = open(OnboardingStep::permissions);
    c->relaunchTapped();
    // The relaunch must not leave the controller marked as finishing, because the skip below still
    // has to be recorded and close the window.
    EXPECT_FALSE(c->isFinishing());
    c->skipTapped();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(count("onboarding skipped", "step", "permissions"), 1);
    EXPECT_EQ(OnboardingProgress::completedVersion(), 1);
    EXPECT_EQ(OnboardingWindowController::instance(), nullptr);
    // Both handlers are static and would stay in force for later tests.
    SystemPermissions::setAlertPresenterForTesting({});
    Workspace::setLaunchHandlerForTesting({});
}

// Every explanation on the steps with card rows shows whole: wrapped onto a second line when it is
// long ("Requests go directly to OpenRouter."), never cut off by its row or the page.
TEST_F(OnboardingWindowTest, CardRowExplanationsShowWhole) {
    for (const OnboardingStep step :
         {OnboardingStep::permissions, OnboardingStep::shortcut, OnboardingStep::aiProvider}) {
        auto* c = open(step);
        QWidget* window = c->window();
        // Wrapping, sizes and the visible region are settled once the window is laid out and
        // shown, so measuring waits for that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents();
        const QList<SystemLabel*> details = c->contentContainer()->findChildren<SystemLabel*>(QStringLiteral("detail"));
        // With no labels found, the loop would check nothing and the test would pass.
        ASSERT_FALSE(details.isEmpty());
        for (SystemLabel* d : details) {
            SCOPED_TRACE(d->text().toStdString());
            const QRect box = d->contentsRect();
            // Measures the text wrapped to the width the label really has, in a rectangle of 10000
            // pixels high so that height sets no limit. If a line were 16 pixels high, a text
            // wrapping onto two would need 32, and a box of 16 would fail.
            const QRect needed = d->fontMetrics().boundingRect(QRect(0, 0, box.width(), 10000),
                                                               Qt::TextWordWrap | int(d->alignment()), d->text());
            EXPECT_LE(needed.height(), box.height());
            // Wrapping breaks between words, so a single word wider than the label shows up here
            // and not in the height.
            EXPECT_LE(needed.width(), box.width());
            // Nothing above it clips it: the whole label is on screen.
            EXPECT_EQ(d->visibleRegion().boundingRect(), d->rect());
        }
        // Each step is measured in a window of its own, so the size taken for one page cannot help
        // the next.
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
