#include "OrdinaryFileAccess.h"

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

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
    // A skipped scenario shows as skipped in ctest (SKIP_RETURN_CODE), not as passed.
    return result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? 77 : result;
}
