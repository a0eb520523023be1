/*
 * Checks the desktop entry that starts the program at login, from its quoting to its on/off state.
 * The first test writes a shell script in place of the program, launches it through the entry and
 * reads back the arguments the script recorded. The others look at the quoted Exec value itself
 * and at entries that exist but are marked to be skipped.
 */
#include "TempHome.h"
#include "platform/LoginItem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// Polls for up to 30 seconds, because the launched program may still be running when the launcher
// has exited. An empty list means that no complete recording appeared in time.
QStringList recordedArguments(const QString& file) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        QFile out(file);
        // The closing END line tells a finished file from one caught half written. readAll()
        // leaves the position at the end, hence the seek(0) before the second read.
        if (out.open(QIODevice::ReadOnly) && out.size() > 0 && out.readAll().endsWith("END\n")) {
            out.seek(0);
            QStringList lines = QString::fromUtf8(out.readAll()).split(QLatin1Char('\n'));
            // For the lines P, --autostart and END the split gives four parts, the last one empty;
            // dropping two leaves the recorded arguments.
            lines.removeLast(); // after the last line feed
            lines.removeLast(); // END
            return lines;
        }
        QThread::msleep(20); // the poll's interval while the launched program writes its file
    }
    return {};
}
} // namespace

// The autostart entry is launched by the desktop's own reader (GLib's, through `gio launch`): whatever
// characters the program's folder holds, the program gets exactly its own path and --autostart.
TEST(Autostart, EntryLaunchesProgramWithExactArguments) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "gio is not installed";
    TempHome home;
    const QStringList folders = {QStringLiteral("with space"),
                                 QStringLiteral("100%done"),
                                 QStringLiteral("say \"hi\""),
                                 QStringLiteral("cost $HOME"),
                                 QStringLiteral("tick `id`"),
                                 QStringLiteral("back\\slash"),
                                 QStringLiteral("Bildschirmfotos äöü 截图")};
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        const QString dir = home.path() + QStringLiteral("/") + folder;
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString program = dir + QStringLiteral("/glintframe");
        // A number instead of the folder's name keeps that name's quotes and backticks out of the
        // script text.
        const QString output = home.path() + QStringLiteral("/argv-") + QString::number(folders.indexOf(folder));
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // $0 is written first, so the program's own path is compared along with its arguments.
        // arg() fills both %1 places with the output file.
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n"
                                    "echo END >> '%1'\n")
                         .arg(output)
                         .toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        const auto entry = LoginItem::desktopEntry(program);
        ASSERT_TRUE(entry);
        const QString entryPath = home.path() + QStringLiteral("/entry.desktop");
        QFile file(entryPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(entry->toUtf8());
        file.close();

        QProcess launch;
        launch.start(gio, {QStringLiteral("launch"), entryPath});
        ASSERT_TRUE(launch.waitForFinished(10000));
        EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
        EXPECT_EQ(recordedArguments(output), (QStringList{program, QStringLiteral("--autostart")}));
    }
}

TEST(Autostart, PathWithLineBreakIsRefused) {
    EXPECT_FALSE(LoginItem::execValue(QStringLiteral("/opt/two\nlines/glintframe")));
    // A percent sign is doubled because Exec uses it for field codes. The one backslash becomes
    // four: quoting the argument doubles it, and escaping the entry's string value doubles it
    // again.
    EXPECT_EQ(*LoginItem::execValue(QStringLiteral("/opt/100%/a\\b")),
              QStringLiteral("/usr/bin/env \"/opt/100%%/a\\\\\\\\b\" --autostart"));
}

// An entry the desktop was told to skip reads as off, so the switch shows what will happen at login.
TEST(Autostart, HiddenOrDisabledEntryReadsOff) {
    TempHome home;
    // Shows that an ordinary entry reads as on, so isEnabled() cannot pass the loop below by being
    // off throughout.
    ASSERT_TRUE(LoginItem::setEnabled(true));
    EXPECT_TRUE(LoginItem::isEnabled());
    const QString path = LoginItem::autostartFilePath();
    const QList<QByteArray> skipped = {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"};
    for (const QByteArray& line : skipped) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Desktop Entry]\nType=Application\nExec=glintframe --autostart\n" + line);
        file.close();
        EXPECT_FALSE(LoginItem::isEnabled()) << line.constData();
    }
}
