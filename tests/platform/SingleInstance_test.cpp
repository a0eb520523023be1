#include "TempHome.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Runs `work` on another thread and returns what it returned. The work blocks as a second process
// would; this thread, as the first instance, keeps its event loop running meanwhile.
template <typename Work> auto whileThisInstanceServes(Work work) {
    auto result = std::async(std::launch::async, std::move(work));
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}

// The later launch blocks while it hands over its links.
bool forwardFromAnotherLaunch(const QStringList& urls, const QString& path) {
    return whileThisInstanceServes([&] { return SingleInstance::forwardToRunning(urls, path, 2000); });
}

// A first instance on a fresh socket path (listening once the test has asked it to), and what it hears.
struct FirstInstance {
    QTemporaryDir dir;
    const QString path = dir.path() + "/gf.sock";
    SingleInstance primary{path};
    QSignalSpy received{&primary, &SingleInstance::messageReceived};
};

// A Unix socket bound at path; -1 when that fails.
int boundSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    if (size_t(native.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a crashed instance leaves behind: a socket file nobody listens on.
void leaveStaleSocket(const QString& path) {
    const int fd = boundSocket(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
}
} // namespace

TEST(SingleInstance, ALaterLaunchHandsItsLinksToTheRunningInstance) {
    FirstInstance first;
    const QString& path = first.path;
    QSignalSpy& received = first.received;
    ASSERT_TRUE(first.primary.listen());

    const QStringList links{"glintframe://onboarding", "glintframe://cloud-auth?token=a%20b"};
    EXPECT_TRUE(forwardFromAnotherLaunch(links, path));
    ASSERT_TRUE(received.count() == 1 || received.wait(2000));
    EXPECT_EQ(received.at(0).at(0).toStringList(), links);

    // A plain second launch (no links) reaches it as an empty list: the running instance reopens.
    EXPECT_TRUE(forwardFromAnotherLaunch({}, path));
    ASSERT_TRUE(received.count() == 2 || received.wait(2000));
    EXPECT_TRUE(received.at(1).at(0).toStringList().isEmpty());

    // Only this user may connect.
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFileDevice::WriteGroup | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

TEST(SingleInstance, WithNoInstanceRunningTheLaunchGoesAhead) {
    QTemporaryDir dir;
    EXPECT_FALSE(SingleInstance::forwardToRunning({"glintframe://onboarding"}, dir.path() + "/gf.sock", 500));
}

TEST(SingleInstance, OnlyOneInstanceListens) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/gf.sock";
    SingleInstance first(path);
    ASSERT_TRUE(first.listen());
    SingleInstance second(path);
    EXPECT_FALSE(second.listen());
    // The first one still answers.
    EXPECT_TRUE(forwardFromAnotherLaunch({"glintframe://onboarding"}, path));
}

TEST(SingleInstance, ASocketLeftByACrashedInstanceIsTakenOver) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/gf.sock";
    leaveStaleSocket(path);
    EXPECT_FALSE(SingleInstance::forwardToRunning({}, path, 500));

    SingleInstance primary(path);
    ASSERT_TRUE(primary.listen());
    QSignalSpy received(&primary, &SingleInstance::messageReceived);
    EXPECT_TRUE(forwardFromAnotherLaunch({"glintframe://intelligent-capture"}, path));
    ASSERT_TRUE(received.count() == 1 || received.wait(2000));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"glintframe://intelligent-capture"});
}

TEST(SingleInstance, AnUnreadableMessageIsIgnored) {
    FirstInstance first;
    const QString& path = first.path;
    QSignalSpy& received = first.received;
    ASSERT_TRUE(first.primary.listen());
    const QByteArray answer = whileThisInstanceServes([&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(2000))
            return QByteArray("not connected");
        socket.write("{\"not\": \"a list\"}\n");
        socket.waitForBytesWritten(2000);
        socket.waitForDisconnected(2000);
        return socket.readAll();
    });
    EXPECT_EQ(answer, QByteArray()); // no "ok": the launch would go ahead on its own
    EXPECT_EQ(received.count(), 0);
}

