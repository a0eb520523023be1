#include "platform/Workspace.h"

#include "platform/TraceLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

namespace {
std::function<bool(const QUrl&)> g_openHandler;
std::function<bool(const QStringList&)> g_launchHandler;
} // namespace

namespace Workspace {
bool openUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || !(scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                            scheme == QLatin1String("mailto"))) {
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
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

bool launchNewInstance(const QStringList& arguments) {
    if (g_launchHandler)
        return g_launchHandler(arguments);
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
}

void setOpenUrlHandlerForTesting(std::function<bool(const QUrl&)> handler) { g_openHandler = std::move(handler); }
void setLaunchHandlerForTesting(std::function<bool(const QStringList&)> handler) {
    g_launchHandler = std::move(handler);
}
} // namespace Workspace
