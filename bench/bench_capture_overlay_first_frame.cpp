// The UI thread's share of the capture overlay's first frame: the screen's still copied by the backdrop
// view into a paint buffer that was just made, as a window's buffer is after it was handed back while
// idle. Made as Qt makes it on X11 (a shared-memory segment, its pages mapped), the buffer is fresh
// memory; on a virtual machine its first use dominates the frame.
//  - BM_FirstFrameBefore (the baseline): the earlier paint (a stretched draw of the dirty rectangle) into
//    the fresh buffer, which is only mapped, as the window used to do before showing.
//  - BM_FirstFrameAfter: the backdrop view's paint into a fresh buffer whose pages a worker wrote
//    beforehand (CaptureWindow::readyPaintBuffers), that worker not timed: the UI thread answers
//    events meanwhile.
//  - BM_FrameBefore / BM_FrameAfter: a later frame, the buffer in use, so neither path pays for memory.
// Each iteration's buffer is new; the figure is manual time (the paint alone).
#include "OffscreenBenchmarks.h"
#include "ScreenshotLikeImage.h"
#include "capture/overlay/CaptureOverlayBackdropView.h"
#include "platform/PageMapping.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>

namespace {

// A paint buffer as the X11 backing store makes one: a shared-memory segment of the window's size.
struct FreshBuffer {
    uchar* bits = nullptr;
    size_t bytes = 0;
    QImage image;
    FreshBuffer(int w, int h) : bytes(size_t(w) * size_t(h) * 4) {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* addr = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
        if (addr != reinterpret_cast<void*>(-1)) {
            bits = static_cast<uchar*>(addr);
            image = QImage(bits, w, h, qsizetype(w) * 4, QImage::Format_RGB32);
        }
    }
    ~FreshBuffer() {
        image = QImage();
        if (bits)
            shmdt(bits);
    }
};

// The backdrop's earlier paint: the still stretched over the view, the dirty rectangle in floating point.
void paintBefore(QPainter& painter, const QImage& image, const QRect& dirty) {
    const QRectF source(dirty.x() * 1.0, dirty.y() * 1.0, dirty.width() * 1.0, dirty.height() * 1.0);
    painter.drawImage(QRectF(dirty), image, source);
}

struct Backdrop {
    CaptureOverlayBackdropView view;
    explicit Backdrop(const QImage& image, int w, int h) {
        view.resize(w, h);
        view.setImage(image);
    }
    void paint(QImage& target) { view.render(&target, QPoint(), QRegion(), QWidget::RenderFlags()); }
};

// Paints one frame by the earlier or the present path and answers how long that took on this thread.
double paintSeconds(Backdrop& backdrop, const QImage& image, QImage& target, bool after) {
    const auto start = std::chrono::steady_clock::now();
    if (after) {
        backdrop.paint(target);
    } else {
        QPainter painter(&target);
        paintBefore(painter, image, target.rect());
    }
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(target.constBits());
    return std::chrono::duration<double>(end - start).count();
}

void firstFrame(benchmark::State& state, bool after) {
    const int w = int(state.range(0)), h = w * 9 / 16;
    const QImage image = screenshotLike(w, h);
    Backdrop backdrop(image, w, h);
    for (auto _ : state) {
        FreshBuffer buffer(w, h);
        if (buffer.image.isNull()) {
            state.SkipWithError("no shared memory");
            return;
        }
        PageMapping::mapForWriting(buffer.bits, buffer.bytes);
        if (after) {
            std::thread worker([&] { PageMapping::touchForWriting(buffer.bits, buffer.bytes); });
            worker.join();
        }
        state.SetIterationTime(paintSeconds(backdrop, image, buffer.image, after));
    }
}

void laterFrame(benchmark::State& state, bool after) {
    const int w = int(state.range(0)), h = w * 9 / 16;
    const QImage image = screenshotLike(w, h);
    Backdrop backdrop(image, w, h);
    FreshBuffer buffer(w, h);
    if (buffer.image.isNull()) {
        state.SkipWithError("no shared memory");
        return;
    }
    buffer.image.fill(Qt::black);
    for (auto _ : state)
        state.SetIterationTime(paintSeconds(backdrop, image, buffer.image, after));
}

void BM_FirstFrameBefore(benchmark::State& state) {
    firstFrame(state, false);
}
void BM_FirstFrameAfter(benchmark::State& state) {
    firstFrame(state, true);
}
void BM_FrameBefore(benchmark::State& state) {
    laterFrame(state, false);
}
void BM_FrameAfter(benchmark::State& state) {
    laterFrame(state, true);
}

} // namespace

BENCHMARK(BM_FirstFrameBefore)->Arg(1920)->Arg(3840)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameAfter)->Arg(1920)->Arg(3840)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameBefore)->Arg(1920)->Arg(3840)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameAfter)->Arg(1920)->Arg(3840)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return runBenchmarksOffscreen(argc, argv);
}