TEST(SingleInstance, TheDefaultSocketIsInAPrivateFolder) {
    TempHome home;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString path = SingleInstance::defaultSocketPath();
    qputenv("XDG_RUNTIME_DIR", runtime);
    const QFileInfo folder(QFileInfo(path).absolutePath());
    EXPECT_TRUE(folder.isDir());
    EXPECT_FALSE(folder.isSymLink());
    EXPECT_EQ(folder.ownerId(), ::getuid());
    EXPECT_EQ(folder.permissions() &
                  (QFileDevice::WriteGroup | QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());
}

namespace {
// What a stopped (SIGSTOP) or hung first instance looks like from outside: a socket that listens, so
// connections complete in the kernel, while nobody ever accepts or answers.
struct StoppedInstance {
    int fd = -1;
    explicit StoppedInstance(const QString& path) : fd(boundSocket(path)) {
        if (fd < 0 || ::listen(fd, 8) != 0)
            ADD_FAILURE() << "could not listen on " << path.toStdString();
    }
    ~StoppedInstance() { ::close(fd); }
};

struct LaunchResult {
    std::optional<int> exitCode;
    QStringList told;
    QStringList urlsLeft;
};

LaunchResult launch(QStringList urls, const QString& path) {
    LaunchResult result;
    result.exitCode = whileThisInstanceServes([&] {
        return SingleInstance::handOffLaunch(
            urls, [&](const QString& text) { result.told << text; }, path, 500);
    });
    result.urlsLeft = urls;
    return result;
}
} // namespace

TEST(SingleInstance, ALaterLaunchNeverRunsBesideAnInstanceItCannotReach) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/gf.sock";
    StoppedInstance stopped(path);
    QElapsedTimer clock;
    clock.start();
    const LaunchResult result = launch({"glintframe://onboarding"}, path);
    EXPECT_EQ(result.exitCode, std::optional<int>(1));
    EXPECT_EQ(result.told, QStringList{SingleInstance::notRespondingMessage()});
    EXPECT_LT(clock.elapsed(), 5000);
    // The path stays the stopped instance's: a fresh one does not take it over either.
    SingleInstance second(path);
    EXPECT_FALSE(second.listen());
}

TEST(SingleInstance, LinksReportedAsNotHandedOverAreNeverOpenedLater) {
    FirstInstance first;
    const QString& path = first.path;
    QSignalSpy& received = first.received;
    ASSERT_TRUE(first.primary.listen());
    // The running instance is busy (its event loop does not run) while the launch waits: the launch
    // gives up and tells the user the link was not handed over.
    QStringList told;
    QStringList urls{"glintframe://intelligent-capture"};
    EXPECT_EQ(SingleInstance::handOffLaunch(
                  urls, [&](const QString& text) { told << text; }, path, 300),
              std::optional<int>(1));
    EXPECT_EQ(told, QStringList{SingleInstance::notRespondingMessage()});
    // When the instance wakes up, the message is waiting for it; it must not act on it.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(received.count(), 0);
    // A launch it answers in time is still handed over.
    EXPECT_TRUE(forwardFromAnotherLaunch({"glintframe://onboarding"}, path));
    ASSERT_TRUE(received.count() == 1 || received.wait(2000));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"glintframe://onboarding"});
}

TEST(SingleInstance, LinksOverTheLimitAreRefusedWithAMessage) {
    FirstInstance first;
    const QString& path = first.path;
    QSignalSpy& received = first.received;
    ASSERT_TRUE(first.primary.listen());
    const QString huge = "glintframe://cloud-auth?token=" + QString(100 * 1024, QLatin1Char('a'));

    // Alone, it ends the launch with the message; the running instance hears nothing.
    LaunchResult result = launch({huge}, path);
    EXPECT_EQ(result.exitCode, std::optional<int>(1));
    EXPECT_EQ(result.told, QStringList{SingleInstance::linkTooLongMessage()});
    EXPECT_EQ(SingleInstance::handOff({huge}, path), SingleInstance::HandOff::tooLong);

    // Beside a normal link, the normal one is still handed over.
    result = launch({huge, "glintframe://onboarding"}, path);
    EXPECT_EQ(result.exitCode, std::optional<int>(0));
    EXPECT_EQ(result.told, QStringList{SingleInstance::linkTooLongMessage()});
    ASSERT_TRUE(received.count() == 1 || received.wait(2000));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"glintframe://onboarding"});

    // With no instance running, a normal launch goes ahead with what is left.
    QTemporaryDir empty;
    result = launch({"glintframe://onboarding"}, empty.path() + "/gf.sock");
    EXPECT_EQ(result.exitCode, std::nullopt);
    EXPECT_TRUE(result.told.isEmpty());
    EXPECT_EQ(result.urlsLeft, QStringList{"glintframe://onboarding"});
}
