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

QByteArray TraceLog::lineFor(const QString& message) {
    QString escaped;
    escaped.reserve(message.size());
    for (const QChar c : message) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            escaped += QLatin1String("\\n");
        else if (u == u'\r')
            escaped += QLatin1String("\\r");
        else if (u == u'\t')
            escaped += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f)
            escaped += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        // C1 controls, line and paragraph separators, and the invisible format characters (direction
        // marks and overrides, zero-width spaces) would make a line read differently from what it holds.
        else if ((u >= 0x80 && u <= 0x9f) || c.category() == QChar::Other_Format ||
                 c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            escaped += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    QByteArray line = escaped.toUtf8();
    if (line.size() <= maxLineBytes)
        return line;
    const QByteArray marker = " [cut: " + QByteArray::number(line.size()) + " bytes]";
    qsizetype end = maxLineBytes - marker.size();
    while (end > 0 && (uchar(line.at(end)) & 0xC0) == 0x80) // not inside a UTF-8 sequence
        --end;
    return line.left(end) + marker;
}

bool TraceLog::appendLine(const QString& path, const QString& message) {
    const QByteArray line = lineFor(message) + '\n';
    const QByteArray nativePath = QFile::encodeName(path);
    // O_NOFOLLOW: a link planted at the path is never written through.
    const auto openLog = [&] {
        return ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    };
    int fd = openLog();
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size >= rotateBytes) {
        // Whoever renames first wins; another process appending meanwhile lands in either file.
        ::close(fd);
        ::rename(nativePath.constData(), QByteArray(nativePath + ".1").constData());
        fd = openLog();
        if (fd < 0)
            return false;
    }
    const bool ok = writeLine(fd, line);
    ::close(fd);
    return ok;
}

void debugTrace(const QString& message) {
    const QByteArray line = TraceLog::lineFor(message);
    // Not through stdio: an unbuffered stream splits lines longer than its scratch buffer into
    // several writes, which another process's lines can then land between.
    writeLine(STDERR_FILENO, line + '\n');
    ::syslog(LOG_USER | LOG_DEBUG, "%s", line.constData());
    const QString path = TraceLog::currentPath();
    XdgPaths::ensurePrivateDir(QFileInfo(path).absolutePath());
    TraceLog::appendLine(path, message);
}
