#pragma once

#include <QStringList>
#include <optional>

// Facts about how this process was started.
namespace LaunchInfo {
// The autostart entry starts the program with this argument.
inline constexpr const char* autostartArgument = "--autostart";
// True when the session's autostart started this process (its command line carries --autostart).
bool launchedAsLoginItem();
// Tests supply the command line; nullopt restores the process's own.
void setArgumentsForTesting(std::optional<QStringList> arguments);
} // namespace LaunchInfo
