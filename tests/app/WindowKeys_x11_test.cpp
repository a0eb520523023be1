// The keys and the Window menu that every window of the program answers, pressed and clicked through
// the X server as a user does: Ctrl+W closes each kind of window, Ctrl+, and Ctrl+Q work in the windows
// without a menu bar, and the Window menu lists what is open and brings the chosen window forward.
#include "FakeSecretStore.h"
#include "ShellFixture.h"
#include "X11TestDriver.h"
#include "ai/chat/AIChatManager.h"
#include "app/AppDelegate.h"
#include "app/HomeWindowController.h"
#include "capture/engine/CaptureEngine.h"
#include "core/KeychainStore.h"
#include "core/OnboardingProgress.h"
#include "library/ScreenshotsWindowController.h"
#include "platform/WindowList.h"
#include "settings/SettingsWindowController.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <functional>

namespace {

// Returns the first visible match or null. The window type test leaves out menus, tooltips and
// dialogs, which are top-level widgets as well.
QWidget* visibleWindowTitled(const std::function<bool(const QString&)>& matches) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() == Qt::Window && matches(w->windowTitle()))
            return w;
    return nullptr;
}

// Owns the delegate whose windows are tested. Keys reach whichever window holds the keyboard, so
// tests go through openInFront or inFront before they press any.
struct WindowKeys : ShellFixture {
    AppDelegate delegate;
    int exits = 0;

    void SetUp() override {
        ShellFixture::SetUp();
        appDelegate = &delegate;
        // Counts requests to quit; a real exit would end the test program with them.
        delegate.setExitHandlerForTesting([this](int) { ++exits; });
        delegate.buildMainMenu();
    }
    void TearDown() override {
        // Windows are closed while appDelegate and the fixture's settings are still in place.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowType() == Qt::Window)
                w->close();
        // Waits until they are really gone, so that none takes the keyboard from the next test's
        // window.
        EXPECT_TRUE(waitUntil([] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowType() == Qt::Window)
                    return false;
            return true;
        }));
        appDelegate = nullptr;
        ShellFixture::TearDown();
    }

    // Each kind of window, opened the way the program opens it.
    QWidget* open(const QString& kind) {
        // The first four kinds are returned straight from their controllers. Chat and editor are
        // looked up by title once they show, so their pointer is null if the wait runs out, as it
        // is for an unknown kind; inFront turns null into a failure.
        if (kind == "Home") {
            delegate.openHome(QStringLiteral("menu"));
            return delegate.homeWindow()->window();
        }
        if (kind == "Library") {
            delegate.showLibraryWindow();
            return delegate.screenshotsWindow()->window();
        }
        if (kind == "Settings") {
            delegate.openSettings(SettingsTab::general);
            return delegate.settingsWindow()->window();
        }
        if (kind == "onboarding") {
            delegate.openOnboarding(OnboardingStep::welcome);
            return OnboardingWindowController::instance()->window();
        }
        if (kind == "chat") {
            AIChatManager::openChat(nullptr);
            QWidget* chat = nullptr;
            // The assignment inside the condition is meant: the last window found stays in chat
            // after the wait.
            waitUntil(
                [&] { return (chat = visibleWindowTitled([](const QString& t) { return t.contains("Chat"); })); });
            return chat;
        }
        if (kind == "editor") {
            QImage image(400, 300, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            CaptureEngine::shared().openImageInEditor(image);
            QWidget* editor = nullptr;
            waitUntil([&] {
                // The dash matters: Home is titled plain "Glintframe", so a shorter prefix would
                // match it too.
                return (editor = visibleWindowTitled([](const QString& t) { return t.startsWith("Glintframe —"); }));
            });
            return editor;
        }
        return nullptr;
    }

    // Open, in front and holding the keyboard, as after a click into it.
    ::testing::AssertionResult openInFront(const QString& kind, QWidget** out) {
        return inFront(open(kind), kind, out);
    }
    ::testing::AssertionResult inFront(QWidget* window, const QString& kind, QWidget** out) {
        // Null is ruled out before the wait, and the window must be on screen before it can be
        // activated.
        if (!window || !QTest::qWaitForWindowExposed(window))
            return ::testing::AssertionFailure() << kind.toStdString() << " did not open";
        window->raise();
        window->activateWindow();
        // Activation is only a request to the window manager. A key sent before it is granted
        // would go to the window that was in front.
        if (!waitUntil([&] { return QApplication::activeWindow() == window; }))
            return ::testing::AssertionFailure() << kind.toStdString() << " never took the keyboard";
        *out = window;
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST_F(WindowKeys, CtrlWClosesEveryKindOfWindow) {
    for (const QString kind : {"Home", "Library", "Settings", "onboarding", "chat", "editor"}) {
        QWidget* window = nullptr;
        // Stops the test on failure, because the key press below would otherwise close some other
        // window.
        ASSERT_TRUE(openInFront(kind, &window));
        // Onboarding's window goes with its controller once closed: watched through a guard.
        const QPointer<QWidget> closing(window);
        // The key goes to the X server and names no widget, so focus and shortcut handling are
        // tested along with the close.
        xdotool({"key", "ctrl+w"});
        // Hidden or deleted both count as closed. The guard is tested first, since it turns null
        // on deletion.
        EXPECT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); }, 30000)) << kind.toStdString();
    }
    EXPECT_FALSE(delegate.hasRegularWindowOwners()) << "every closed window counted itself out";
}

