/*
 * Passes links, files and new processes on to Qt's desktop services, the session D-Bus and
 * QProcess. openUrl and launchNewInstance hand the request to a replaceable handler when one is
 * set, openUrl only after checking the link. revealFile makes its D-Bus call either way and looks
 * at its handler once that call has failed. The handlers are file-level state shared by all
 * callers and stay in force until replaced.
 */
#include "platform/Workspace.h"

#include "platform/TraceLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

namespace {
std::function<bool(const QUrl&)> g_openHandler;
std::function<bool(const QStringList&)> g_launchHandler;
std::function<void(const QUrl&)> g_revealFallbackHandler;
} // namespace

namespace Workspace {
bool openUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() ||
        !(scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))) {
        debugTrace(QStringLiteral("[Glintframe] workspace: refused to open a link with scheme=%1").arg(scheme));
        return false;
    }
    if (g_openHandler)
        return g_openHandler(url);
    return QDesktopServices::openUrl(url);
}

bool revealFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes URIs, not paths, so the path is made absolute and turned into a file URL
    // first.
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    // A file manager may take seconds to start: the answer is awaited on the event loop, never here.
    const QString folder = info.absolutePath();
    // A file manager that stays silent for 3000 ms counts as an error, which leads to the folder
    // being opened instead.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000), qApp);
    // The folder is captured by value because this runs after revealFile has returned.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [watcher, folder] {
        watcher->deleteLater();
        if (!watcher->isError())
            return;
        const QUrl url = QUrl::fromLocalFile(folder);
        if (g_revealFallbackHandler)
            g_revealFallbackHandler(url);
        else
            QDesktopServices::openUrl(url);
    });
    return true;
}

bool launchNewInstance(const QStringList& arguments) {
    if (g_launchHandler)
        return g_launchHandler(arguments);
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
}

void setOpenUrlHandlerForTesting(std::function<bool(const QUrl&)> handler) {
    g_openHandler = std::move(handler);
}
void setRevealFallbackHandlerForTesting(std::function<void(const QUrl&)> handler) {
    g_revealFallbackHandler = std::move(handler);
}
void setLaunchHandlerForTesting(std::function<bool(const QStringList&)> handler) {
    g_launchHandler = std::move(handler);
}
} // namespace Workspace
