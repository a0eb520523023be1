#include "OrdinaryFileAccess.h"
#include "TempHome.h"
#include "app/AppServices.h"
#include "app/RoomWiring.h"
#include "platform/BackgroundThread.h"

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

// Every test executable runs inside a QApplication with all XDG folders pointed at a fresh temp home,
// so no test reads or writes the developer's own settings, history or trace.
int main(int argc, char** argv) {
    meetFileModesAsAnyUser();
    ::testing::InitGoogleTest(&argc, argv);
    std::optional<TempHome> home;
    home.emplace();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glintframe"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The rooms get their shared services and the capture engine its overlays as the application gives
    // them at launch (the history at the temp home's default place).
    // They stay for the whole process: work still on the pool at the end may hold them.
    auto* services = new AppServices;
    RoomWiring::connect(*services);
    int result = RUN_ALL_TESTS();
    // A skip is neither a pass nor a failure: ctest shows the executable as skipped (SKIP_RETURN_CODE).
    if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        result = 77;
    // Leave the way the program quits: give work still on the pool a moment, then end without waiting for
    // it for ever (the application's destructor would).
    if (!BackgroundThread::waitForPools(2000))
        std::fprintf(stderr, "note: work was still running on the thread pool when the tests ended\n");
    home.reset();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(result);
}
