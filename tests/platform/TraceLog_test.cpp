/*
 * Pins down the trace log's output: each message becomes one escaped line of limited length,
 * appended to a file that group and others cannot read and that is moved aside when it reaches its
 * size limit. Some tests call debugTrace under a temporary home and look in its state directory,
 * while others pass a path straight to TraceLog::appendLine or examine the result of
 * TraceLog::lineFor without a file.
 */
#include "TempHome.h"
#include "platform/TraceLog.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// A file that cannot be opened reads as empty. The callers here expect some content, so a missing
// file fails their comparison.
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
    EXPECT_EQ(readAll(path), QByteArray("[Glintframe] first\n[Glintframe] two\\nlines\n"));
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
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
    // The refusal has to be reported as well: the unchanged target alone would not show that the
    // line was not written.
    EXPECT_FALSE(TraceLog::appendLine(link, "[Glintframe] x"));
    EXPECT_EQ(readAll(target), QByteArray("keep"));
}

TEST(TraceLog, AnUnwritableFileNeverReachesTheCaller) {
    TempHome home;
    const QString path = home.stateDir() + "/gf-trace.log";
    debugTrace("[Glintframe] one");
    // Takes away the right to write but leaves the file readable for the comparison below.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    debugTrace("[Glintframe] two"); // no throw, no crash; the line still goes to the system log
    EXPECT_EQ(readAll(path), QByteArray("[Glintframe] one\n"));
}

TEST(TraceLog, ServerTextCannotForgeLinesOrFloodTheFile) {
    struct Case {
        const char* name;
        QString message;
        QByteArray line;
    };
    const QList<Case> cases = {
        {"line feed", "[Glintframe] error=bad\n[Glintframe] signed in",
         "[Glintframe] error=bad\\n[Glintframe] signed in"},
        {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
        {"terminal escape and DEL", "x\x1b[2Jy\x7f", "x\\x1b[2Jy\\x7f"},
        {"NUL", QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b"), "a\\x00b"},
        {"Unicode line separator", QStringLiteral("a\u2028b\u0085c"), "a\\u2028b\\u0085c"},
        {"direction marks and overrides", QStringLiteral("x\u202Egnp.exe\u200F\u2066y\u061C"),
         "x\\u202egnp.exe\\u200f\\u2066y\\u061c"},
        {"zero-width characters", QStringLiteral("a\u200Bb\uFEFFc"), "a\\u200bb\\ufeffc"},
        {"plain text stays", QStringLiteral("mode=area é ✓"), QStringLiteral("mode=area é ✓").toUtf8()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TraceLog::lineFor(c.message), c.line) << c.name;

    // A 60 KB message becomes one line of at most the limit, cut on a character boundary.
    const QByteArray cut = TraceLog::lineFor(QString(30 * 1024, QChar(u'é')));
    // The limit includes the note about the cut. The note gives the size before cutting: 30 * 1024
    // characters of two UTF-8 bytes each make 61440.
    EXPECT_LE(cut.size(), TraceLog::maxLineBytes);
    EXPECT_TRUE(cut.endsWith(" [cut: 61440 bytes]"));
    EXPECT_TRUE(QString::fromUtf8(cut).startsWith(QString(100, QChar(u'é'))));
    // Half of a two-byte é would decode to the replacement character.
    EXPECT_FALSE(QString::fromUtf8(cut).contains(QChar::ReplacementCharacter));
}

TEST(TraceLog, TheFileIsMovedAsideOnceItReachesTheLimit) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/gf-trace.log";
    const QString message(TraceLog::maxLineBytes - 1, QLatin1Char('x')); // a full line with its line feed
    // The exact size check below holds only while rotateBytes is a multiple of maxLineBytes, since
    // this division rounds down.
    const int linesToLimit = int(TraceLog::rotateBytes / TraceLog::maxLineBytes);
    for (int i = 0; i < linesToLimit; ++i)
        ASSERT_TRUE(TraceLog::appendLine(path, message));
    EXPECT_EQ(QFileInfo(path).size(), TraceLog::rotateBytes);
    EXPECT_FALSE(QFileInfo::exists(path + ".1"));
    // Reaching the limit does not move the file yet; the next append does, and its line becomes
    // the first of a new file.
    ASSERT_TRUE(TraceLog::appendLine(path, "[Glintframe] after"));
    EXPECT_EQ(readAll(path), QByteArray("[Glintframe] after\n"));
    EXPECT_EQ(QFileInfo(path + ".1").size(), TraceLog::rotateBytes);
    // The file created after the move must be as private as the first one.
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}
