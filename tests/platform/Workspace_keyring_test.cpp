// "Show in Files" on a private session bus: a file manager of our own answers ShowItems.
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class FakeFileManager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("ShowItems"))
            return false;
        shown = message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
    QStringList shown;
};
} // namespace

TEST(Workspace, ShowInFilesAsksTheFileManagerWithoutWaitingForItsAnswer) {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-files"));
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    FakeFileManager files;
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &files));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QList<QUrl> foldersOpened;
    Workspace::setRevealFallbackHandlerForTesting([&](const QUrl& url) { foldersOpened.append(url); });

    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("shot.png"));
    QFile(path).open(QIODevice::WriteOnly);

    ASSERT_TRUE(Workspace::revealFile(path));
    // The file manager (served on this same thread) cannot have answered a call that blocked here.
    EXPECT_TRUE(files.shown.isEmpty()) << "the call returned before the file manager answered";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files.shown.isEmpty(); }, 30000));
    EXPECT_EQ(files.shown, QStringList{QUrl::fromLocalFile(path).toString()});
    QTest::qWait(100); // deliberately a moment in which no folder may open
    EXPECT_TRUE(foldersOpened.isEmpty()) << "a file manager that answers is not bypassed";

    // Without a file manager the folder opens instead.
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    ASSERT_TRUE(Workspace::revealFile(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !foldersOpened.isEmpty(); }, 30000));
    EXPECT_EQ(foldersOpened.first(), QUrl::fromLocalFile(tmp.path()));
    Workspace::setRevealFallbackHandlerForTesting(nullptr);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-files"));
}
