// The stall check's own tests, against a planted program (tests/support/planted-stall/main.cpp): a UI
// thread that waits while the program's own workers fill every processor must be judged frozen for
// the whole wait, however much of it the UI thread spent queued behind those workers; and one that
// answers every ping within about 20 ms must not be, however long the watch's own work takes. And the
// harness's judgement of a program's end, against the same program with a worker left running.
#include "ScenarioHarness.h"
#include "StallWatch.h"

#include <QProcess>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace Scenario {
namespace {

// The planted program under a stall watch: told a command, it says a word when it has carried it out.
class Planted {
public:
    void start(int firstAnswerMs) {
        const QString program = qEnvironmentVariable("GF_PLANTED_STALL_PROGRAM");
        ASSERT_FALSE(program.isEmpty())
            << "GF_PLANTED_STALL_PROGRAM names the planted program (see tests/CMakeLists.txt)";
        process_.start(program, {});
        ASSERT_TRUE(process_.waitForStarted(30000)) << process_.errorString().toStdString();
        watch_ = std::make_unique<StallWatch>(process_.processId());
        ASSERT_TRUE(waitFor([&] { return watch_->answeredSoFar() > 0; }, firstAnswerMs))
            << "the planted program's window never answered a ping";
    }
    bool tell(const char* command, const char* said, int ms) {
        process_.write(QByteArray(command) + '\n');
        return waitFor(
            [&] {
                output_ += process_.readAllStandardOutput();
                return output_.contains(said);
            },
            ms);
    }
    int answered() const { return watch_->answeredSoFar(); }
    PingAnswers stop() {
        const PingAnswers answers = watch_->stop();
        process_.write("quit\n");
        if (!process_.waitForFinished(30000))
            process_.kill();
        return answers;
    }

private:
    QProcess process_;
    std::unique_ptr<StallWatch> watch_;
    QByteArray output_;
};

TEST(StallWatchCheck, AUIThreadWaitingForItsOwnWorkersOnEveryProcessorIsCaught) {
    Planted planted;
    ASSERT_NO_FATAL_FAILURE(planted.start(30000));
    EXPECT_TRUE(planted.tell("go", "done", 120000)) << "the planted program's workers never finished";
    const int answeredAfterWait = planted.answered();
    EXPECT_TRUE(waitFor([&] { return planted.answered() > answeredAfterWait; }, 30000));
    const PingAnswers answers = planted.stop();
    EXPECT_GT(answers.longestMs, stallLimitMs()) << "not caught: " << answers.summary().toStdString();
}

// The watch finds the program's windows by walking every window on the screen, and reads the
// program's threads in /proc: work of its own that takes long among a hundred thousand windows. An
// answer that arrives meanwhile is the program's answer at that moment, not when the watch is done.
TEST(StallWatchCheck, TheWatchsOwnWorkIsNeverCountedAsTheProgramsWait) {
    // A hundred thousand windows of another client, never mapped, until this test ends.
    xcb_connection_t* crowd = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(crowd));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(crowd)).data;
    for (int i = 0; i < 100000; ++i)
        xcb_create_window(crowd, XCB_COPY_FROM_PARENT, xcb_generate_id(crowd), screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    std::free(xcb_get_input_focus_reply(crowd, xcb_get_input_focus(crowd), nullptr)); // a round trip: all are made
    Planted planted;
    ASSERT_NO_FATAL_FAILURE(planted.start(60000));
    EXPECT_TRUE(planted.tell("busy", "busy", 30000));
    // A few seconds of answers, each up to 20 ms late, while the watch walks the windows again and again.
    const int answeredBefore = planted.answered();
    EXPECT_TRUE(waitFor([&] { return planted.answered() > answeredBefore + 200; }, 120000));
    const PingAnswers answers = planted.stop();
    xcb_disconnect(crowd);
    // Never late by more than 20 ms of its own work: judged so within five times that, well below any
    // limit a scenario sets.
    EXPECT_LE(answers.longestMs, 100.0) << answers.summary().toStdString();
}

// A program counts as ended once every thread of it has ended or is on its way out, so that the kernel's
// taking down of a large process is not counted against it. A worker still at work after the main thread
// has ended is the program's own work going on: not ended.
TEST(EndCheck, AWorkerGoingOnAfterTheMainThreadEndedIsNotAnEnd) {
    const QString program = qEnvironmentVariable("GF_PLANTED_STALL_PROGRAM");
    ASSERT_FALSE(program.isEmpty()) << "GF_PLANTED_STALL_PROGRAM names the planted program (see tests/CMakeLists.txt)";
    QProcess planted;
    planted.start(program, {});
    ASSERT_TRUE(planted.waitForStarted(30000)) << planted.errorString().toStdString();
    const qint64 pid = planted.processId();
    EXPECT_FALSE(everyThreadEnding(pid)) << "a running program was judged ended: " << threadsDoing(pid).toStdString();
    planted.write("leave\n");
    ASSERT_TRUE(waitFor([&] { return threadsDoing(pid).contains(QStringLiteral("UI Z")); }, 30000))
        << "the main thread did not end: " << threadsDoing(pid).toStdString();
    EXPECT_FALSE(everyThreadEnding(pid)) << "judged ended while a worker goes on: " << threadsDoing(pid).toStdString();
    planted.kill();
    EXPECT_TRUE(planted.waitForFinished(30000));
}

} // namespace
} // namespace Scenario
