#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

// What the capture run needs of the application shell: whether the screen may be captured (telling
// the user why not) and the analytics of a capture start. Kept in one place so the engine has a
// single point of contact with those services.
namespace ScreenCaptureAccess {

// True when capturing is allowed; otherwise an alert has explained the refusal.
bool ensureGranted();

// Records one analytics event of the capture flow.
void track(const QString& event, const QVariantMap& properties);

// Tests observe the events (nullptr restores the analytics client).
void setTrackSinkForTesting(std::function<void(const QString&, const QVariantMap&)> sink);

} // namespace ScreenCaptureAccess
