// Hot key to the first painted overlay frame: from the capture entry point (busy guard, frontmost
// window, permission, stills with their window lists) until the overlay's drawing view has painted
// once and the X server has the frame, the overlay closed again after every iteration. The raw
// shared-memory grab of the same screens runs in the same run as the baseline. Needs an X display
// (Qt runs on xcb here whatever QT_QPA_PLATFORM says); for the 1080p figure on two cores:
//   xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 0,1 build/bench/bench/bench_capture_overlay_open
#include "app/AppServices.h"
#include "app/RoomWiring.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/overlay/CaptureOverlayController.h"
#include "capture/overlay/CaptureOverlayDrawingView.h"
#include "capture/overlay/CaptureWindow.h"
#include "history/HistoryService.h"
#include "platform/ScreenGrabber.h"
#include "platform/TraceLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// Waits for everything Qt has sent to the X server so far to be processed there, so a frame that Qt
// flushed counts only once the server holds it.
void syncWithServer() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    xcb_connection_t* conn = x11->connection();
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}

// Sees the first paint of an overlay drawing view after it is armed, and ends the loop once that paint
// and the window flush it belongs to are done: the zero timer fires after the repaint that delivered
// the paint event has returned.
class FirstPaintWatcher : public QObject {
public:
    void arm(QEventLoop* loop) {
        loop_ = loop;
        painted_ = false;
    }
    bool painted() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (loop_ && event->type() == QEvent::Paint && qobject_cast<CaptureOverlayDrawingView*>(watched)) {
            painted_ = true;
            QTimer::singleShot(0, loop_, &QEventLoop::quit);
            loop_ = nullptr;
        }
        return false;
    }

private:
    QEventLoop* loop_ = nullptr;
    bool painted_ = false;
};

CaptureOverlayController* openOverlay() {
    return qobject_cast<CaptureOverlayController*>(CaptureEngine::shared().overlay());
}

bool anyCaptureWindowVisible() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<CaptureWindow*>(w) && w->isVisible())
            return true;
    return false;
}

// Closes the overlay and lets the deferred deletions and unmaps run, so the next iteration starts
// from the state a hot key finds between captures.
void closeOverlay() {
    if (CaptureOverlayController* overlay = openOverlay())
        overlay->close();
    QElapsedTimer guard;
    guard.start();
    while ((openOverlay() || anyCaptureWindowVisible() || CaptureEngine::shared().isPreparing()) &&
           guard.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    syncWithServer();
}

void BM_HotkeyToFirstOverlayFrame(benchmark::State& state) {
    const QList<ScreenDescription> screens = ScreenGrabber::screens();
    if (screens.isEmpty() || !ScreenGrabber::shared().isAvailable()) {
        state.SkipWithError("no X screens");
        return;
    }
    CaptureEngine& engine = CaptureEngine::shared();
    engine.setPermissionCheckForTesting([] { return true; });
    // The application builds the pooled overlay windows at launch.
    CaptureOverlayController::prepareWindows();
    QCoreApplication::processEvents();

    FirstPaintWatcher watcher;
    qApp->installEventFilter(&watcher);
    // The first capture of the process (accessibility bridge on the session bus, the window's first
    // backing store and map, fonts) is reported on its own; benchmark calls this function several
    // times, so it is kept across calls.
    static double coldNs = -1, coldStillsNs = -1;
    double rawNs = 0, framesNs = 0, paintedNs = 0;
    int failures = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        for (const ScreenDescription& s : screens) {
            const std::optional<QImage> still = ScreenGrabber::shared().grabRootRect(s.nativeGeometry);
            benchmark::DoNotOptimize(still);
        }
        rawNs += double(timer.nsecsElapsed());

        QEventLoop loop;
        watcher.arm(&loop);
        qint64 framesAt = -1;
        const QMetaObject::Connection frames =
            QObject::connect(&engine, &CaptureEngine::framesCaptured, [&] { framesAt = timer.nsecsElapsed(); });
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(5000);
        timer.start();
        engine.startCapture(CaptureSelectionMode::smart);
        loop.exec();
        syncWithServer();
        const qint64 elapsed = timer.nsecsElapsed();
        QObject::disconnect(frames);
        if (!watcher.painted() || framesAt < 0)
            ++failures;
        paintedNs += double(elapsed);
        framesNs += double(framesAt);
        if (coldNs < 0) {
            coldNs = double(elapsed);
            coldStillsNs = double(framesAt);
        }
        state.SetIterationTime(double(elapsed) / 1e9);
        closeOverlay();
    }
    qApp->removeEventFilter(&watcher);
    engine.setPermissionCheckForTesting(nullptr);
    if (failures > 0) {
        state.SkipWithError("the overlay did not paint within 5 s");
        return;
    }
    const double n = double(state.iterations());
    state.counters["raw_grab_ms"] = rawNs / n / 1e6;
    state.counters["stills_ms"] = framesNs / n / 1e6;
    state.counters["first_frame_ms"] = paintedNs / n / 1e6;
    state.counters["cold_first_ms"] = coldNs / 1e6;
    state.counters["cold_stills_ms"] = coldStillsNs / 1e6;
    state.counters["ratio"] = paintedNs / rawNs;
    const QRect first = screens.first().nativeGeometry;
    state.SetLabel(
        QStringLiteral("%1x%2 screens=%3").arg(first.width()).arg(first.height()).arg(screens.size()).toStdString());
}
BENCHMARK(BM_HotkeyToFirstOverlayFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    // The overlay has to reach a real X server to be measured; the offscreen platform would paint nowhere.
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_capture_overlay_open: no DISPLAY, skipped\n");
        return 0;
    }
    QApplication app(argc, argv);
    // Every capture writes trace lines; they go to a throwaway file rather than the user's trace.
    QTemporaryDir traceDir;
    // The engine opens its overlay through the factory the application installs at launch, with a
    // history of the bench's own.
    AppServices services(HistoryService::atPath(traceDir.filePath(QStringLiteral("history.sqlite"))));
    RoomWiring::connect(services);
    TraceLog::setPathForTesting(traceDir.filePath(QStringLiteral("trace.log")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
