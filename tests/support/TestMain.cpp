#include "TempHome.h"
#include "app/RoomWiring.h"

#include <QApplication>
#include <gtest/gtest.h>

// Every test executable runs inside a QApplication with all XDG folders pointed at a fresh temp home,
// so no test reads or writes the developer's own settings, history or trace.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TempHome home;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glintframe"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The capture engine opens its overlays through the factories the application installs at launch.
    RoomWiring::connect();
    return RUN_ALL_TESTS();
}
