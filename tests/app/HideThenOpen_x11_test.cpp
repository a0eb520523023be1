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
#include <QSystemTrayIcon>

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

// Ctrl+H and a moment later a click on the tray's icon: the click comes in while the program still
// believes the window it hid has the keyboard, and the desktop's word that it has not, which closes every
// open menu, comes after it. The menu is open once all is taken in, and "Open Glintframe" in it brings
// Home back.
TEST_F(HideThenOpen, TheTrayMenuOpenedRightAfterHideStaysOpen) {
    AppDelegate delegate;
    delegate.setExitHandlerForTesting([](int) {});
    StatusItemController tray(&delegate);
    QAction* open = trayItem(tray, QStringLiteral("Open Glintframe"));
    ASSERT_TRUE(open);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(waitUntil([&] { return screen.contains(tray.item()->geometry()); }))
        << "the tray never showed the icon";

    delegate.openHome(QStringLiteral("menu"));
    QMainWindow* home = delegate.homeWindow()->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(home));

    bool clicked = false;
    QObject::connect(tray.item(), &QSystemTrayIcon::activated, &tray, [&] { clicked = true; });
    const QPoint icon = tray.item()->geometry().center();
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+h"), QStringLiteral("sleep"), QStringLiteral("0.1"),
             QStringLiteral("mousemove"), QString::number(icon.x()), QString::number(icon.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return clicked; })) << "the click never reached the icon";
    EXPECT_TRUE(home->isMinimized()) << "Ctrl+H did not hide Home";

    // All taken in: the program no longer believes the hidden window has the keyboard.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() != home->windowHandle(); }));
    ASSERT_TRUE(waitUntil([&] { return tray.menu()->isVisible(); }, 5000)) << "the menu is not open";
    const QPoint item = tray.menu()->mapToGlobal(tray.menu()->actionGeometry(open).center());
    xdotool({QStringLiteral("mousemove"), QString::number(item.x()), QString::number(item.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return isShownNormally(home); }, 30000)) << "Home stayed hidden";
    home->close();
}
