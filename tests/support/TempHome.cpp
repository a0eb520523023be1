/*
 * Redirects the process's home and XDG folders by changing its environment, so only code that
 * looks them up during the object's lifetime is affected. The destructor puts the variables back
 * before the temporary folder, a member, is removed. The constructor sets each variable by name,
 * so a new one belongs both there and in kVariables.
 */
#include "TempHome.h"

#include "platform/TraceLog.h"

#include <QDir>

namespace {
const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
}

TempHome::TempHome() {
    for (const char* var : kVariables) {
        // Variables that were unset get no entry, which tells the destructor to unset them again.
        if (qEnvironmentVariableIsSet(var))
            saved_[var] = qgetenv(var);
    }
    const QString root = dir_.path();
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    qputenv("XDG_STATE_HOME", (root + "/state").toUtf8());
    TraceLog::setPathForTesting(stateDir() + "/gf-trace.log");
}

TempHome::~TempHome() {
    TraceLog::setPathForTesting(QString());
    for (const char* var : kVariables) {
        auto it = saved_.find(var);
        if (it != saved_.end())
            qputenv(var, it->second);
        else
            qunsetenv(var);
    }
}

QString TempHome::configDir() const { return dir_.path() + "/config/Glintframe"; }
QString TempHome::dataDir() const { return dir_.path() + "/data/Glintframe"; }
QString TempHome::cacheDir() const { return dir_.path() + "/cache/Glintframe"; }
QString TempHome::stateDir() const { return dir_.path() + "/state/Glintframe"; }
