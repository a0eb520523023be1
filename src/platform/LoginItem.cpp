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
    QFile file(autostartFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the main group counts; a later group may carry its own keys of the same names.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return false;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return false;
    }
    return true;
}

std::optional<QString> execValue(const QString& program) {
    if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r')))
        return std::nullopt;
    // Two layers: the argument is double-quoted with \ " ` $ escaped, and the whole value is then a
    // key-file string, whose own escaping doubles every backslash once more. A % starts a field code
    // and is written %%.
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    const QString argument = QString::fromLatin1(LaunchInfo::autostartArgument);
    if (!quoted.contains(QLatin1Char('%')))
        return QStringLiteral("\"%1\" %2").arg(quoted, argument);
    // GLib looks the first word up as a file before it expands %%, so a program whose path holds a %
    // is started through env, which receives the expanded path.
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QStringLiteral("/usr/bin/env \"%1\" %2").arg(quoted, argument);
}

std::optional<QString> desktopEntry(const QString& program) {
    const auto exec = execValue(program);
    if (!exec)
        return std::nullopt;
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Glintframe\n"
                          "Exec=%1\nIcon=app.glintframe.Glintframe\n"
                          "X-GNOME-Autostart-enabled=true\nNoDisplay=false\n")
        .arg(*exec);
}

bool setEnabled(bool enabled) {
    const QString path = autostartFilePath();
    if (!enabled)
        return !QFile::exists(path) || QFile::remove(path);
    const auto entry = desktopEntry(QCoreApplication::applicationFilePath());
    if (!entry) {
        debugTrace(QStringLiteral("[Glintframe] login item: the program's path cannot go into an autostart entry"));
        return false;
    }
    // A folder we create is private; an existing autostart folder belongs to the desktop and is left as it is.
    if (!XdgPaths::ensurePrivateDir(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    const bool opened =
        file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!opened || file.write(entry->toUtf8()) < 0 || !file.commit()) {
        debugTrace(QStringLiteral("[Glintframe] login item: could not write the autostart entry"));
        return false;
    }
    return true;
}
} // namespace LoginItem
