#include "capture/output/CaptureSaveLocationManager.h"

#include "platform/UserDefaults.h"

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

// The way back is the pane where the folder was chosen.
QString chooseAgainHint() {
    return QStringLiteral("Choose another folder in Settings → Capture → Save to.");
}

bool isWellKnown(const QString& folder) {
    using namespace CaptureSaveLocationManager;
    return folder == defaultDirectory() || folder == desktopDirectory() || folder == downloadsDirectory();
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
    // Pictures, Desktop and Downloads are offered whether or not they exist yet (a fresh home often
    // has none of them); choosing one makes it, so the next save has somewhere to go.
    if (isWellKnown(clean))
        QDir().mkpath(clean);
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
    const QString folder = saveDirectory();
    // A well-known folder (the default included) is made again when it is missing: it was chosen by
    // its role, not as a particular folder that might have been removed on purpose.
    if (isWellKnown(folder) && !QFileInfo::exists(folder) && !QDir().mkpath(folder))
        return {std::nullopt,
                QStringLiteral("The save folder “%1” could not be created. %2").arg(folder, chooseAgainHint())};
    const QFileInfo info(folder);
    if (!info.exists())
        return {std::nullopt,
                QStringLiteral("The save folder “%1” no longer exists. %2").arg(folder, chooseAgainHint())};
    if (!info.isDir())
        return {std::nullopt,
                QStringLiteral("The save location “%1” is not a folder. %2").arg(folder, chooseAgainHint())};
    if (!info.isWritable())
        return {std::nullopt,
                QStringLiteral("The save folder “%1” cannot be written to. %2").arg(folder, chooseAgainHint())};
    return {folder, {}};
}

} // namespace CaptureSaveLocationManager
