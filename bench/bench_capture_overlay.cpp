// Paint time of one overlay frame: the still, the veil, the selection and N annotations (5 of them
// pixelate, 1 spotlight), full and partial (the area of one dragged annotation), against a plain copy
// of the still in the same run.
#include "OffscreenBenchmarks.h"
#include "capture/overlay/CaptureOverlayBackdropView.h"
#include "capture/overlay/CaptureOverlayView.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Measures how long CaptureOverlayView takes to draw a frame into an image in memory. makeView
// builds the view on a synthetic still and fills it through simulated pointer input, paintFrame
// repeats the drawing with a full or a small clip, and BM_BaselineCopyStill copies the whole still
// alone. Views and images are made before the timed loops, so only painting is counted.
QImage still(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x & 0xff, y & 0xff, (x ^ y) & 0xff);
    }
    return image;
}

std::unique_ptr<CaptureOverlayView> makeView(int w, int h, int annotations) {
    auto view =
        std::make_unique<CaptureOverlayView>(nullptr, still(w, h), true, false, QList<DetectedWindow>{}, QSizeF(w, h));
    // This first drag makes the selection, 100 pixels in from each edge; the annotations are then
    // placed inside it.
    view->pointerPressed({100, 100}, 1, {});
    view->pointerDragged({double(w) - 100, double(h) - 100}, {});
    view->pointerReleased({double(w) - 100, double(h) - 100}, 1);
    const AnnotationTool tools[] = {AnnotationTool::rect, AnnotationTool::arrow, AnnotationTool::ellipse,
                                    AnnotationTool::pen};
    for (int i = 0; i < annotations; ++i) {
        AnnotationTool tool = tools[i % 4];
        // The first five are mosaic and the sixth is a spotlight; after that the table cycles, so
        // i = 6 gives tools[2], an ellipse.
        if (i < 5)
            tool = AnnotationTool::mosaic;
        else if (i == 5)
            tool = AnnotationTool::spotlight;
        view->selectTool(tool);
        // Spreads the start points but keeps each drag inside the selection: at width 1920, i = 50
        // gives 150 + 1850 % 1520 = 480, and x + 120 reaches at most 1789, short of the edge at
        // 1820. Width and height must exceed 400.
        const double x = 150 + (i * 37) % (w - 400), y = 150 + (i * 53) % (h - 400);
        view->pointerPressed({x, y}, 1, {});
        view->pointerDragged({x + 60, y + 40}, {});
        view->pointerDragged({x + 120, y + 80}, {});
        view->pointerReleased({x + 120, y + 80}, 1);
    }
    return view;
}

void paintFrame(benchmark::State& state, bool partial) {
    const int w = int(state.range(0)), h = w * 9 / 16;
    auto view = makeView(w, h, int(state.range(1)));
    CaptureOverlayBackdropView backdrop;
    backdrop.resize(w, h);
    backdrop.setImage(view->backgroundImage());
    QImage target(w, h, QImage::Format_ARGB32_Premultiplied);
    // The partial area is centred: at 1920 by 1080 it starts at (760, 340).
    const QRect dirty = partial ? QRect(w / 2 - 200, h / 2 - 200, 400, 400) : QRect(0, 0, w, h);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setClipRect(dirty);
        // Drawing the still first replaces the previous iteration's pixels, so the overlay is not
        // blended onto its own last frame.
        painter.drawImage(dirty, view->backgroundImage(), dirty);
        view->drawOverlay(painter);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_OverlayFull(benchmark::State& state) {
    paintFrame(state, false);
}
void BM_OverlayPartial(benchmark::State& state) {
    paintFrame(state, true);
}

void BM_BaselineCopyStill(benchmark::State& state) {
    const int w = int(state.range(0)), h = w * 9 / 16;
    const QImage image = still(w, h);
    QImage target(w, h, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, image);
        benchmark::DoNotOptimize(target.constBits());
    }
}

} // namespace

BENCHMARK(BM_BaselineCopyStill)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayFull)->ArgsProduct({{1920, 3840}, {0, 20, 200}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayPartial)->ArgsProduct({{1920, 3840}, {0, 20, 200}})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return runBenchmarksOffscreen(argc, argv);
}
