/*
 * Installs the main menu on a plain window and checks its rows, what its items trigger and how it
 * treats open windows. The fixture publishes its own delegate through the global appDelegate and
 * catches URLs in a list, so triggering an item leaves a signal, a recorded event, an opened URL
 * or a changed window state to look at. Items are found by their visible titles, so a changed
 * title has to be changed here too.
 */
#include "ShellFixture.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "core/OnboardingProgress.h"
#include "core/WebLinks.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QtTest/QTest>

namespace {
// The menu bar of a window, read as the user sees it: one row per item, "---" for a separator.
struct MainMenuTest : ShellFixture {
    // Declared before the window, so it is destroyed after the window and the menu bar inside it.
    AppDelegate delegate;
    QMainWindow window;
    QList<QUrl> opened;

    void SetUp() override {
        ShellFixture::SetUp();
        appDelegate = &delegate;
        // Collects the address and reports it as opened, so no browser starts.
        Workspace::setOpenUrlHandlerForTesting([this](const QUrl& url) {
            opened << url;
            return true;
        });
        MainMenu::install(delegate, &window);
    }
    void TearDown() override {
        // The global points at a member of this fixture, so it is cleared before the fixture is
        // destroyed.
        appDelegate = nullptr;
        ShellFixture::TearDown();
    }
    // Compares the exact title and gives null when no top-level menu bears it.
    QMenu* menu(const QString& title) {
        for (QAction* top : window.menuBar()->actions())
            if (top->text() == title)
                return top->menu();
        return nullptr;
    }
    QAction* item(const QString& menuTitle, const QString& title) {
        QMenu* m = menu(menuTitle);
        // A missing menu gives an empty list here, so the lookup ends in null just as it does for
        // a missing item.
        for (QAction* a : m ? m->actions() : QList<QAction*>{})
            if (a->text() == title)
                return a;
        return nullptr;
    }
};

QStringList rows(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            out << "---";
        else
            out << a->text() + " | " + a->shortcut().toString(QKeySequence::PortableText);
    }
    return out;
}
} // namespace

// Compares whole lists, so an added, missing or moved row fails as well as a wrong title or
// shortcut.
TEST_F(MainMenuTest, ItemsTitlesAndShortcutsWithCtrlForCommand) {
    QStringList titles;
    for (QAction* top : window.menuBar()->actions())
        titles << top->text();
    EXPECT_EQ(titles, (QStringList{"Glintframe", "Edit", "Window", "Help"}));

    // "Hide Others" and "Show All" have no meaning on a Linux desktop and are left out.
    EXPECT_EQ(rows(menu("Glintframe")), (QStringList{"About Glintframe | ", "---", "Settings… | Ctrl+,", "---",
                                                     "Hide Glintframe | Ctrl+H", "---", "Quit Glintframe | Ctrl+Q"}));
    EXPECT_EQ(rows(menu("Edit")), (QStringList{"Undo | Ctrl+Z", "Redo | Ctrl+Shift+Z", "---", "Cut | Ctrl+X",
                                               "Copy | Ctrl+C", "Paste | Ctrl+V", "Select All | Ctrl+A"}));
    EXPECT_EQ(rows(menu("Window")),
              (QStringList{"Close | Ctrl+W", "Minimize | Ctrl+M", "---", "Glintframe | Ctrl+0", "Library | "}));
    EXPECT_EQ(rows(menu("Help")), (QStringList{"Home Page | ", "Contact Support | ", "Report Issue… | ",
                                               "Suggest Feature… | ", "---", "Show Setup Guide | "}));
}

