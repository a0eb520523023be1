// The stall check's own test, against a planted fault (tests/support/planted-stall/main.cpp): a UI
// thread that waits while the program's own workers fill every processor must be judged frozen for
// the whole wait, however much of it the UI thread spent queued behind those workers.
#include "ScenarioHarness.h"
#include "StallWatch.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace Scenario {
namespace {

TEST(StallWatchCheck, AUIThreadWaitingForItsOwnWorkersOnEveryProcessorIsCaught) {
    const QString program = qEnvironmentVariable("GF_PLANTED_STALL_PROGRAM");
    ASSERT_FALSE(program.isEmpty()) << "GF_PLANTED_STALL_PROGRAM names the planted program (see tests/CMakeLists.txt)";
    QProcess planted;
    planted.start(program, {});
    ASSERT_TRUE(planted.waitForStarted(30000)) << planted.errorString().toStdString();
    StallWatch watch(planted.processId());
    EXPECT_TRUE(waitFor([&] { return watch.answeredSoFar() > 0; }, 30000))
        << "the planted program's window never answered a ping";
    planted.write("go\n");
    QByteArray output;
    EXPECT_TRUE(waitFor(
        [&] {
            output += planted.readAllStandardOutput();
            return output.contains("done");
        },
        120000))
        << "the planted program's workers never finished";
    const int answeredAfterWait = watch.answeredSoFar();
    EXPECT_TRUE(waitFor([&] { return watch.answeredSoFar() > answeredAfterWait; }, 30000));
    const PingAnswers answers = watch.stop();
    planted.write("quit\n");
    if (!planted.waitForFinished(30000))
        planted.kill();
    EXPECT_GT(answers.longestMs, stallLimitMs()) << "not caught: " << answers.summary().toStdString();
}

} // namespace
} // namespace Scenario
