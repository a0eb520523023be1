#include "platform/TraceLog.h"

#include "platform/XdgPaths.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {
QMutex& pathMutex() {
    static QMutex m;
    return m;
}
QString& overridePath() {
    static QString p;
    return p;
}

// The whole line goes out in one write(2): on an O_APPEND file (and for short lines on a pipe) the
// kernel keeps it in one piece even while other processes write to the same place. Only a write the
// kernel cut short is continued.
bool writeLine(int fd, const QByteArray& line) {
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}
} // namespace

QString TraceLog::defaultPath() {
    return XdgPaths::stateDir() + QStringLiteral("/gf-trace.log");
}

void TraceLog::setPathForTesting(const QString& path) {
    QMutexLocker lock(&pathMutex());
    overridePath() = path;
}

QString TraceLog::currentPath() {
    QMutexLocker lock(&pathMutex());
    return overridePath().isEmpty() ? defaultPath() : overridePath();
}

bool TraceLog::appendLine(const QString& path, const QString& message) {
    QByteArray line = message.toUtf8();
    line.append('\n');
    const QByteArray nativePath = QFile::encodeName(path);
    // O_NOFOLLOW: a link planted at the path is never written through.
    int fd = ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = writeLine(fd, line);
    ::close(fd);
    return ok;
}

void debugTrace(const QString& message) {
    const QByteArray utf8 = message.toUtf8();
    // Not through stdio: an unbuffered stream splits lines longer than its scratch buffer into
    // several writes, which another process's lines can then land between.
    writeLine(STDERR_FILENO, utf8 + '\n');
    ::syslog(LOG_USER | LOG_DEBUG, "%s", utf8.constData());
    const QString path = TraceLog::currentPath();
    XdgPaths::ensurePrivateDir(QFileInfo(path).absolutePath());
    TraceLog::appendLine(path, message);
}
