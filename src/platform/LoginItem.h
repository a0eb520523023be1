#pragma once

#include <QString>
#include <optional>

// Launch at login through the XDG autostart folder: an entry whose command passes --autostart, so the
// program can tell such a start from one the user made.
namespace LoginItem {
QString autostartFilePath(); // $XDG_CONFIG_HOME/autostart/app.glintframe.Glintframe.desktop
// On when our entry exists and the desktop is not told to skip it (Hidden=true or
// X-GNOME-Autostart-enabled=false, as a session manager or the user may write).
bool isEnabled();
// Writes or removes the entry; answers whether the change took effect.
bool setEnabled(bool enabled);
// The Exec value (as written in the file) that starts program with --autostart; none when the path
// cannot be written into a desktop entry (a line break in it).
std::optional<QString> execValue(const QString& program);
// The whole entry for program; none as for execValue.
std::optional<QString> desktopEntry(const QString& program);
} // namespace LoginItem
