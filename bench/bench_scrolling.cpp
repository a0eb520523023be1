// Scrolling capture's two hot paths, each against a plain baseline in the same run:
// - matching a new 1920 × 1080 frame against the last accepted one (prepare + detect), guided by the
//   phase correlation and with the exhaustive search forced, against hashing every row of both
//   frames and taking the offset at which most row hashes line up;
// - stitching and rendering a 1600 × 20,000 result, peak memory and time, against keeping every
//   strip and painting them into a new image.
#include "SyntheticScrollingPage.h"
#include "platform/FreedMemory.h"
#include "platform/ScrollingCaptureFrame.h"
#include "scrolling/ScrollingCaptureAccumulator.h"
#include "scrolling/ScrollingCaptureMatcher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <unordered_map>

namespace {
constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
constexpr int shift = 137;

QImage pageWindow(int offset, int height, int width) {
    return SyntheticScrollingPage::document(width, height, offset);
}

const ScrollingCaptureFrame& frame(int which) {
    static const ScrollingCaptureFrame top =
        ScrollingCaptureFrame::fromImage(pageWindow(0, frameHeight, frameWidth), 0);
    static const ScrollingCaptureFrame moved =
        ScrollingCaptureFrame::fromImage(pageWindow(shift, frameHeight, frameWidth), 1);
    return which == 0 ? top : moved;
}

// The baseline: a hash of every full row, then the offset (either way) with the most equal rows.
int rowHashMatch(const ScrollingCaptureFrame& previous, const ScrollingCaptureFrame& current) {
    auto hashes = [](const ScrollingCaptureFrame& f) {
        std::vector<size_t> h(size_t(f.height()));
        for (int y = 0; y < f.height(); ++y)
            h[size_t(y)] = std::hash<std::string_view>()(
                std::string_view(reinterpret_cast<const char*>(f.row(y)), size_t(f.bytesPerRow())));
        return h;
    };
    const std::vector<size_t> p = hashes(previous);
    const std::vector<size_t> n = hashes(current);
    const int h = int(p.size());
    const int largest = h - std::max(16, (h + 9) / 10);
    int best = 0;
    int bestCount = -1;
    for (int k = 1; k <= largest; ++k)
        for (int dir = 0; dir < 2; ++dir) {
            int count = 0;
            for (int r = 0; r + k < h; ++r)
                count += dir == 0 ? p[size_t(r + k)] == n[size_t(r)] : p[size_t(r)] == n[size_t(r + k)];
            if (count > bestCount) {
                bestCount = count;
                best = dir == 0 ? k : -k;
            }
        }
    return best;
}

void BM_FrameMatch(benchmark::State& state) {
    const bool exhaustive = state.range(0) == 1;
    const ScrollingCaptureMatcher::PreparedFrame previous = *ScrollingCaptureMatcher::prepare(frame(0));
    const ScrollingCaptureMatcher::Registration none = [](const auto&, const auto&) { return std::optional<double>(); };
    double oursNs = 0;
    double hashNs = 0;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<ScrollingCaptureMatcher::PreparedFrame> current =
            ScrollingCaptureMatcher::prepare(frame(1));
        const ScrollingCaptureMatchResult result =
            exhaustive ? ScrollingCaptureMatcher::detectMovement(previous, *current, none)
                       : ScrollingCaptureMatcher::detectMovement(previous, *current);
        oursNs += double(timer.nsecsElapsed());
        if (result.kind != ScrollingCaptureMatchResult::Kind::moved || result.movement.pixelOffset != shift)
            state.SkipWithError("the matcher missed the shift");
        timer.restart();
        const int baseline = rowHashMatch(frame(0), frame(1));
        hashNs += double(timer.nsecsElapsed());
        if (baseline != shift)
            state.SkipWithError("the row-hash baseline missed the shift");
        ++n;
    }
    state.counters["ours_ms"] = oursNs / n / 1e6;
    state.counters["rowhash_ms"] = hashNs / n / 1e6;
    state.counters["ratio"] = oursNs / hashNs;
    state.SetLabel(exhaustive ? "1920x1080 exhaustive" : "1920x1080 guided");
}
BENCHMARK(BM_FrameMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// Where the guided match spends its time: preparing the new frame, and the phase correlation.
void BM_FrameMatchParts(benchmark::State& state) {
    const ScrollingCaptureMatcher::PreparedFrame previous = *ScrollingCaptureMatcher::prepare(frame(0));
    const ScrollingCaptureMatcher::PreparedFrame current = *ScrollingCaptureMatcher::prepare(frame(1));
    double prepareNs = 0;
    double registrationNs = 0;
    double predicted = 0;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(ScrollingCaptureMatcher::prepare(frame(1)));
        prepareNs += double(timer.nsecsElapsed());
        timer.restart();
        predicted = ScrollingCaptureMatcher::phaseCorrelation(previous, current).value_or(-1);
        registrationNs += double(timer.nsecsElapsed());
        ++n;
    }
    state.counters["prepare_ms"] = prepareNs / n / 1e6;
    state.counters["registration_ms"] = registrationNs / n / 1e6;
    state.counters["predicted_rows"] = std::abs(predicted) * frameHeight / 512.0;
}
BENCHMARK(BM_FrameMatchParts)->Unit(benchmark::kMillisecond)->Iterations(20);

qint64 statusKB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Lets the kernel forget the peak so far: the next VmHWM is the peak of what follows.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

constexpr int stitchWidth = 1600;
constexpr int stitchHeight = 20000;
constexpr int firstRows = 1000;
constexpr int stripRows = 500;

// The strips a session holds for a 20,000-row result: a whole first frame, then 500-row commits,
// each its own allocation as the session's cuts are.
QList<QImage> strips() {
    static const QImage source = pageWindow(0, firstRows, stitchWidth);
    QList<QImage> list{source.copy()};
    for (int y = firstRows; y < stitchHeight; y += stripRows)
        list.append(source.copy(0, (y / stripRows) % 2 * stripRows, stitchWidth, stripRows));
    return list;
}

void BM_StitchRender(benchmark::State& state) {
    const bool ours = state.range(0) == 0;
    const double outputMB = double(stitchWidth) * stitchHeight * 4 / (1024 * 1024);
    double peakAboveStripsMB = 0;
    double ms = 0;
    int n = 0;
    for (auto _ : state) {
        QList<QImage> list = strips();
        const qint64 before = statusKB("VmRSS:");
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        QImage result;
        if (ours) {
            ScrollingCaptureAccumulator accumulator(list.takeFirst());
            while (!list.isEmpty())
                accumulator.append(list.takeFirst());
            result = *std::move(accumulator).renderImage();
        } else {
            result = QImage(stitchWidth, stitchHeight, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&result);
            int y = 0;
            for (const QImage& strip : list) {
                painter.drawImage(0, y, strip);
                y += strip.height();
            }
        }
        ms += double(timer.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(result.constBits());
        peakAboveStripsMB += double(statusKB("VmHWM:") - before) / 1024;
        ++n;
    }
    state.counters["render_ms"] = ms / n;
    state.counters["peak_above_strips_MB"] = peakAboveStripsMB / n;
    state.counters["output_MB"] = outputMB;
    state.SetLabel(ours ? "accumulator: top-down fill, strips freed as copied" : "baseline: keep strips, paint");
}
BENCHMARK(BM_StitchRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program does at launch: large blocks are mapped on their own and returned when freed.
    FreedMemory::configureAllocator();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
