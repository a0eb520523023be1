#include "platform/LoginItem.h"

#include "platform/LaunchInfo.h"
#include "platform/TraceLog.h"
#include "platform/XdgPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace LoginItem {
QString autostartFilePath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/autostart/app.glintframe.Glintframe.desktop");
}

bool isEnabled() {
    return QFile::exists(autostartFilePath());
}

bool setEnabled(bool enabled) {
    const QString path = autostartFilePath();
    if (!enabled)
        return !QFile::exists(path) || QFile::remove(path);
    // A folder we create is private; an existing autostart folder belongs to the desktop and is left as it is.
    if (!XdgPaths::ensurePrivateDir(QFileInfo(path).absolutePath()))
        return false;
    // The desktop entry's Exec field quotes arguments with double quotes and escapes \ " ` $.
    QString program = QCoreApplication::applicationFilePath();
    for (const char* special : {"\\", "\"", "`", "$"})
        program.replace(QLatin1String(special), QLatin1String("\\") + QLatin1String(special));
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Glintframe\n"
                                         "Exec=\"%1\" %2\nIcon=app.glintframe.Glintframe\n"
                                         "X-GNOME-Autostart-enabled=true\nNoDisplay=false\n")
                              .arg(program, QString::fromLatin1(LaunchInfo::autostartArgument));
    QSaveFile file(path);
    const bool opened =
        file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!opened || file.write(entry.toUtf8()) < 0 || !file.commit()) {
        debugTrace(QStringLiteral("[Glintframe] login item: could not write the autostart entry"));
        return false;
    }
    return true;
}
} // namespace LoginItem
