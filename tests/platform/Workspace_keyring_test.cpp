// "Show in Files" on a private session bus: a file manager of our own answers ShowItems.
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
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

    // The program hears the file manager's answer through a watcher it keeps beside the application; once
    // the watcher has gone, the answer has been handled.
    const auto answerPending = [] {
        return !qApp->findChildren<QDBusPendingCallWatcher*>(Qt::FindDirectChildrenOnly).isEmpty();
    };
    ASSERT_FALSE(answerPending());
    ASSERT_TRUE(Workspace::revealFile(path));
    ASSERT_TRUE(answerPending()) << "the answer is no longer awaited where this test looks for it";
    // The file manager (served on this same thread) cannot have answered a call that blocked here.
    EXPECT_TRUE(files.shown.isEmpty()) << "the call returned before the file manager answered";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files.shown.isEmpty(); }, 30000));
    EXPECT_EQ(files.shown, QStringList{QUrl::fromLocalFile(path).toString()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answerPending(); }, 30000)) << "the answer was never handled";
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
