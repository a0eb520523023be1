#include "platform/InputSynth.h"

#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {
std::optional<bool> g_override;

xcb_connection_t* qtConnection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : XCB_NONE;
}

bool queryXTest() {
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection, &xcb_test_id);
    return ext && ext->present;
}
} // namespace

namespace InputSynth {
bool isTrusted() {
    if (g_override)
        return *g_override;
    static const bool present = queryXTest();
    return present;
}

void setTrustOverrideForTesting(std::optional<bool> trusted) {
    g_override = trusted;
}

std::optional<QPoint> pointerPosition() {
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return std::nullopt;
    const xcb_window_t root = rootWindow(connection);
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    if (!reply)
        return std::nullopt;
    const QPoint position(reply->root_x, reply->root_y);
    free(reply);
    return position;
}

bool warpPointer(const QPoint& rootPixel) {
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return false;
    xcb_warp_pointer(connection, XCB_NONE, rootWindow(connection), 0, 0, 0, 0, int16_t(rootPixel.x()),
                     int16_t(rootPixel.y()));
    xcb_flush(connection);
    return true;
}

bool postWheelClicks(int clicks, bool towardsEnd) {
    xcb_connection_t* connection = qtConnection();
    if (!connection || !queryXTest())
        return false;
    const uint8_t button = towardsEnd ? 5 : 4;
    const xcb_window_t root = rootWindow(connection);
    for (int i = 0; i < clicks; ++i) {
        xcb_test_fake_input(connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root, 0, 0, 0);
    }
    xcb_flush(connection);
    return true;
}
} // namespace InputSynth
