// What one new frame of a scrolling capture costs from its arrival to its rows being in the stitched
// image, at a 1920-wide crop: preparing it (narrow buffer, thumbnail, a hash per full row), matching
// it against the last accepted frame, checking the seam at full width and cutting and appending the
// new rows. The baseline in the same run is the least any capture does with a frame: copying its
// rows once. The goal is at most 5 ms per frame.
#include "SyntheticScrollingPage.h"
#include "platform/ScrollingCaptureFrame.h"
#include "scrolling/ScrollingCaptureAccumulator.h"
#include "scrolling/ScrollingCaptureMatcher.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {
constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
constexpr int shift = 180;

const ScrollingCaptureFrame& frame(int which) {
    static const ScrollingCaptureFrame top =
        ScrollingCaptureFrame::fromImage(SyntheticScrollingPage::document(frameWidth, frameHeight, 0), 0);
    static const ScrollingCaptureFrame moved =
        ScrollingCaptureFrame::fromImage(SyntheticScrollingPage::document(frameWidth, frameHeight, shift), 1);
    return which == 0 ? top : moved;
}

void BM_FrameMatchAndCommit(benchmark::State& state) {
    const ScrollingCaptureFrame& previousFrame = frame(0);
    const ScrollingCaptureMatcher::PreparedFrame previous = *ScrollingCaptureMatcher::prepare(previousFrame);
    // The session keeps the last accepted frame prepared; only the new one is prepared per frame.
    const ScrollingCaptureFrame& current = frame(1);
    double oursNs = 0;
    double copyNs = 0;
    int n = 0;
    for (auto _ : state) {
        ScrollingCaptureAccumulator accumulator(*previousFrame.makeImage(0, frameHeight));
        QElapsedTimer timer;
        timer.start();
        const std::optional<ScrollingCaptureMatcher::PreparedFrame> prepared =
            ScrollingCaptureMatcher::prepare(current);
        const ScrollingCaptureMatchResult result = ScrollingCaptureMatcher::detectMovement(previous, *prepared);
        const int offset = result.movement.pixelOffset;
        const bool holds = ScrollingCaptureMatcher::seamHolds(previousFrame, previous.rowHashes, current,
                                                              prepared->rowHashes, offset, 0);
        const std::optional<QImage> rows = current.makeImage(frameHeight - offset, offset);
        const bool appended = rows && accumulator.append(*rows);
        oursNs += double(timer.nsecsElapsed());
        if (result.kind != ScrollingCaptureMatchResult::Kind::moved || offset != shift || !holds || !appended)
            state.SkipWithError("the frame was not matched and committed");

        timer.restart();
        QImage copy(frameWidth, frameHeight, QImage::Format_RGB32);
        for (int y = 0; y < frameHeight; ++y)
            std::memcpy(copy.scanLine(y), current.row(y), size_t(frameWidth) * 4);
        copyNs += double(timer.nsecsElapsed());
        benchmark::DoNotOptimize(copy.constBits());
        ++n;
    }
    state.counters["match_commit_ms"] = oursNs / n / 1e6;
    state.counters["row_copy_ms"] = copyNs / n / 1e6;
    state.counters["ratio"] = oursNs / copyNs;
    state.SetLabel("1920x1080, moved 180 rows; goal: match_commit_ms <= 5");
}
BENCHMARK(BM_FrameMatchAndCommit)->Unit(benchmark::kMillisecond)->Iterations(30);
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
