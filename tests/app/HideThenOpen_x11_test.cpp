// Hide (Ctrl+H) minimises every window of the program; on a desktop without a task bar the tray's
// "Open Glintframe" is then the only way back, so opening a window brings it back from minimised.
#include "ShellFixture.h"
#include "X11TestDriver.h"
#include "app/AppDelegate.h"
#include "app/HomeWindowController.h"
#include "app/StatusItemController.h"
#include "library/ScreenshotsWindowController.h"

#include <QMainWindow>
#include <QMenu>

namespace {
struct HideThenOpen : ShellFixture {
    QAction* trayItem(StatusItemController& tray, const QString& title) {
        for (QAction* action : tray.menu()->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }
};

bool isShownNormally(QWidget* window) {
    return window->isVisible() && !window->isMinimized() && window->windowHandle() &&
           window->windowHandle()->isExposed();
}
} // namespace

TEST_F(HideThenOpen, TheTraysOpenItemBringsHomeBackAfterHide) {
    AppDelegate delegate;
    delegate.setExitHandlerForTesting([](int) {});
    StatusItemController tray(&delegate);
    QAction* open = trayItem(tray, QStringLiteral("Open Glintframe"));
    ASSERT_TRUE(open);

    delegate.openHome(QStringLiteral("menu"));
    QMainWindow* home = delegate.homeWindow()->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(home));
    // The library too: Hide takes every window down, and each comes back when it is opened.
    delegate.showLibraryWindow();
    QWidget* library = delegate.screenshotsWindow()->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(library));

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+h")});
    ASSERT_TRUE(waitUntil([&] { return home->isMinimized() && library->isMinimized(); }, 30000))
        << "Ctrl+H did not hide the windows";

    open->trigger();
    EXPECT_TRUE(waitUntil([&] { return isShownNormally(home); }, 30000)) << "Home stayed minimised";
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == home; }, 30000));

    delegate.showLibraryWindow();
    EXPECT_TRUE(waitUntil([&] { return isShownNormally(library); }, 30000)) << "the Library stayed minimised";
    home->close();
    library->close();
}
