#pragma once

#include <QByteArray>
#include <QString>

// A new file that appears under its name only once it is complete. The bytes go into an unnamed file in
// the target folder (O_TMPFILE), or a hidden temporary one where the file system has no unnamed files,
// are flushed to disk, and the file is then linked in under its name without replacing anything there
// (linkat, renameat2 with RENAME_NOREPLACE). A crash or kill -9 half-way leaves nothing under the name,
// and a name that something (a file, a folder, a link) already holds is never written through.
class ExclusiveFileWriter {
public:
    enum class Outcome { written, nameTaken, failed };

    explicit ExclusiveFileWriter(const QString& folder);
    ~ExclusiveFileWriter();
    ExclusiveFileWriter(const ExclusiveFileWriter&) = delete;
    ExclusiveFileWriter& operator=(const ExclusiveFileWriter&) = delete;

    // All the bytes, then a flush to disk. False with errorString() set when either fails.
    bool write(const QByteArray& bytes);
    // Gives the written file `name` (one path component) in the folder. nameTaken leaves the writer
    // ready for another name.
    Outcome publish(const QString& name);
    QString errorString() const { return error_; }

    // The user's words for a file-system error number ("No space left on the disk" for a full disk).
    static QString describeError(int errorNumber);

private:
    bool fail(int errorNumber);
    int dirFd_ = -1;
    int fd_ = -1;
    QByteArray tempName_; // set only when the file system had no unnamed files
    bool published_ = false;
    QString error_;
};
