#include "capture/output/ScreenshotFileNamePreferences.h"
#include "platform/ExclusiveFileWriter.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace SFN = ScreenshotFileNamePreferences;

namespace {
constexpr const char* writerFolderVariable = "GF_TEST_SAVE_WRITER_FOLDER";
constexpr qsizetype payloadSize = 8 * 1024 * 1024;

QByteArray payload() {
    QByteArray bytes(payloadSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// Settings of its own, so the saves use the default names and touch no real settings file.
struct PrivateNaming {
    QTemporaryDir dir;
    UserDefaults store{dir.filePath(QStringLiteral("defaults.json"))};
    PrivateNaming() { SFN::setDefaults(&store); }
    ~PrivateNaming() { SFN::setDefaults(nullptr); }
};
} // namespace

// Not a test of its own: the body of the child process that the next test kills while it saves.
TEST(ScreenshotSaveAtomicity, DISABLED_WriterChild) {
    const QString folder = qEnvironmentVariable(writerFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of KillingTheWriterLeavesNoPartFileUnderAName";
    PrivateNaming naming;
    const QByteArray bytes = payload();
    const QDateTime date(QDate(2024, 5, 1), QTime(14, 3, 7));
    for (int i = 0;; ++i) {
        QString error;
        if (!SFN::saveUniqueFile(folder, date, QStringLiteral("png"), bytes, &error))
            FAIL() << error.toStdString();
        if (i == 0) {
            std::fputs("saving\n", stdout);
            std::fflush(stdout);
        }
    }
}

TEST(ScreenshotSaveAtomicity, KillingTheWriterLeavesNoPartFileUnderAName) {
    // A child process saves 8 MiB screenshots one after another and is killed with SIGKILL at several
    // moments; every file that bears a name afterwards is whole.
    QTemporaryDir folder;
    const QByteArray expected = payload();
    for (const int delayMs : {0, 7, 30, 90}) {
        SCOPED_TRACE(delayMs);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(writerFolderVariable), folder.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ScreenshotSaveAtomicity.DISABLED_WriterChild"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted(30000));
        QByteArray said; // the test framework's banner comes first
        while (!said.contains("saving\n") && child.waitForReadyRead(20000))
            said += child.readAllStandardOutput();
        ASSERT_TRUE(said.contains("saving\n")) << "the writer never saved";
        QThread::msleep(ulong(delayMs)); // the moment of the kill, from the table: not a wait for anything
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
    }
    const QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << "a temporary file was left behind";
        QFile file(QDir(folder.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == expected) << "a saved file is not whole";
    }
}

TEST(ScreenshotSaveAtomicity, AFullDiskSaysSoAndLeavesNothing) {
    QTemporaryDir mountPoint;
    if (::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno)
                     << "); the text for a full disk is checked by NoSpaceReadsAsSuch";
    struct Unmount {
        QString path;
        ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
    } unmount{mountPoint.path()};
    PrivateNaming naming;
    QString error;
    const auto saved = SFN::saveUniqueFile(mountPoint.path(), QDateTime::currentDateTime(), QStringLiteral("png"),
                                           QByteArray(1024 * 1024, 'x'), &error);
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, QStringLiteral("No space left on the disk"));
    EXPECT_TRUE(QDir(mountPoint.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

TEST(ScreenshotSaveAtomicity, NoSpaceReadsAsSuch) {
    // The texts of the errors a save meets most, whatever the system's own wording.
    EXPECT_EQ(ExclusiveFileWriter::describeError(ENOSPC), QStringLiteral("No space left on the disk"));
    EXPECT_EQ(ExclusiveFileWriter::describeError(EDQUOT), QStringLiteral("Your disk quota is used up"));
    EXPECT_EQ(ExclusiveFileWriter::describeError(EROFS), QStringLiteral("The disk is read-only"));
}
