#include "TempHome.h"
#include "platform/TraceLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(TraceLog, LinesAreAppendedInOrderToAPrivateFile) {
    TempHome home;
    const QString path = home.stateDir() + "/gf-trace.log";
    debugTrace("[Glintframe] first");
    debugTrace("[Glintframe] two\nlines");
    EXPECT_EQ(readAll(path), QByteArray("[Glintframe] first\n[Glintframe] two\nlines\n"));
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

TEST(TraceLog, DefaultPathIsPerUserState) {
    TempHome home;
    EXPECT_EQ(TraceLog::defaultPath(), home.path() + "/state/Glintframe/gf-trace.log");
}

TEST(TraceLog, ASymlinkAtThePathIsNotFollowed) {
    QTemporaryDir dir;
    const QString target = dir.path() + "/victim";
    QFile victim(target);
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep");
    victim.close();
    const QString link = dir.path() + "/gf-trace.log";
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(TraceLog::appendLine(link, "[Glintframe] x"));
    EXPECT_EQ(readAll(target), QByteArray("keep"));
}

TEST(TraceLog, AnUnwritableFileNeverReachesTheCaller) {
    TempHome home;
    const QString path = home.stateDir() + "/gf-trace.log";
    debugTrace("[Glintframe] one");
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    debugTrace("[Glintframe] two"); // no throw, no crash; the line still goes to the system log
    if (::geteuid() != 0) { // root writes through a read-only mode
        EXPECT_EQ(readAll(path), QByteArray("[Glintframe] one\n"));
    }
}