TEST_F(WindowKeys, WindowsWithoutAMenuBarStillOpenSettingsAndQuit) {
    for (const QString kind : {"onboarding", "chat", "editor"}) {
        QWidget* window = nullptr;
        ASSERT_TRUE(openInFront(kind, &window));
        // findChild searches the whole tree, so null means no menu bar at any depth.
        EXPECT_EQ(window->findChild<QMenuBar*>(), nullptr) << kind.toStdString();
        xdotool({"key", "ctrl+comma"});
        // The controller is null before Settings is first opened and exists from then on, so
        // visibility has to be checked as well.
        EXPECT_TRUE(waitUntil([&] {
            return delegate.settingsWindow() && delegate.settingsWindow()->window()->isVisible();
        })) << kind.toStdString();
        // Closed again, so that the next round's visible window proves a new key press.
        delegate.settingsWindow()->window()->close();

        // Settings had the keyboard. Without taking it back, Ctrl+Q would test the Settings window
        // instead of this one.
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; })) << kind.toStdString();
        // The counter runs on over the rounds, so each one expects exactly one more than before.
        const int before = exits;
        xdotool({"key", "ctrl+q"});
        EXPECT_TRUE(waitUntil([&] { return exits == before + 1; }, 30000)) << kind.toStdString();
        window->close();
    }
}

TEST_F(WindowKeys, TheWindowMenuListsTheOpenWindowsAndBringsTheChosenOneForward) {
    QWidget *home = nullptr, *library = nullptr, *settings = nullptr;
    // Home is opened last and so is in front, which makes it the entry that must be checked.
    ASSERT_TRUE(openInFront("Library", &library));
    ASSERT_TRUE(openInFront("Settings", &settings));
    ASSERT_TRUE(openInFront("Home", &home));

    // Home's own Window menu, opened with the pointer.
    auto* bar = static_cast<QMainWindow*>(home)->menuBar();
    QAction* windowItem = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == "Window")
            windowItem = a;
    ASSERT_NE(windowItem, nullptr);
    // The item's rectangle is relative to the bar, while xdotool moves the pointer in screen
    // coordinates.
    const QPoint title = bar->mapToGlobal(bar->actionGeometry(windowItem).center());
    xdotool({"mousemove", QString::number(title.x()), QString::number(title.y()), "click", "1"});
    QMenu* menu = nullptr;
    // The popup appears some time after the click; the wait also stores it in menu.
    ASSERT_TRUE(waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));

    // Below the menu's own items: one entry per open window, the one in front checked.
    QList<QAction*> listed;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            listed.clear(); // the windows are the last group
        else
            listed << a;
    }
    QStringList titles;
    for (QAction* a : listed)
        titles << a->text() + (a->isChecked() ? " ✓" : "");
    // The entries follow the titles, not the order of opening, which was Library, Settings, Home.
    // The Settings window appears under its tab's name, "General".
    EXPECT_EQ(titles, (QStringList{"General", "Glintframe ✓", "Library"}));

    // The size is checked before indexing, so a changed list fails the assertion below and doesn't
    // read past the end.
    QAction* libraryEntry = listed.size() == 3 ? listed[2] : nullptr;
    ASSERT_NE(libraryEntry, nullptr);
    const QPoint entry = menu->mapToGlobal(menu->actionGeometry(libraryEntry).center());
    xdotool({"mousemove", QString::number(entry.x()), QString::number(entry.y()), "click", "1"});
    // Active means having the keyboard, which a window can have while others still cover it; the
    // stacking is therefore checked separately.
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == library; }));
    // In front of the other ordinary windows on the screen, not only holding the keys.
    EXPECT_TRUE(waitUntil([&] {
        // A failed query counts as an empty list, so the wait simply tries again.
        const QList<WindowListEntry> windows =
            WindowList::shared().onScreenWindows().value_or(QList<WindowListEntry>());
        // The list runs from front to back, so the first window at normal level decides. Panels
        // and other levels above it are passed over.
        for (const WindowListEntry& w : windows)
            if (w.level == WindowLevel::normal)
                return w.windowId == uint32_t(library->winId());
        return false;
    })) << "the chosen window is the front-most one";
}

