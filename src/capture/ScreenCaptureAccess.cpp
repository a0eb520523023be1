/*
 * Judges from the session's environment variables whether the screen can be read, and hands
 * tracked events to one process-wide callback, dropping them while none is set.
 */
#include "capture/ScreenCaptureAccess.h"

namespace ScreenCaptureAccess {

namespace {
// Built on first use, so calls made during start-up find it ready.
std::function<void(const QString&, const QVariantMap&)>& sink() {
    static std::function<void(const QString&, const QVariantMap&)> s;
    return s;
}
} // namespace

bool ensureGranted() {
    // An X11 session lets every client read the screen.
    return !qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland");
}

void track(const QString& event, const QVariantMap& properties) {
    if (sink())
        sink()(event, properties);
}

void setTrackSinkForTesting(std::function<void(const QString&, const QVariantMap&)> s) { sink() = std::move(s); }

} // namespace ScreenCaptureAccess
