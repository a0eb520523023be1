// Hot key to stills: the capture's display grab with its window list, against the raw shared-memory
// grab of the same screens in the same run. Needs an X display; run under
//   xvfb-run -a -s "-screen 0 3840x2160x24" build/bench/bench/bench_capture
// for 4K, and with 1920x1080x24 for 1080p.
#include "capture/engine/CaptureEngine.h"
#include "capture/engine/DisplayCapture.h"
#include "platform/CancellationToken.h"
#include "platform/ScreenGrabber.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <qcorotask.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

// The least a grab can cost: one xcb_shm_get_image per screen into a segment made once.
class RawShmGrab {
public:
    RawShmGrab() {
        conn_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    }
    // addr_ stays null until the first grab has made a segment, so a run without grabs only closes
    // the connection. The detach request goes out while the connection is still open, since it
    // needs conn_.
    ~RawShmGrab() {
        if (addr_) {
            xcb_shm_detach(conn_, seg_);
            shmdt(addr_);
        }
        xcb_disconnect(conn_);
    }
    // The pixels stay in the shared segment and are not copied out, so the result only tells
    // whether the server replied. The rectangle is taken in the coordinates of the root window
    // found in the constructor.
    bool grab(const QRect& r) {
        // Four bytes per pixel: a 3840x2160 screen needs 33,177,600 bytes. The cast on the width
        // makes the whole product a size_t.
        const size_t bytes = size_t(r.width()) * r.height() * 4;
        // The segment only grows. A 1920x1080 grab after a 3840x2160 one reuses the larger
        // segment, so screens of mixed sizes do not reallocate in each iteration.
        if (bytes > size_) {
            if (addr_) {
                xcb_shm_detach(conn_, seg_);
                shmdt(addr_);
            }
            const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            addr_ = shmat(id, nullptr, 0);
            seg_ = xcb_generate_id(conn_);
            // The checked request waits until the server has handled the attach. That has to
            // happen before the segment is marked for removal below.
            std::free(xcb_request_check(conn_, xcb_shm_attach_checked(conn_, seg_, id, 0)));
            // Removal takes effect once the last attachment is gone, so the segment stays usable
            // here and does not outlive its users.
            shmctl(id, IPC_RMID, nullptr);
            size_ = bytes;
        }
        // Waiting for the reply makes the grab synchronous: the server has filled the segment by
        // then. The reply itself carries no pixels and is freed with free().
        auto* reply =
            xcb_shm_get_image_reply(conn_,
                                    xcb_shm_get_image(conn_, root_, int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()),
                                                      uint16_t(r.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
                                    nullptr);
        const bool ok = reply != nullptr;
        std::free(reply);
        return ok;
    }

private:
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_shm_seg_t seg_ = 0;
    void* addr_ = nullptr;
    size_t size_ = 0;
};

void BM_HotkeyToStills(benchmark::State& state) {
    const QList<ScreenDescription> screens = ScreenGrabber::screens();
    if (screens.isEmpty()) {
        state.SkipWithError("no X screens");
        return;
    }
    // Made outside the loop, so the connection is not timed; the segment is created in the first
    // timed raw pass.
    RawShmGrab raw;
    double rawNs = 0, engineNs = 0;
    qsizetype frames = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        for (const ScreenDescription& s : screens)
            raw.grab(s.nativeGeometry);
        rawNs += double(timer.nsecsElapsed());

        timer.start();
        // waitFor runs an event loop until the capture task finishes, so its waiting time counts
        // towards stills_ms.
        const QList<CaptureFrame> captured = QCoro::waitFor(DisplayCapture::captureDisplays(CancellationToken()));
        engineNs += double(timer.nsecsElapsed());
        frames = captured.size();
        benchmark::DoNotOptimize(captured);
    }
    const double n = double(state.iterations());
    // Summed nanoseconds to milliseconds per iteration: 60,000,000 ns over 10 iterations gives 6.
    // The library's own time covers both grabs together, hence these separate counters.
    state.counters["raw_ms"] = rawNs / n / 1e6;
    state.counters["stills_ms"] = engineNs / n / 1e6;
    state.counters["ratio"] = engineNs / rawNs;
    state.counters["screens"] = double(frames);
    const QRect first = screens.first().nativeGeometry;
    state.SetLabel(QStringLiteral("%1x%2").arg(first.width()).arg(first.height()).toStdString());
}
BENCHMARK(BM_HotkeyToStills)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole entry point, as a hot key runs it: busy guard, frontmost window, permission, analytics,
// the preparation task and the stills, until the overlay would open.
void BM_EngineStartToFrames(benchmark::State& state) {
    const QList<ScreenDescription> screens = ScreenGrabber::screens();
    if (screens.isEmpty()) {
        state.SkipWithError("no X screens");
        return;
    }
    CaptureEngine& engine = CaptureEngine::shared();
    RawShmGrab raw;
    double rawNs = 0, engineNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        for (const ScreenDescription& s : screens)
            raw.grab(s.nativeGeometry);
        rawNs += double(timer.nsecsElapsed());

        QEventLoop loop;
        // The loop is the receiver, so the connection ends with it at the close of each iteration
        // and connections do not pile up on the shared engine.
        QObject::connect(&engine, &CaptureEngine::framesCaptured, &loop, &QEventLoop::quit);
        timer.start();
        engine.startCapture(CaptureSelectionMode::fullScreen);
        loop.exec();
        engineNs += double(timer.nsecsElapsed());
    }
    state.counters["raw_ms"] = rawNs / double(state.iterations()) / 1e6;
    state.counters["engine_ms"] = engineNs / double(state.iterations()) / 1e6;
    state.counters["ratio"] = engineNs / rawNs;
}
BENCHMARK(BM_EngineStartToFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
