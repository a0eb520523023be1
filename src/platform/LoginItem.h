#pragma once

#include <QString>

// Launch at login through the XDG autostart folder: an entry whose command passes --autostart, so the
// program can tell such a start from one the user made.
namespace LoginItem {
QString autostartFilePath(); // $XDG_CONFIG_HOME/autostart/app.glintframe.Glintframe.desktop
bool isEnabled();
// Writes or removes the entry; answers whether the change took effect.
bool setEnabled(bool enabled);
} // namespace LoginItem
