#include "platform/InputSynth.h"

#include <QGuiApplication>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {
std::optional<bool> g_override;

bool queryXTest() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = native ? native->connection() : nullptr;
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

void setTrustOverrideForTesting(std::optional<bool> trusted) { g_override = trusted; }
} // namespace InputSynth
