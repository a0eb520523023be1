/*
 * Looks for the autostart argument in the process's own command line, or in a substituted one,
 * even an empty one, while that is set.
 */
#include "platform/LaunchInfo.h"

#include <QCoreApplication>

namespace {
std::optional<QStringList> g_arguments;
}

namespace LaunchInfo {
bool launchedAsLoginItem() {
    const QStringList args = g_arguments ? *g_arguments : QCoreApplication::arguments();
    // The first entry is the program itself.
    return args.mid(1).contains(QString::fromLatin1(autostartArgument));
}

void setArgumentsForTesting(std::optional<QStringList> arguments) { g_arguments = std::move(arguments); }
} // namespace LaunchInfo
