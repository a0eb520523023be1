// ScreenFit on a real X server with a window manager: wherever a framed window is put as it opens, and in
// whatever order the window manager's notices reach Qt, the whole frame ends inside the screen's free area;
// once it stood there, where the user drags it is the user's.
#include "X11TestDriver.h"
#include "XAtom.h"
#include "platform/WindowList.h"
#include "ui/ScreenFit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <xcb/xcb.h>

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

xcb_connection_t* connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Where the X server has the window's client area now, after every request this program has sent.
std::optional<QRect> onServer(QWidget* window) {
    xcb_connection_t* c = connection();
    const auto id = xcb_window_t(window->winId());
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr), &std::free);
    if (!geometry)
        return std::nullopt;
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, geometry->root, 0, 0), nullptr),
        &std::free);
    if (!origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// The window manager of the test desktop, stopped while this lives: what the program asks of it meanwhile
// waits, as on a machine too busy to run it, and reaches it all at once. The manager holds the whole X
// server to itself for a moment while it frames a window; stopped then, it would stop every other client
// with it, the program and this test among them. So it is stopped only where the server still answers
// a connection of this test's own, and otherwise let go on and stopped again a moment later.
class HeldWindowManager {
public:
    HeldWindowManager() : pid_(qEnvironmentVariableIntValue("GF_WINDOW_MANAGER_PID")) {
        if (pid_ <= 0)
            return;
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        bool held = false;
        for (int attempt = 0; attempt < 100 && !held && !xcb_connection_has_error(c); ++attempt) {
            ::kill(pid_, SIGSTOP);
            // No events are handled meanwhile: handling them may wait on the server.
            QDeadlineTimer bound(30000);
            while (!stopped() && !bound.hasExpired())
                std::this_thread::yield();
            if (!stopped()) {
                ADD_FAILURE() << "the window manager did not stop within 30 s of SIGSTOP";
                break;
            }
            auto answered = std::async(
                std::launch::async, [c] { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); });
            held = answered.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
            if (!held) {
                ::kill(pid_, SIGCONT);
                answered.wait(); // the server answers again: the manager has let it go
            }
        }
        xcb_disconnect(c);
        if (!held) {
            ::kill(pid_, SIGCONT);
            pid_ = 0;
        }
    }
    ~HeldWindowManager() { release(); }
    HeldWindowManager(const HeldWindowManager&) = delete;
    HeldWindowManager& operator=(const HeldWindowManager&) = delete;
    bool held() const { return pid_ > 0; }
    void release() {
        if (pid_ > 0)
            ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

private:
    // Whether the manager has stopped (a stop signal takes effect when it next enters the kernel).
    bool stopped() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1) == "T";
    }

    int pid_;
};

// What a window manager does first when it takes on a window: it announces the frame (in device pixels)
// and tells the window where it stands (ICCCM's synthetic ConfigureNotify, in root coordinates).
void announceAndReport(QWidget* window, const QMargins& frame, const QRect& standing) {
    xcb_connection_t* c = connection();
    const auto id = xcb_window_t(window->winId());
    const uint32_t extents[4] = {uint32_t(frame.left()), uint32_t(frame.right()), uint32_t(frame.top()),
                                 uint32_t(frame.bottom())};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, xAtom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4,
                        extents);
    xcb_configure_notify_event_t notice{};
    notice.response_type = XCB_CONFIGURE_NOTIFY;
    notice.event = id;
    notice.window = id;
    notice.x = int16_t(standing.x());
    notice.y = int16_t(standing.y());
    notice.width = uint16_t(standing.width());
    notice.height = uint16_t(standing.height());
    xcb_send_event(c, 0, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&notice));
    xcb_flush(c);
}

// A window of the test's own, framed by the window manager like the one under test.
class Marker : public QWidget {
public:
    bool open() {
        setWindowTitle(QStringLiteral("Marker"));
        resize(60, 40);
        show();
        return QTest::qWaitForWindowExposed(this) &&
               waitUntil([&] { return onServer(this) == geometry() && announcedFrame(this); });
    }

