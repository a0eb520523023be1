#include "platform/SingleInstance.h"

#include "platform/TraceLog.h"
#include "platform/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QPointer<SingleInstance> g_primary;

// Links can carry a sign-in token: they go only to a process of this same user.
bool peerIsSameUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

// A folder in the shared temporary folder that only we can write: created 0700, and used only when
// it is a real folder (no link) owned by us, so another user cannot plant a socket where we look.
QString privateTempFolder() {
    const QString path = QDir::tempPath() + QStringLiteral("/glintframe-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(path);
    ::mkdir(native.constData(), 0700);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        return {};
    return path;
}
} // namespace

QString SingleInstance::defaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/glintframe.sock");
    const QString folder = privateTempFolder();
    if (!folder.isEmpty())
        return folder + QStringLiteral("/glintframe.sock");
    // The per-user state folder is always ours, if not always on a local disk.
    XdgPaths::ensurePrivateDir(XdgPaths::stateDir());
    return XdgPaths::stateDir() + QStringLiteral("/glintframe.sock");
}

bool SingleInstance::forwardToRunning(const QStringList& urls, const QString& socketPath, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (!peerIsSameUser(socket.socketDescriptor())) {
        debugTrace(QStringLiteral("[Glintframe] single instance: the socket belongs to another user; not used"));
        return false;
    }
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(urls)).toJson(QJsonDocument::Compact);
    message.append('\n');
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The primary answers once it has taken the message.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

void SingleInstance::releaseForRelaunch() {
    if (g_primary && g_primary->server_)
        g_primary->server_->close();
}

void SingleInstance::resumeAfterFailedRelaunch() {
    if (g_primary && g_primary->server_ && !g_primary->server_->isListening() &&
        !g_primary->server_->listen(g_primary->socketPath_))
        debugTrace(QStringLiteral("[Glintframe] single instance: could not listen again after a failed relaunch"));
}

SingleInstance::SingleInstance(const QString& socketPath, QObject* parent) : QObject(parent), socketPath_(socketPath) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen() {
    // Someone answering there is the running instance: not ours to take. A socket file nobody answers
    // on was left by a crashed instance and is replaced. (Listening alone would quietly take the path
    // over from a live instance.)
    QLocalSocket probe;
    probe.connectToServer(socketPath_);
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_))
        return false;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    g_primary = this;
    return true;
}

void SingleInstance::acceptConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > maxMessageBytes) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(maxMessageBytes);
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            if (error.error != QJsonParseError::NoError || !doc.isArray()) {
                debugTrace(QStringLiteral("[Glintframe] single instance: unreadable message ignored"));
                socket->disconnectFromServer();
                return;
            }
            QStringList urls;
            for (const QJsonValue& v : doc.array())
                if (v.isString())
                    urls << v.toString();
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT messageReceived(urls);
        });
    }
}