TEST_F(WindowKeys, WindowsWithoutAMenuBarOpenHomeAndMinimise) {
    for (const QString kind : {"onboarding", "chat", "editor"}) {
        QWidget* window = nullptr;
        ASSERT_TRUE(openInFront(kind, &window));
        xdotool({"key", "ctrl+0"});
        EXPECT_TRUE(waitUntil([&] { return delegate.homeWindow() && delegate.homeWindow()->window()->isVisible(); }))
            << kind.toStdString();
        // A failed EXPECT doesn't stop the test, so the controller may still be null here.
        if (delegate.homeWindow())
            delegate.homeWindow()->window()->close();

        // Home had the keyboard; without this step Ctrl+M would minimise the wrong window.
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; })) << kind.toStdString();
        xdotool({"key", "ctrl+m"});
        EXPECT_TRUE(waitUntil([&] { return window->isMinimized(); })) << kind.toStdString();
        window->showNormal();
        window->close();
    }
}

// Return and the keypad's Enter press the onboarding window's primary button on each kind of page;
// a text field with the keyboard keeps its own Return (the key field saves the key with it).
TEST_F(WindowKeys, ReturnPressesTheOnboardingPrimaryButton) {
    // In place before the rows run, since the last one saves a key and reads it back.
    FakeSecretStore secrets;
    // One key press on one page. When after equals step, the press must leave the page where it
    // is.
    struct Row {
        const char* name;
        OnboardingStep step;
        bool firstCapture;
        QString typedKey; // typed into the key field first, which then holds the keyboard
        const char* key;
        std::optional<OnboardingStep> after; // none: onboarding finished and its window closed
    };
    // The first two rows move one page on, with Return and with the keypad's Enter. "Finish" has
    // no following page and closes the window. In the last row Return belongs to the text field,
    // so the page stays at aiProvider.
    const Row rows[] = {
        {"Get Started", OnboardingStep::welcome, false, {}, "Return", OnboardingStep::permissions},
        {"Continue with Enter", OnboardingStep::shortcut, false, {}, "KP_Enter", OnboardingStep::aiProvider},
        {"Finish", OnboardingStep::tryIt, true, {}, "Return", std::nullopt},
        {"key field", OnboardingStep::aiProvider, false, "sk-or-v1-abc", "Return", OnboardingStep::aiProvider},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Recorded before the window opens, so the last page starts out with the first capture
        // done.
        if (row.firstCapture)
            OnboardingProgress::recordMilestone(OnboardingMilestone::firstCapture);
        delegate.openOnboarding(row.step);
        OnboardingWindowController* onboarding = OnboardingWindowController::instance();
        QWidget* window = nullptr;
        // The controller may be missing; null is passed on so that inFront reports it as a
        // failure.
        ASSERT_TRUE(inFront(onboarding ? onboarding->window() : nullptr, "onboarding", &window));
        ASSERT_EQ(onboarding->step(), row.step);
        if (!row.typedKey.isEmpty()) {
            QLineEdit* field = onboarding->openRouterField();
            ASSERT_NE(field, nullptr);
            const QPoint at = field->mapToGlobal(field->rect().center());
            xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
            // Typing goes to whatever has the focus, so the click must have taken effect first.
            ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
            xdotool({"type", row.typedKey});
            // The characters arrive one by one through the X server. Pressing Return before the
            // last of them would save only part of the key.
            ASSERT_TRUE(waitUntil([&] { return field->text() == row.typedKey; }));
        }
        // Finishing deletes the window, and the guard makes that visible as null.
        const QPointer<QWidget> shown(window);
        xdotool({"key", row.key});
        if (!row.after) {
            EXPECT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); }));
            // The controller goes as well, a little later than its window. The checks after the
            // continue would use it, so they are skipped.
            ASSERT_TRUE(waitUntil([&] { return !OnboardingWindowController::instance(); }));
            continue;
        }
        if (!row.typedKey.isEmpty()) {
            // The field's own Return saved the key; the page stays.
            EXPECT_TRUE(waitUntil([&] { return store.contains("active_ai_provider"); }));
            // Read once without waiting: the provider setting awaited above marks the save as
            // done.
            EXPECT_EQ(keychainReadString("openrouter_key"), std::optional<QString>(row.typedKey));
        } else {
            EXPECT_TRUE(waitUntil([&] { return OnboardingWindowController::instance()->step() == *row.after; }));
        }
        // For the key field this is the real check: the step was already aiProvider, so a Return
        // that also pressed the primary button would show here.
        EXPECT_EQ(OnboardingWindowController::instance()->step(), *row.after);
        window->close();
        // The next row needs a new controller that opens at its own step, so the old one has to be
        // gone first.
        ASSERT_TRUE(waitUntil([&] { return !OnboardingWindowController::instance(); }));
    }
}
