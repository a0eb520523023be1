/*
 * Decides whether the screen can be read: an override answers first, otherwise any sign of Wayland
 * means no. request() and refusalExplanation() both ask preflight(), so their answers agree.
 */
#include "platform/CapturePermission.h"

#include <QGuiApplication>

namespace {
std::optional<bool> g_override;

bool isWaylandSession() {
    // The prefix also matches variants such as "wayland-egl". The platform name is known only once
    // the QGuiApplication exists.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    // An X11 client running through Xwayland still cannot see other clients' windows.
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}
} // namespace

namespace CapturePermission {
bool preflight() {
    if (g_override)
        return *g_override;
    return !isWaylandSession();
}

bool request() { return preflight(); }

QString refusalExplanation() {
    if (preflight())
        return {};
    return QStringLiteral("Glintframe can capture the screen only in an X11 session. This computer runs a Wayland "
                          "session, which does not let applications read the screen directly. Choose an X11 "
                          "(\"Xorg\") session on the login screen to use Glintframe.");
}

void setOverrideForTesting(std::optional<bool> granted) { g_override = granted; }
} // namespace CapturePermission
