// ScreenFit on a real X server with a window manager: wherever a framed window is put afterwards, and in
// whatever order the window manager's notices reach Qt, the whole frame ends inside the screen's free area.
#include "X11TestDriver.h"
#include "platform/WindowList.h"
#include "ui/ScreenFit.h"

#include <QApplication>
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

// A window put where its title bar or a border is off the screen after it was framed and fitted: Qt hears
// only a move, with the frame it already knew, and the window is brought back inside all the same.
TEST_P(ScreenFitPlacement, AFramedWindowPutPartlyOffTheScreenComesBackInside) {
    const Case& c = GetParam();
    ASSERT_TRUE(WindowList::shared().hasWindowManager());
    QWidget window;
    window.setWindowTitle(QStringLiteral("Placement"));
    window.resize(400, 300);
    ScreenFit::install(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return announcedFrame(&window).has_value(); })) << "the window was never framed";
    const QRect area = window.screen()->availableGeometry();
    ASSERT_TRUE(waitUntil([&] { return area.contains(framed(&window)); })) << "the first fit left the window outside";
    const std::optional<QMargins> frame = announcedFrame(&window);
    ASSERT_TRUE(frame && frame->top() > 0);

    // A first move inside: the window has been fitted with the frame Qt knows by now.
    const QPoint inside = area.topLeft() + QPoint(100, 100);
    window.setGeometry(QRect(inside, window.size()));
    ASSERT_TRUE(waitUntil([&] { return window.geometry().topLeft() == inside && area.contains(framed(&window)); }));

    const QPoint client = area.topLeft() + c.at;
    window.setGeometry(QRect(client, window.size()));
    EXPECT_TRUE(waitUntil([&] { return area.contains(framed(&window)); }))
        << "the frame stays at " << framed(&window).x() << "," << framed(&window).y() << " " << framed(&window).width()
        << "×" << framed(&window).height() << " on " << area.width() << "×" << area.height();
}

INSTANTIATE_TEST_SUITE_P(Places, ScreenFitPlacement,
                         ::testing::Values(Case{"TitleBarAboveTheTopEdge", QPoint(40, 0)},
                                           Case{"LeftBorderPastTheLeftEdge", QPoint(0, 60)},
                                           Case{"BottomBelowTheScreen", QPoint(40, 1000)}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
