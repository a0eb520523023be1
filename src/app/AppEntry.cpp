#include "app/AppEntry.h"

#include "app/AppDelegate.h"
#include "platform/ActivationPolicy.h"
#include "platform/BackgroundThread.h"
#include "platform/Clipboard.h"
#include "platform/FreedMemory.h"
#include "platform/SingleInstance.h"
#include "platform/TextRecognitionWorker.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// The icons live in the core library; a static library's resources must be registered by hand.
static void initShellResources() {
    Q_INIT_RESOURCE(shell);
}

namespace AppEntry {
int run(int argc, char** argv) {
    // The history's text reader runs this program as a child: no display, no application, no windows.
    if (argc == 2 && std::strcmp(argv[1], TextRecognitionWorker::kOption) == 0)
        return TextRecognitionWorker::serve(STDIN_FILENO, STDOUT_FILENO);
    if (qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("offscreen")) {
        std::fprintf(stderr, "Glintframe needs an X11 session: DISPLAY is not set.\n"
                             "Start it from your desktop, or try it under Xvfb with scripts/xsession.\n");
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    FreedMemory::configureAllocator();
    QApplication app(argc, argv);
    initShellResources();
    QApplication::setApplicationName(QStringLiteral("Glintframe"));
    QApplication::setOrganizationDomain(QStringLiteral("glintframe.app"));
    QApplication::setApplicationVersion(QStringLiteral(GLINTFRAME_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("app.glintframe.Glintframe"));
    QApplication::setQuitOnLastWindowClosed(false);
    TextRecognitionWorker::setProgram(QApplication::applicationFilePath(),
                                      {QString::fromLatin1(TextRecognitionWorker::kOption)});
    // Settings changed on the UI thread (a first capture, a tool chosen) reach the disk on a thread of
    // their own; quitting writes whatever is left.
    UserDefaults::standard().setWritesInBackground(true);

    // Links arrive as plain arguments (the desktop entry passes %u); options start with "--".
    QStringList urls;
    bool relaunch = false;
    for (const QString& arg : QApplication::arguments().mid(1)) {
        if (arg == QLatin1String("--relaunch"))
            relaunch = true;
        else if (!arg.startsWith(QLatin1String("--")))
            urls << arg;
    }
    if (!relaunch) {
        const auto tell = [](const QString& text) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            QMessageBox::warning(nullptr, QStringLiteral("Glintframe"), text);
        };
        if (const auto exitCode = SingleInstance::handOffLaunch(urls, tell))
            return *exitCode;
    }
    SingleInstance instance;
    if (!instance.listen())
        debugTrace(QStringLiteral("[Glintframe] single instance: could not listen; later launches start anew"));

    // The program's pool threads (encoding, decoding, loading) run below the UI thread: however busy
    // they are, the windows keep answering. Qt's global pool keeps the UI thread's priority: the UI
    // thread itself waits on it for large image conversions.
    BackgroundThread::lowerPoolPriority(BackgroundThread::pool());
    AppDelegate delegate;
    appDelegate = &delegate;
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::accessory);
    QObject::connect(&instance, &SingleInstance::messageReceived, &delegate, [&delegate](const QStringList& received) {
        if (received.isEmpty())
            delegate.handleReopen();
        else
            delegate.handleOpenURLs(received);
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &delegate, [&delegate, urls] {
        delegate.applicationDidFinishLaunching();
        if (!urls.isEmpty())
            delegate.handleOpenURLs(urls);
    });
    const int code = app.exec();
    appDelegate = nullptr;
    // What the program put on the clipboard outlives it only where a clipboard manager takes it.
    Clipboard::shared().handOverAtQuit(3000);
    // Quitting has waited for running saves and written the settings. Short work on the shared pool
    // (a thumbnail, a history file) gets a moment to end; text recognition of the history may still be
    // reading a capture on its own threads, and taking Qt down under it crashed while waiting for it
    // held the quit for seconds. It resumes on the next launch, so the process ends here.
    BackgroundThread::waitForPools(1000);
    UserDefaults::standard().synchronize();
    std::fflush(nullptr);
    ::_exit(code);
}
} // namespace AppEntry
