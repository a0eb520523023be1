/*
 * Builds a file through descriptors that stay open from construction to destruction: the
 * constructor opens the folder and a file in it, write() fills and flushes that file, and
 * publish() then names it. Whether tempName_ is empty decides how publish() names the file and
 * whether the destructor has a name to remove. A failed constructor leaves fd_ negative, so
 * write() and publish() report failure and its error text stays.
 */
#include "platform/ExclusiveFileWriter.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int retryOnInterrupt(auto call) {
    int result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}
} // namespace

QString ExclusiveFileWriter::describeError(int errorNumber) {
    switch (errorNumber) {
    case ENOSPC:
        return QStringLiteral("No space left on the disk");
    case EDQUOT:
        return QStringLiteral("Your disk quota is used up");
    case EACCES:
    case EPERM:
        return QStringLiteral("You don't have permission to write in this folder");
    case EROFS:
        return QStringLiteral("The disk is read-only");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("The folder does not exist");
    case EIO:
        return QStringLiteral("The disk could not be written (input/output error)");
    default:
        return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

ExclusiveFileWriter::ExclusiveFileWriter(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    dirFd_ = retryOnInterrupt([&] { return ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (dirFd_ < 0) {
        fail(errno);
        return;
    }
    // Opening "." relative to dirFd_ keeps the file in the folder opened above, even if that
    // folder's path is renamed meanwhile.
    fd_ = retryOnInterrupt([&] { return ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
    if (fd_ >= 0)
        return;
    // These three codes can mean that unnamed files are unsupported here. Others, such as ENOSPC,
    // are reported at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        fail(errno);
        return;
    }
    // No unnamed files here: a hidden name nobody else would pick, created exclusively.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tempName_ = ".glintframe-save-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd_ = retryOnInterrupt([&] {
            return ::openat(dirFd_, tempName_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        });
        // Only a name collision is worth another random name.
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        // After a collision the name belongs to someone else's file, which the destructor would
        // otherwise delete.
        tempName_.clear();
        fail(errno);
    }
}

ExclusiveFileWriter::~ExclusiveFileWriter() {
    if (fd_ >= 0)
        ::close(fd_);
    // An unnamed file vanishes with its descriptor; a temporary one needs this unlink, so dirFd_
    // is closed last.
    if (!tempName_.isEmpty() && !published_)
        ::unlinkat(dirFd_, tempName_.constData(), 0);
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

bool ExclusiveFileWriter::fail(int errorNumber) {
    error_ = describeError(errorNumber);
    return false;
}

bool ExclusiveFileWriter::write(const QByteArray& bytes) {
    if (fd_ < 0)
        return false;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        // A write may take fewer bytes than asked: if 4 of 10 go out, the next round starts at
        // byte 4 with 6 left.
        data += n;
        left -= n;
    }
    // Some file systems report a full disk only when the data goes out.
    if (retryOnInterrupt([&] { return ::fdatasync(fd_); }) != 0)
        return fail(errno);
    return true;
}

ExclusiveFileWriter::Outcome ExclusiveFileWriter::publish(const QString& name) {
    if (fd_ < 0 || published_)
        return Outcome::failed;
    const QByteArray target = QFile::encodeName(name);
    // A slash would turn the name into a path, which could lead out of the folder.
    if (target.isEmpty() || target.contains('/')) {
        fail(EINVAL);
        return Outcome::failed;
    }
    int result;
    if (tempName_.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        // The /proc entry is a symbolic link, so AT_SYMLINK_FOLLOW is needed to link the open file
        // itself.
        result = ::linkat(AT_FDCWD, self.constData(), dirFd_, target.constData(), AT_SYMLINK_FOLLOW);
        if (result != 0 && errno == ENOENT) // no /proc: the direct form (needs more privilege)
            result = ::linkat(fd_, "", dirFd_, target.constData(), AT_EMPTY_PATH);
    } else {
        result = ::renameat2(dirFd_, tempName_.constData(), dirFd_, target.constData(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) { // the file system cannot rename without replacing
            // Like the rename above, linkat fails with EEXIST when the target exists.
            result = ::linkat(dirFd_, tempName_.constData(), dirFd_, target.constData(), 0);
            if (result == 0)
                ::unlinkat(dirFd_, tempName_.constData(), 0);
        }
    }
    if (result != 0) {
        if (errno == EEXIST)
            return Outcome::nameTaken;
        fail(errno);
        return Outcome::failed;
    }
    // From here the destructor leaves the names alone. The folder is synced next because the new
    // name is stored there, not in the file's data.
    published_ = true;
    ::fsync(dirFd_);
    return Outcome::written;
}
