#include "app/SystemPermissions.h"

#include "platform/SingleInstance.h"
#include "platform/TraceLog.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QTimer>

namespace SystemPermissions {
void relaunch() {
    // The new instance must not find this one still listening and hand its launch back to us.
    SingleInstance::releaseForRelaunch();
    const bool started = Workspace::launchNewInstance({QStringLiteral("--relaunch")});
    debugTrace(QStringLiteral("[Glintframe] relaunch started=%1").arg(started ? 1 : 0));
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}
} // namespace SystemPermissions
