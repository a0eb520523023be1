#include "OrdinaryFileAccess.h"
#include "StallWatch.h"
#include "ThreadSignal.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {
// Once the tests are over the process has only to end. One that does not would keep its ctest entry open
// until the timeout with nothing said: after a minute it says what its threads are doing, with their
// stacks where gdb is at hand, and ends with 70.
void watchTheEnd() {
    // Raised by the process's own exit handlers, after main returned (left alive: the thread outlives main).
    static auto* const ended = new ThreadSignal;
    std::atexit([] { ended->raise(); });
    std::thread([] {
        if (ended->waitFor(std::chrono::minutes(1)))
            return;
        std::fprintf(stderr, "the scenarios' process did not end within a minute of its last test; its threads: %s\n",
                     Scenario::threadsDoing(::getpid()).toLocal8Bit().constData());
        std::fflush(stderr);
        const std::string gdb =
            "gdb -p " + std::to_string(::getpid()) + " -batch -ex 'thread apply all bt' </dev/null >&2 2>/dev/null";
        [[maybe_unused]] const int ignored = std::system(gdb.c_str());
        std::_Exit(70);
    }).detach();
}
} // namespace

// Scenarios run inside a Qt application of their own on the test's desktop: its windows are the
// "other applications" a user works in, and it reads the clipboard and the screen as any client does.
int main(int argc, char** argv) {
    meetFileModesAsAnyUser();
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "scenarios need an X display: run them through tests/support/scripts/with-desktop\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int result = RUN_ALL_TESTS();
    watchTheEnd();
    // A skipped scenario shows as skipped in ctest (SKIP_RETURN_CODE), not as passed.
    return result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? 77 : result;
}
