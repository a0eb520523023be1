#pragma once

#include <QString>

// The per-user folders of the program, from the XDG variables (with their standard fallbacks).
// Every folder we create is 0700.
namespace XdgPaths {
QString configDir(); // $XDG_CONFIG_HOME/Glintframe
QString dataDir();   // $XDG_DATA_HOME/Glintframe
QString cacheDir();  // $XDG_CACHE_HOME/Glintframe
QString stateDir();  // $XDG_STATE_HOME/Glintframe
// Creates the folder (and parents) when missing, with mode 0700 for what it creates. Returns success.
bool ensurePrivateDir(const QString& path);
} // namespace XdgPaths
