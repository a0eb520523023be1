// ScreenFit on a real X server with a window manager: wherever a framed window is put afterwards, and in
// whatever order the window manager's notices reach Qt, the whole frame ends inside the screen's free area.
#include "X11TestDriver.h"
#include "platform/WindowList.h"
#include "ui/ScreenFit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The frame the window manager announces, in points.
std::optional<QMargins> announcedFrame(QWidget* window) {
    const std::optional<QMargins> pixels = WindowList::shared().frameExtents(uint32_t(window->winId()));
    if (!pixels)
        return std::nullopt;
    const qreal ratio = window->devicePixelRatioF();
    const auto points = [&](int v) { return int(std::ceil(v / ratio)); };
    return QMargins(points(pixels->left()), points(pixels->top()), points(pixels->right()), points(pixels->bottom()));
}

QRect framed(QWidget* window) {
    const std::optional<QMargins> frame = announcedFrame(window);
    return frame ? window->geometry().marginsAdded(*frame) : window->frameGeometry();
}

struct Case {
    const char* name;
    // Where the program (or a place Qt took from the window manager half-way through its framing) puts
    // the client area of the framed window, relative to the screen's free area.
    QPoint at;
};

class ScreenFitPlacement : public ::testing::TestWithParam<Case> {};

} // namespace

// A window put where its title bar or a border is off the screen while the window manager frames it (a
// place the program gives as it opens, or one Qt took from the manager half-way through its framing):
// whatever order the manager's notices come in, the window ends inside the free area in its frame.
TEST_P(ScreenFitPlacement, AWindowPutPartlyOffTheScreenWhileItIsFramedEndsInside) {
    const Case& c = GetParam();
    ASSERT_TRUE(WindowList::shared().hasWindowManager());
    QWidget window;
    window.setWindowTitle(QStringLiteral("Placement"));
    window.resize(400, 300);
    ScreenFit::install(&window);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    window.show();
    window.setGeometry(QRect(area.topLeft() + c.at, window.size()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return announcedFrame(&window).has_value(); })) << "the window was never framed";
    const std::optional<QMargins> frame = announcedFrame(&window);
    ASSERT_TRUE(frame && frame->top() > 0);
    EXPECT_TRUE(waitUntil([&] { return area.contains(framed(&window)); }))
        << "the frame stays at " << framed(&window).x() << "," << framed(&window).y() << " " << framed(&window).width()
        << "×" << framed(&window).height() << " on " << area.width() << "×" << area.height();
}

INSTANTIATE_TEST_SUITE_P(Places, ScreenFitPlacement,
                         ::testing::Values(Case{"TitleBarAboveTheTopEdge", QPoint(40, 0)},
                                           Case{"LeftBorderPastTheLeftEdge", QPoint(0, 60)},
                                           Case{"BottomBelowTheScreen", QPoint(40, 1000)}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
