#include "platform/TraceLog.h"

#include "platform/XdgPaths.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <cerrno>
#include <cstdio>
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
} // namespace

QString TraceLog::defaultPath() { return XdgPaths::stateDir() + QStringLiteral("/gf-trace.log"); }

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
    const char* data = line.constData();
    qsizetype left = line.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        data += n;
        left -= n;
    }
    ::close(fd);
    return ok;
}

void debugTrace(const QString& message) {
    const QByteArray utf8 = message.toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
    std::fflush(stderr);
    ::syslog(LOG_USER | LOG_DEBUG, "%s", utf8.constData());
    const QString path = TraceLog::currentPath();
    XdgPaths::ensurePrivateDir(QFileInfo(path).absolutePath());
    TraceLog::appendLine(path, message);
}
