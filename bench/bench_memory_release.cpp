// How long the UI thread's own memory calls wait while the program's pool lets go of a photo-sized
// picture (8000 × 8000, 256 MB), as it does when an editor of such a photo closes. Meanwhile this thread,
// standing for the UI thread, makes and drops window-sized pictures (1920 × 1080, 8 MB) as painting does;
// the longest of those steps is the time reported. The baseline, in the same run, lets go of the picture
// in one piece on the pool; the program's way (BackgroundThread::releaseOnPool) hands its pages back a
// few megabytes at a time first. While one thread unmaps memory, every other thread of the process that
// maps or unmaps memory waits for it.
//   build/RelWithDebInfo/bench/bench_memory_release
#include "platform/BackgroundThread.h"

#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>
#include <utility>

namespace {

// Says when what holds it has been let go of.
struct Gone {
    std::atomic<bool>* flag;
    explicit Gone(std::atomic<bool>* f) : flag(f) {}
    Gone(Gone&& other) noexcept : flag(std::exchange(other.flag, nullptr)) {}
    Gone(const Gone&) = delete;
    Gone& operator=(const Gone&) = delete;
    Gone& operator=(Gone&&) = delete;
    ~Gone() {
        if (flag)
            flag->store(true);
    }
};

QImage photo() {
    QImage image(8000, 8000, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xff808080);
    return image;
}

// The longest step of making, touching and dropping a window-sized picture while `letGo` lets go of a
// photo on the pool, over ten photos.
template <typename LetGo> double longestStepMs(LetGo letGo, int* steps) {
    double longest = 0;
    for (int round = 0; round < 10; ++round) {
        std::atomic<bool> gone{false};
        letGo(std::pair(photo(), Gone(&gone)));
        QElapsedTimer step;
        while (!gone.load()) {
            step.start();
            QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
            uchar* bits = frame.bits();
            for (qsizetype at = 0; at < frame.sizeInBytes(); at += 4096)
                bits[at] = 1;
            frame = QImage();
            longest = std::max(longest, double(step.nsecsElapsed()) / 1e6);
            ++*steps;
        }
    }
    return longest;
}

void report(benchmark::State& state, double longestMs, int steps) {
    state.SetIterationTime(longestMs / 1e3);
    state.counters["longest_ui_step_ms"] = longestMs;
    state.counters["ui_steps"] = steps;
}

// Baseline: the picture let go of in one piece on the pool.
void BM_UIStepsWhileThePoolFreesAPhotoAtOnce(benchmark::State& state) {
    for (auto _ : state) {
        int steps = 0;
        const double longest = longestStepMs(
            [](auto&& held) {
                auto shared = std::make_shared<std::decay_t<decltype(held)>>(std::move(held));
                BackgroundThread::pool().start([shared = std::move(shared)]() mutable { shared.reset(); });
            },
            &steps);
        report(state, longest, steps);
    }
}
BENCHMARK(BM_UIStepsWhileThePoolFreesAPhotoAtOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_UIStepsWhileThePoolReleasesAPhoto(benchmark::State& state) {
    for (auto _ : state) {
        int steps = 0;
        const double longest =
            longestStepMs([](auto&& held) { BackgroundThread::releaseOnPool(std::move(held)); }, &steps);
        report(state, longest, steps);
    }
}
BENCHMARK(BM_UIStepsWhileThePoolReleasesAPhoto)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
