#include "platform/SingleInstance.h"

#include "platform/TraceLog.h"
#include "platform/XdgPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <algorithm>
#include <memory>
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

const QString& SingleInstance::linkTooLongMessage() {
    static const QString text =
        QStringLiteral("This link is too long for Glintframe to open (the limit is 64 KB), so it was ignored.");
    return text;
}

const QString& SingleInstance::notRespondingMessage() {
    static const QString text = QStringLiteral(
        "Glintframe is already running but is not responding, so this link could not be handed to it. Wait a "
        "moment and try again, or quit the running Glintframe first.");
    return text;
}

namespace {
QByteArray messageFor(const QStringList& urls) {
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(urls)).toJson(QJsonDocument::Compact);
    message.append('\n');
    return message;
}
} // namespace

SingleInstance::HandOff SingleInstance::handOff(const QStringList& urls, const QString& socketPath, int timeoutMs) {
    const QByteArray message = messageFor(urls);
    if (message.size() > maxMessageBytes)
        return HandOff::tooLong;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        // Refused or absent: nobody listens. A connection that does not complete in time means a
        // listener too busy to take it.
        return socket.error() == QLocalSocket::SocketTimeoutError ? HandOff::unanswered : HandOff::noInstance;
    }
    if (!peerIsSameUser(socket.socketDescriptor())) {
        debugTrace(QStringLiteral("[Glintframe] single instance: the socket belongs to another user; not used"));
        return HandOff::noInstance;
    }
    socket.write(message);
    // The primary answers once it has taken the message; a stopped one never does.
    QElapsedTimer clock;
    clock.start();
    while (socket.bytesToWrite() > 0 || !socket.canReadLine()) {
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0)
            return HandOff::unanswered;
        const bool progressed =
            socket.bytesToWrite() > 0 ? socket.waitForBytesWritten(left) : socket.waitForReadyRead(left);
        if (!progressed)
            return socket.state() == QLocalSocket::ConnectedState ? HandOff::unanswered : HandOff::noInstance;
    }
    if (socket.readLine().trimmed() != "ok")
        return HandOff::noInstance;
    // The running instance acts only on this confirmation: links whose launch has already given up and
    // told the user they could not be handed over (a stopped instance that wakes up later) are dropped.
    socket.write("go\n");
    if (!socket.waitForBytesWritten(std::max(timeoutMs - int(clock.elapsed()), 1)) && socket.bytesToWrite() > 0)
        return HandOff::unanswered;
    return HandOff::delivered;
}

bool SingleInstance::forwardToRunning(const QStringList& urls, const QString& socketPath, int timeoutMs) {
    return handOff(urls, socketPath, timeoutMs) == HandOff::delivered;
}

std::optional<int> SingleInstance::handOffLaunch(QStringList& urls, const std::function<void(const QString&)>& tell,
                                                 const QString& socketPath, int timeoutMs) {
    const qsizetype given = urls.size();
    // A link that could never be handed over is refused whichever instance would take it.
    urls.removeIf([](const QString& url) { return messageFor({url}).size() > maxMessageBytes; });
    if (urls.size() < given) {
        tell(linkTooLongMessage());
        if (urls.isEmpty())
            return 1;
    }
    switch (handOff(urls, socketPath, timeoutMs)) {
    case HandOff::delivered:
        debugTrace(QStringLiteral("[Glintframe] handed launch to the running instance urls=%1").arg(urls.size()));
        return 0;
    case HandOff::noInstance:
        return std::nullopt;
    case HandOff::tooLong:
        tell(linkTooLongMessage());
        return 1;
    case HandOff::unanswered:
        debugTrace(QStringLiteral("[Glintframe] single instance: the running instance did not answer; exiting"));
        tell(notRespondingMessage());
        return 1;
    }
    return 1;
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
        // The links taken and answered "ok", waiting for the launch's "go".
        auto taken = std::make_shared<std::optional<QStringList>>();
        connect(socket, &QLocalSocket::disconnected, this, [taken] {
            if (*taken)
                debugTrace(QStringLiteral("[Glintframe] single instance: a launch gave up on its links before "
                                          "confirming; they are not opened"));
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, taken] {
            if (socket->bytesAvailable() > maxMessageBytes) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            if (*taken) {
                const QStringList urls = std::move(**taken);
                taken->reset();
                const bool confirmed = socket->readLine(16).trimmed() == "go";
                socket->disconnectFromServer();
                if (confirmed)
                    Q_EMIT messageReceived(urls);
                return;
            }
            const QByteArray line = socket->readLine(maxMessageBytes + 1);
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
            *taken = urls;
            socket->write("ok\n");
            socket->flush();
        });
    }
}
