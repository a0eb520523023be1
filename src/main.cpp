#include "platform/TraceLog.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("offscreen")) {
        std::fprintf(stderr, "Glintframe needs an X11 session: DISPLAY is not set.\n"
                             "Start it from your desktop, or try it under Xvfb with scripts/xsession.\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("xcb") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glintframe"));
    QApplication::setOrganizationDomain(QStringLiteral("glintframe.app"));
    QApplication::setApplicationVersion(QStringLiteral(GLINTFRAME_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    debugTrace(QStringLiteral("[Glintframe] launched version=%1").arg(QStringLiteral(GLINTFRAME_VERSION)));
    return app.exec();
}
