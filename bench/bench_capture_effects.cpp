// The intelligent-capture overlay keeps a glow border turning around the screen and an animated
// cursor at 30 Hz while it waits for the user. Each frame repaints only the glow strips over the
// frozen screen; the baseline repaints the same strips with the frozen screen alone. The
// "core_percent" counter is the share of one core that 30 such frames a second take.
#include "OffscreenBenchmarks.h"
#include "capture/chrome/AuraBorderView.h"
#include "capture/chrome/AuraCursor.h"
#include "platform/Appearance.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

QImage makeScreen() {
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x / 7) & 255, (y / 5) & 255, (x * y) & 255);
    }
    return image;
}

void reportCoreShare(benchmark::State& state, double seconds) {
    state.counters["core_percent"] = seconds / double(state.iterations()) * 30 * 100;
}

void frame(benchmark::State& state, bool withEffect) {
    Appearance::setReduceMotionOverride(false);
    const QImage screen = makeScreen();
    QImage target(screen.size(), QImage::Format_ARGB32_Premultiplied);
    AuraBorderView border(0, 14, 0, 14);
    border.updateRect(QRectF(0, 0, 1920, 1080));
    const QRegion strips = border.glowRegion().translated(border.pos());
    prepareAuraCursorFrames();
    double seconds = 0;
    int tick = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QPainter painter(&target);
        painter.setClipRegion(strips);
        painter.drawImage(0, 0, screen);
        if (withEffect) {
            painter.translate(border.pos());
            border.renderFrame(painter, border.frameAt(tick / 30.0));
            auraCursorFrameIndex() = (auraCursorFrameIndex() + 1) % auraCursorFrameCount;
            benchmark::DoNotOptimize(auraCursor(false));
        }
        painter.end();
        ++tick;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::ClobberMemory();
    }
    reportCoreShare(state, seconds);
}

void BM_StripsWithoutEffect(benchmark::State& state) {
    frame(state, false);
}
void BM_StripsWithGlowAndCursor(benchmark::State& state) {
    frame(state, true);
}

// Opening the overlay: the border is placed around the whole screen and draws its first frame, then a
// frame at each glow width the breathing passes through (each needs its own blurred outline once).
void BM_BorderFirstFrames(benchmark::State& state) {
    Appearance::setReduceMotionOverride(false);
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        AuraBorderView border(0, 14, 0, 14);
        border.updateRect(QRectF(0, 0, 1920, 1080));
        QPainter painter(&target);
        painter.translate(border.pos());
        for (double seconds = 0; seconds < 3.2; seconds += 0.2)
            border.renderFrame(painter, border.frameAt(seconds));
    }
}

} // namespace

BENCHMARK(BM_BorderFirstFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripsWithoutEffect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripsWithGlowAndCursor)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return runBenchmarksOffscreen(argc, argv);
}
