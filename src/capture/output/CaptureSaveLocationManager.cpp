#include "capture/output/CaptureSaveLocationManager.h"

#include "platform/UserDefaults.h"
#include "platform/XdgPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
UserDefaults* storeOverride = nullptr;

QString userFolder(QStandardPaths::StandardLocation location, const char* fallbackName) {
    const QString path = QStandardPaths::writableLocation(location);
    // Without a user-dirs entry Qt may answer the home folder itself; that is never the intended place.
    if (!path.isEmpty() && QDir::cleanPath(path) != QDir::cleanPath(QDir::homePath()))
        return QDir::cleanPath(path);
    return QDir::cleanPath(QDir::home().filePath(QString::fromLatin1(fallbackName)));
}

QString expandedClean(const QString& path) {
    QString p = path;
    if (p == QLatin1String("~"))
        p = QDir::homePath();
    else if (p.startsWith(QLatin1String("~/")))
        p = QDir::homePath() + p.mid(1);
    return QDir::cleanPath(QDir(p).absolutePath());
}

std::optional<QString> storedPath() {
    const auto raw = CaptureSaveLocationManager::defaults().stringValue(
        QString::fromLatin1(CaptureSaveLocationManager::saveDirectoryKey));
    if (!raw || raw->trimmed().isEmpty())
        return std::nullopt;
    return expandedClean(*raw);
}

// This build has no pane that picks a folder yet: the way back is the folder itself, or the default.
QString chooseAgainHint() {
    return QStringLiteral("Create it again, or remove “%1” from %2 to save into Pictures.")
        .arg(QString::fromLatin1(CaptureSaveLocationManager::saveDirectoryKey),
             QDir(XdgPaths::configDir()).filePath(QStringLiteral("defaults.json")));
}
} // namespace

namespace CaptureSaveLocationManager {

UserDefaults& defaults() {
    return storeOverride ? *storeOverride : UserDefaults::standard();
}
void setDefaults(UserDefaults* store) {
    storeOverride = store;
}

QString defaultDirectory() {
    return userFolder(QStandardPaths::PicturesLocation, "Pictures");
}
QString desktopDirectory() {
    return userFolder(QStandardPaths::DesktopLocation, "Desktop");
}
QString downloadsDirectory() {
    return userFolder(QStandardPaths::DownloadLocation, "Downloads");
}

QString saveDirectory() {
    return storedPath().value_or(defaultDirectory());
}

void setSaveDirectory(const QString& path) {
    const QString clean = expandedClean(path);
    if (clean == defaultDirectory())
        defaults().remove(QString::fromLatin1(saveDirectoryKey));
    else
        defaults().setValue(QString::fromLatin1(saveDirectoryKey), clean);
    defaults().synchronize();
}

void reset() {
    defaults().remove(QString::fromLatin1(saveDirectoryKey));
    defaults().synchronize();
}

bool isCustomLocation() {
    const QString current = saveDirectory();
    return current != defaultDirectory() && current != desktopDirectory() && current != downloadsDirectory();
}

PreparedDirectory prepareSaveDirectory() {
    const auto chosen = storedPath();
    if (!chosen) {
        const QString folder = defaultDirectory();
        if (!QDir().mkpath(folder))
            return {std::nullopt, QStringLiteral("The Pictures folder “%1” could not be created.").arg(folder)};
        return {folder, {}};
    }
    const QFileInfo info(*chosen);
    if (!info.exists())
        return {std::nullopt,
                QStringLiteral("The save folder “%1” no longer exists. %2").arg(*chosen, chooseAgainHint())};
    if (!info.isDir())
        return {std::nullopt,
                QStringLiteral("The save location “%1” is not a folder. %2").arg(*chosen, chooseAgainHint())};
    if (!info.isWritable())
        return {std::nullopt,
                QStringLiteral("The save folder “%1” cannot be written to. %2").arg(*chosen, chooseAgainHint())};
    return {*chosen, {}};
}

} // namespace CaptureSaveLocationManager
