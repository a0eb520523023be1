#include "platform/ChildProcess.h"
#include "support/Eventually.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <signal.h>

namespace {
bool alive(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}
} // namespace

TEST(ChildProcess, StoppingNeverWaitsForTheProcess) {
    // A process that ignores the end of its input and the request to terminate: stopping it used to
    // block the caller (the UI thread) for its grace time and more.
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), QStringLiteral("trap '' TERM; while :; do sleep 0.05; done")};
    options.environment = QProcessEnvironment::systemEnvironment();
    ChildProcess child(options);
    QString error;
    ASSERT_TRUE(child.start(&error)) << error.toStdString();
    const qint64 pid = child.processId();
    QSignalSpy exits(&child, &ChildProcess::exited);

    child.stop(60'000);
    // Back at once, the process still within its grace time; nothing more is reported of it.
    EXPECT_FALSE(child.isRunning());
    EXPECT_TRUE(alive(pid));

    // With a short grace it is asked to terminate, ignores that, and is killed, all on the event loop.
    ChildProcess second(options);
    ASSERT_TRUE(second.start(&error)) << error.toStdString();
    const qint64 secondPid = second.processId();
    second.stop(50);
    EXPECT_TRUE(alive(secondPid));
    GF_TRY_VERIFY_WITH_TIMEOUT(!alive(secondPid), 5000);
    EXPECT_EQ(exits.count(), 0);
    ::kill(pid_t(pid), SIGKILL);
}
