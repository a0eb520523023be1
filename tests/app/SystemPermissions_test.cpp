/*
 * Drives a relaunch against a listening single-instance socket, with launcher, alert and quit
 * replaced by recorders, and checks the capture permission for each session type. A relaunch stops
 * listening, starts the new copy, and then either posts a quit or, if the start failed, shows an
 * alert and listens again. The quit arrives through the event loop, so a test has to turn the loop
 * before judging it.
 */
#include "app/SystemPermissions.h"
#include "platform/CapturePermission.h"
#include "platform/SingleInstance.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <gtest/gtest.h>

namespace {
// The running instance's socket, the launcher, the alerts and the quit, all seen by the test.
struct RelaunchTest : ::testing::Test {
    QTemporaryDir dir;
    // A socket in the test's own folder can't meet that of a running program.
    QString socketPath = dir.path() + "/gf.sock";
    SingleInstance primary{socketPath};
    QList<QStringList> launches;
    QStringList alerts;
    // Starts as true, so a launcher that is never called fails the check for false.
    bool listeningWhenLaunched = true;

    void SetUp() override {
        ASSERT_TRUE(primary.listen());
        SystemPermissions::setAlertPresenterForTesting(
            [this](const QString& title, const QString& text) { alerts << title + ": " + text; });
    }
    void TearDown() override {
        Workspace::setLaunchHandlerForTesting({});
        SystemPermissions::setAlertPresenterForTesting({});
    }
    void launcherAnswers(bool started) {
        Workspace::setLaunchHandlerForTesting([this, started](const QStringList& arguments) {
            launches << arguments;
            // Asked inside the launch callback, because only this moment counts: after a failed
            // start the instance is listening again by the time relaunch() returns.
            listeningWhenLaunched = SingleInstance::forwardToRunning({}, socketPath, 300);
            return started;
        });
    }
    // Whether the application was asked to quit once the event loop ran.
    bool quitRequested() {
        bool quit = false;
        // Installed after relaunch() has returned, which works because the quit is posted and not
        // called directly.
        SystemPermissions::setQuitHandlerForTesting([&] { quit = true; });
        // One turn of the event loop: what was posted before this marker has run when it runs.
        bool turned = false;
        QTimer::singleShot(0, qApp, [&] { turned = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return turned; }, 30000));
        // The handler refers to a local variable, so it must be gone before this returns.
        SystemPermissions::setQuitHandlerForTesting({});
        return quit;
    }
    bool anotherLaunchReachesUs() {
        // Forwarding blocks its caller while the primary is served by this thread's event loop, so
        // it runs on a second thread.
        auto result = std::async(std::launch::async, [&] {
            return SingleInstance::forwardToRunning({"glintframe://onboarding"}, socketPath, 1000);
        });
        // Waits in 5 ms slices and handles events between them; get() is reached only once the
        // result is there.
        while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return result.get();
    }
};
} // namespace

TEST_F(RelaunchTest, QuitsOnlyAfterTheNewInstanceStarted) {
    launcherAnswers(true);
    SystemPermissions::relaunch();
    EXPECT_EQ(launches, QList<QStringList>{{"--relaunch"}});
    // The new instance must be able to take over the socket: this one stopped listening first.
    EXPECT_FALSE(listeningWhenLaunched);
    EXPECT_TRUE(quitRequested());
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(RelaunchTest, AFailedStartKeepsThisInstanceRunningAndSaysSo) {
    launcherAnswers(false);
    SystemPermissions::relaunch();
    EXPECT_EQ(launches.size(), 1);
    EXPECT_FALSE(quitRequested());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith("Glintframe Could Not Restart: Glintframe could not start a new copy"));
    // Later launches still find this instance.
    EXPECT_TRUE(anotherLaunchReachesUs());
}

TEST(CapturePermission, GrantedOnX11AndRefusedOnWaylandWithTheReason) {
    const QByteArray saved = qgetenv("XDG_SESSION_TYPE");
    struct Case {
        const char* session;
        bool granted;
    };
    for (const Case& c : {Case{"x11", true}, Case{"wayland", false}, Case{"", true}}) {
        SCOPED_TRACE(c.session);
        // The variable is changed between calls in one process, so the permission must read it
        // afresh and not keep the first answer.
        qputenv("XDG_SESSION_TYPE", c.session);
        EXPECT_EQ(CapturePermission::preflight(), c.granted);
        // A request gives the same answer as the preflight: the session type decides, and asking
        // can't change it.
        EXPECT_EQ(CapturePermission::request(), c.granted);
        const QString reason = CapturePermission::refusalExplanation();
        if (c.granted) {
            EXPECT_TRUE(reason.isEmpty());
        } else {
            EXPECT_TRUE(reason.contains("only in an X11 session")) << reason.toStdString();
            EXPECT_TRUE(reason.contains("This computer runs a Wayland session")) << reason.toStdString();
        }
    }
    qputenv("XDG_SESSION_TYPE", saved);
}
