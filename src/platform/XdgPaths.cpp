#include "platform/XdgPaths.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

namespace {
QString base(const char* variable, const char* fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}
// Clean, so that a value such as "/home/u/.local/share/" gives the same paths as one without the slash.
QString app(const QString& root) {
    return QDir::cleanPath(root + QStringLiteral("/Glintframe"));
}
} // namespace

namespace XdgPaths {
QString configDir() {
    return app(base("XDG_CONFIG_HOME", ".config"));
}
QString dataDir() {
    return app(base("XDG_DATA_HOME", ".local/share"));
}
QString cacheDir() {
    return app(base("XDG_CACHE_HOME", ".cache"));
}
QString stateDir() {
    return app(base("XDG_STATE_HOME", ".local/state"));
}

bool ensurePrivateDir(const QString& path) {
    QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !QFileInfo(parent).isDir() && !ensurePrivateDir(parent))
        return false;
    if (::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), 0700) != 0)
        return QFileInfo(path).isDir();
    return true;
}
} // namespace XdgPaths
