/*
 * Turns the login entry on and off inside a temporary home and checks the desktop file it leaves:
 * its path, content and permissions. A second group of checks feeds argument lists to LaunchInfo
 * to see which of them count as a login launch. The two meet in the --autostart argument, which
 * the entry's Exec line carries and LaunchInfo looks for.
 */
#include "TempHome.h"
#include "platform/LaunchInfo.h"
#include "platform/LoginItem.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
QString readAll(const QString& path) {
    // A file that can't be opened reads as an empty string, which then fails the content checks.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

TEST(LoginItem, TheAutostartEntryStartsThisProgramMarkedAsALoginLaunch) {
    // This comes before any path is asked for, since the entry is expected under this home's
    // config folder.
    TempHome home;
    const QString path = LoginItem::autostartFilePath();
    EXPECT_EQ(path, home.path() + "/config/autostart/app.glintframe.Glintframe.desktop");
    EXPECT_FALSE(LoginItem::isEnabled());

    ASSERT_TRUE(LoginItem::setEnabled(true));
    EXPECT_TRUE(LoginItem::isEnabled());
    const QString entry = readAll(path);
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nType=Application\n"));
    EXPECT_TRUE(entry.contains("\nExec=\"" + QCoreApplication::applicationFilePath() + "\" --autostart\n"))
        << entry.toStdString();
    // On Unix Qt also reports what the current user may do, as the ReadUser and WriteUser bits.
    // They are masked out so that the comparison sees the owner, group and other bits alone.
    EXPECT_EQ(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), ownerOnly);
    const QFileInfo folder(QFileInfo(path).absolutePath());
    EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());

    // Writing it again replaces it in place; turning it off removes it, twice is harmless.
    ASSERT_TRUE(LoginItem::setEnabled(true));
    // Equal text shows that a second enabling neither appends to the entry nor changes it.
    EXPECT_EQ(readAll(path), entry);
    EXPECT_TRUE(LoginItem::setEnabled(false));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(LoginItem::isEnabled());
    EXPECT_TRUE(LoginItem::setEnabled(false));
}

TEST(LoginItem, AnExistingAutostartFolderKeepsItsMode) {
    TempHome home;
    const QString folder = home.path() + "/config/autostart";
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // The mode is set explicitly because the one mkpath gives depends on the umask.
    QFile::setPermissions(folder, shared);
    ASSERT_TRUE(LoginItem::setEnabled(true));
    EXPECT_EQ(QFileInfo(folder).permissions() &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              shared);
    // The file stays private to its owner even though others may read the folder around it.
    EXPECT_EQ(QFileInfo(LoginItem::autostartFilePath()).permissions() &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              ownerOnly);
}

TEST(LoginItem, OnlyTheAutostartArgumentMarksALoginLaunch) {
    struct Case {
        QStringList arguments;
        bool loginItem;
    };
    const Case cases[] = {
        {{"glintframe", "--autostart"}, true},
        {{"glintframe"}, false},
        {{"glintframe", "glintframe://onboarding"}, false},
        {{"--autostart"}, false}, // the program's own name is not an argument
    };
    for (const Case& c : cases) {
        LaunchInfo::setArgumentsForTesting(c.arguments);
        EXPECT_EQ(LaunchInfo::launchedAsLoginItem(), c.loginItem) << c.arguments.join(' ').toStdString();
    }
    // The arguments belong to no object that ends with this test, so the last case's list must not
    // be left set for later ones.
    LaunchInfo::setArgumentsForTesting(std::nullopt);
}
