#include "app/SystemPermissions.h"

#include "app/AppDelegate.h"
#include "platform/SingleInstance.h"
#include "platform/TraceLog.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

namespace {
std::function<void(const QString&, const QString&)> g_alertPresenter;
std::function<void()> g_quitHandler;

void showAlert(const QString& title, const QString& text) {
    if (g_alertPresenter) {
        g_alertPresenter(title, text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
} // namespace

namespace SystemPermissions {
bool relaunch() {
    // The new instance must not find this one still listening and hand its launch back to us.
    SingleInstance::releaseForRelaunch();
    const bool started = Workspace::launchNewInstance({QStringLiteral("--relaunch")});
    debugTrace(QStringLiteral("[Glintframe] relaunch started=%1").arg(started ? 1 : 0));
    if (!started) {
        SingleInstance::resumeAfterFailedRelaunch();
        showAlert(QStringLiteral("Glintframe Could Not Restart"),
                  QStringLiteral("Glintframe could not start a new copy of itself, so it keeps running. Quit "
                                 "Glintframe and open it again for the new permission to take effect."));
        return false;
    }
    // The normal quit path (applicationWillTerminate through aboutToQuit) runs; no open window can
    // refuse it, or two copies would run.
    QTimer::singleShot(0, qApp, [] {
        if (g_quitHandler)
            g_quitHandler();
        else if (appDelegate)
            appDelegate->terminate();
        else
            QCoreApplication::exit(0);
    });
    return true;
}

void setQuitHandlerForTesting(std::function<void()> handler) {
    g_quitHandler = std::move(handler);
}

void setAlertPresenterForTesting(std::function<void(const QString&, const QString&)> presenter) {
    g_alertPresenter = std::move(presenter);
}
} // namespace SystemPermissions
