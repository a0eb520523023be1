/*
 * Keeps each turn's screenshot in a folder of its own on disk. A turn calls create, passes the
 * returned path to writeImage, and hands the same path to remove when the file is no longer
 * needed. The base folder is worked out and checked again on each create, so a changed environment
 * or test override takes effect with the next turn.
 */
#include "ai/providers/chatgpt/ChatGPTTurnDirectory.h"

#include "platform/UserFacingError.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ChatGPTTurnDirectory {
namespace {

QString& baseOverride() {
    static QString path;
    return path;
}

[[noreturn]] void fail(const QString& detail) {
    throw UserFacingError(QStringLiteral("Could not prepare the screenshot for ChatGPT: ") + detail);
}

// Creates the folder when missing; then insists that it is a folder (not a link) owned by us and
// closed to everyone else.
void ensurePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is accepted here because the checks below decide whether it can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        fail(QStringLiteral("the folder %1 could not be created.").arg(path));
    struct stat info {};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        fail(QStringLiteral("%1 is not a folder.").arg(path));
    if (info.st_uid != ::geteuid())
        fail(QStringLiteral("the folder %1 belongs to another user.").arg(path));
    // Mode 0755 leaves 0055 under the mask and is tightened to 0700; a folder already at 0700
    // skips the chmod.
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        fail(QStringLiteral("the folder %1 could not be made private.").arg(path));
}

} // namespace

QString baseFolder() {
    if (!baseOverride().isEmpty())
        return baseOverride();
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir) && QDir(runtimeDir).exists())
        return runtimeDir + QStringLiteral("/glintframe-chatgpt");
    // The temporary folder is shared between users, so the user id keeps their base folders apart.
    return QDir::tempPath() + QStringLiteral("/glintframe-chatgpt-%1").arg(::geteuid());
}

QString create() {
    const QString base = baseFolder();
    ensurePrivateFolder(base);
    const QString folder = base + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Unlike the base folder, an existing entry is an error here, since a turn must start empty.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        fail(QStringLiteral("the folder %1 could not be created.").arg(folder));
    return folder;
}

QString writeImage(const QString& folder, const QByteArray& image, const QString& extension) {
    const QString path = folder + QStringLiteral("/screenshot.") + extension;
    const QString partial = path + QStringLiteral(".part");
    const QByteArray nativePartial = QFile::encodeName(partial);
    // O_EXCL makes a leftover partial file an error instead of overwriting it.
    const int fd = ::open(nativePartial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("the file %1 could not be created.").arg(partial));
    qsizetype written = 0;
    // write may take fewer bytes than asked, so the loop continues from what was stored.
    while (written < image.size()) {
        const ssize_t n = ::write(fd, image.constData() + written, size_t(image.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    // Closed before the result is judged, so the descriptor is released on failure too.
    const bool closed = ::close(fd) == 0;
    // The runtime must never see half an image, so the file appears under its name only when whole.
    if (written != image.size() || !closed ||
        ::rename(nativePartial.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(nativePartial.constData());
        fail(QStringLiteral("the file %1 could not be written.").arg(path));
    }
    return path;
}

void remove(const QString& folder) {
    // An empty path would make QDir mean the working directory and delete its content.
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

void setBaseFolderForTesting(const QString& path) {
    baseOverride() = path;
}

} // namespace ChatGPTTurnDirectory
