// The stall check's own tests, against a planted program (tests/support/planted-stall/main.cpp): a UI
// thread that waits while the program's own workers fill every processor must be judged frozen for
// the whole wait, however much of it the UI thread spent queued behind those workers; and one that
// answers every ping within about 20 ms must not be, however long the watch's own work takes.
#include "ScenarioHarness.h"
#include "StallWatch.h"

#include <QProcess>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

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

// The watch finds the program's windows by walking every window on the screen, and reads the
// program's threads in /proc: work of its own that takes long among a hundred thousand windows. An
// answer that arrives meanwhile is the program's answer at that moment, not when the watch is done.
TEST(StallWatchCheck, TheWatchsOwnWorkIsNeverCountedAsTheProgramsWait) {
    const QString program = qEnvironmentVariable("GF_PLANTED_STALL_PROGRAM");
    ASSERT_FALSE(program.isEmpty()) << "GF_PLANTED_STALL_PROGRAM names the planted program (see tests/CMakeLists.txt)";
    // A hundred thousand windows of another client, never mapped, until this test ends.
    xcb_connection_t* crowd = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(crowd));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(crowd)).data;
    for (int i = 0; i < 100000; ++i)
        xcb_create_window(crowd, XCB_COPY_FROM_PARENT, xcb_generate_id(crowd), screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    std::free(xcb_get_input_focus_reply(crowd, xcb_get_input_focus(crowd), nullptr)); // a round trip: all are made
    QProcess planted;
    planted.start(program, {});
    ASSERT_TRUE(planted.waitForStarted(30000)) << planted.errorString().toStdString();
    StallWatch watch(planted.processId());
    EXPECT_TRUE(waitFor([&] { return watch.answeredSoFar() > 0; }, 60000))
        << "the planted program's window never answered a ping";
    planted.write("busy\n");
    QByteArray output;
    EXPECT_TRUE(waitFor(
        [&] {
            output += planted.readAllStandardOutput();
            return output.contains("busy");
        },
        30000));
    // A few seconds of answers, each up to 20 ms late, while the watch walks the windows again and again.
    const int answeredBefore = watch.answeredSoFar();
    EXPECT_TRUE(waitFor([&] { return watch.answeredSoFar() > answeredBefore + 200; }, 120000));
    const PingAnswers answers = watch.stop();
    planted.write("quit\n");
    if (!planted.waitForFinished(30000))
        planted.kill();
    xcb_disconnect(crowd);
    // Never late by more than 20 ms of its own work: judged so within five times that, well below any
    // limit a scenario sets.
    EXPECT_LE(answers.longestMs, 100.0) << answers.summary().toStdString();
}

} // namespace
} // namespace Scenario