    // Where the window ends, in its announced frame, once the window manager has carried out all the
    // program asked of it and the program has heard every answer. The marker is moved after those
    // requests; the manager takes requests in order, so once the marker stands where it was asked to,
    // the answers to everything before are on their way to the program, and a round trip on the
    // program's own connection brings them in. Whatever the program asks in answer is settled the same
    // way.
    std::optional<QRect> settledFrame(QWidget* window) {
        for (int round = 0; round < 20; ++round) {
            const QRect before = window->geometry();
            const QRect wanted(QPoint(600 + 40 * (++moves_ % 2), 400), size());
            setGeometry(wanted);
            if (!waitUntil([&] { return onServer(this) == wanted; }))
                return std::nullopt;
            QCoreApplication::processEvents();
            if (window->geometry() == before && onServer(window) == before)
                return framed(window);
        }
        return std::nullopt;
    }

private:
    int moves_ = 0;
};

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
// Played twice. Once with the manager held while the window opens and is put there, as on a busy
// machine: when it gets to the window it first announces the frame and tells the window where it stands
// (the place it first carried out, where the window opened), and only then carries out the place asked
// for since; that first notice is stale when the program reads it (here the test gives it, as the manager
// would, and lets the manager go on once the program has read it). Once with the manager answering as
// it comes.
TEST_P(ScreenFitPlacement, AWindowPutPartlyOffTheScreenWhileItIsFramedEndsInside) {
    const Case& c = GetParam();
    ASSERT_TRUE(WindowList::shared().hasWindowManager());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    Marker marker;
    ASSERT_TRUE(marker.open());
    const std::optional<QMargins> managersFrame = WindowList::shared().frameExtents(uint32_t(marker.winId()));
    ASSERT_TRUE(managersFrame);
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "the window manager answers late" : "the window manager answers as it comes");
        QWidget window;
        window.setWindowTitle(QStringLiteral("Placement"));
        window.resize(400, 300);
        ScreenFit::install(&window);
        HeldWindowManager manager;
        if (!busy)
            manager.release();
        else
            ASSERT_TRUE(manager.held()) << "the test desktop names no window manager";
        window.show();
        const QRect opened = window.geometry();
        window.setGeometry(QRect(area.topLeft() + c.at, window.size()));
        if (busy) {
            QCoreApplication::processEvents();
            announceAndReport(&window, *managersFrame, opened);
            ASSERT_TRUE(waitUntil([&] { return window.geometry() == opened; })) << "the notice never came";
            manager.release();
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitUntil([&] { return announcedFrame(&window).has_value(); })) << "the window was never framed";
        const std::optional<QRect> settled = marker.settledFrame(&window);
        ASSERT_TRUE(settled) << "the window manager did not carry out what was asked of it";
        EXPECT_TRUE(area.contains(*settled))
            << "the frame ends at " << settled->x() << "," << settled->y() << " " << settled->width() << "×"
            << settled->height() << " on " << area.width() << "×" << area.height();
        // Placed, the window is the user's: dragged half off the right edge, it stays there.
        const QPoint dropped(area.right() - settled->width() / 2, settled->y());
        xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(window.winId()),
                 QString::number(dropped.x()), QString::number(dropped.y())});
        const std::optional<QRect> dragged = marker.settledFrame(&window);
        ASSERT_TRUE(dragged) << "the window manager did not carry out the drag";
        EXPECT_GT(dragged->right(), area.right())
            << "the window dragged half off the screen was put back, at " << dragged->x() << "," << dragged->y();
    }
}

INSTANTIATE_TEST_SUITE_P(Places, ScreenFitPlacement,
                         ::testing::Values(Case{"BottomBelowTheScreen", QPoint(40, 1000)},
                                           Case{"TitleBarAboveTheTopEdge", QPoint(40, 0)},
                                           Case{"LeftBorderPastTheLeftEdge", QPoint(0, 60)}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
