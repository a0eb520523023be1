// Home on a real X server, opened as at launch: the window's first picture is its laid-out one.
#include "ShellFixture.h"
#include "X11TestDriver.h"
#include "app/AppDelegate.h"
#include "app/HomeView.h"
#include "app/HomeWindowController.h"
#include "ui/HomeSectionHost.h"

#include <QCoreApplication>
#include <QString>
#include <string>

namespace {
struct HomeLayout : ShellFixture {};
} // namespace

// Home's first picture is the laid-out one: a window painted before its sections were laid out showed
// them elsewhere, and a click aimed at a row as Home appeared landed on the section above once they were
// (seen on a busy machine: "Ask AI Chat" read on the screen, the click went to the drop zone).
TEST_F(HomeLayout, HomeIsShownWithItsSectionsWhereTheyStay) {
    AppDelegate delegate;
    delegate.setExitHandlerForTesting([](int) {});
    delegate.openHome(QStringLiteral("launch"));
    HomeView* view = delegate.homeWindow()->homeView();
    QWidget* window = view->window();
    // Where each section stands in the window as it is shown, and once every posted layout request has
    // been handled.
    const auto places = [&] {
        QString rects;
        for (HomeSectionHost* host :
             {view->captureHost(), view->imageHost(), view->toolsHost(), view->setupHost(), view->footerHost()}) {
            const QPoint at = host->mapTo(window, QPoint(0, 0));
            rects += QStringLiteral("%1,%2 %3×%4; ").arg(at.x()).arg(at.y()).arg(host->width()).arg(host->height());
        }
        return rects.toStdString();
    };
    const std::string shown = places();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, places()) << "Home was shown with its sections elsewhere";
}