TEST_F(MainMenuTest, ItemsReachTheDelegate) {
    QSignalSpy home(&delegate, &AppDelegate::homeRequested);
    QSignalSpy onboarding(&delegate, &AppDelegate::onboardingRequested);

    // The signal carries its source as the first argument, "menu" here, which is also the source
    // in the "home viewed" event below.
    item("Window", "Glintframe")->trigger();
    ASSERT_EQ(home.count(), 1);
    EXPECT_EQ(home.at(0).at(0).toString(), "menu");

    item("Glintframe", "Settings…")->trigger();
    item("Window", "Library")->trigger();
    item("Help", "Show Setup Guide")->trigger();
    ASSERT_EQ(onboarding.count(), 1);
    EXPECT_EQ(onboarding.at(0).at(0).toInt(), OnboardingSteps::rawValue(OnboardingStep::welcome));

    // These follow the order in which the items were triggered above, since the events are
    // compared by position.
    QList<QPair<QString, QVariantMap>> expected{
        {"home viewed", {{"source", "menu"}}},
        {"settings opened", {{"tab", "general"}}},
        {"history opened", {{"source", "menu"}}},
    };
    // The Settings and onboarding windows record their own views; only the shell's events are read here.
    events.removeIf(
        [](const auto& e) { return e.first == "settings tab viewed" || e.first.startsWith("onboarding "); });
    // An assertion rather than an expectation, because the loop indexes events by the size of the
    // expected list.
    ASSERT_EQ(events.size(), expected.size()) << eventNames().join(", ").toStdString();
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].first, expected[i].first);
        // Only the listed properties are compared; an event may carry more without failing.
        for (auto it = expected[i].second.begin(); it != expected[i].second.end(); ++it)
            EXPECT_EQ(events[i].second.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST_F(MainMenuTest, HelpItemsOpenTheWebSite) {
    for (const char* title : {"Home Page", "Contact Support", "Report Issue…", "Suggest Feature…"})
        item("Help", QString::fromUtf8(title))->trigger();
    // Suggesting a feature goes to the same page as reporting an issue.
    EXPECT_EQ(opened, (QList<QUrl>{WebLinks::home(), WebLinks::contact(), WebLinks::report(), WebLinks::report()}));
}

TEST_F(MainMenuTest, CloseActsOnTheWindow) {
    // The window has to be on screen first, or the check for invisibility would pass without Close
    // doing anything.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    item("Window", "Close")->trigger();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainMenuTest, HideMinimisesTheProgramsWindowsAndLeavesPopupsAlone) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Without a parent the popup is a top-level widget like the window, so its window type has to
    // set it apart when the program's windows are minimised.
    QWidget popup(nullptr, Qt::Popup);
    popup.resize(40, 40);
    popup.show();
    item("Glintframe", "Hide Glintframe")->trigger();
    EXPECT_TRUE(window.isMinimized());
    EXPECT_FALSE(popup.isMinimized());
    popup.close();
}

// The Window menu lists the open windows; only the one in front carries a check mark, and the others
// carry no empty box.
TEST_F(MainMenuTest, OnlyTheWindowInFrontIsMarkedInTheWindowMenu) {
    window.setWindowTitle(QStringLiteral("Alpha"));
    QWidget other;
    other.setWindowTitle(QStringLiteral("Beta"));
    other.show();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Two windows are open, so the one expected in front is activated explicitly and waited for
    // before the menu is read.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QMenu* windows = menu("Window");
    // popup() emits aboutToShow, as opening the menu by hand does, so a list refreshed at that
    // moment is current when it is read.
    windows->popup(QPoint(0, 0));
    QStringList marks;
    // The suffix tells three states apart: " [x]" is checked, " [ ]" is checkable but not checked,
    // and none means not checkable. "Beta [ ]" would therefore fail, although Beta is not marked.
    for (QAction* a : windows->actions())
        if (a->text() == QStringLiteral("Alpha") || a->text() == QStringLiteral("Beta"))
            marks << a->text() + (a->isCheckable() ? (a->isChecked() ? " [x]" : " [ ]") : "");
    windows->hide();
    EXPECT_EQ(marks, (QStringList{"Alpha [x]", "Beta"}));
}
