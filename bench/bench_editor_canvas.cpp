// The editor canvas on screen: a 1440 × 900-point capture at scale 2 with 20 annotations, repainted
// whole from the cached backdrop, repainted only where a moved rectangle was and is, and repainted
// directly as during a slider drag; against drawing the backdrop image alone. Then the hand-off of a
// 3840 × 2160 capture to its first painted editor frame, against rendering the output alone.
#include "OffscreenBenchmarks.h"
#include "ScreenshotLikeImage.h"
#include "capture/engine/CaptureEditorHandOff.h"
#include "editor/ScreenshotEditorCanvasView.h"
#include "editor/ScreenshotEditorDocument.h"
#include "editor/ScreenshotEditorWindowController.h"

#include <QApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Pixels per point: the 1440 × 900-point capture is an image of 2880 × 1800 pixels.
constexpr double kScale = 2;
constexpr int kPointsW = 1440, kPointsH = 900;

// The fixed seed gives the same layout on every run of a build, so timings stay comparable. The
// kinds cycle with i % 5, so item 4 (4 % 5 = 4, the default case) is a rectangle; the move
// benchmark picks it by that index.
QList<AnnotationItem> makeItems(int count) {
    QRandomGenerator rng(7);
    QList<AnnotationItem> items;
    for (int i = 0; i < count; ++i) {
        // x lies in 50–1189 and y in 50–749. With boxes of at most 239 × 149 the far corner
        // reaches 1428, 898, so each box stays within the capture.
        const QPointF p(rng.bounded(kPointsW - 300) + 50, rng.bounded(kPointsH - 200) + 50);
        const QRectF box(p, QSizeF(80 + rng.bounded(160), 50 + rng.bounded(100)));
        const QColor color = QColor::fromHsv(i * 37 % 360, 220, 230);
        switch (i % 5) {
        case 0:
            items.append(AnnotationItem::arrow(p, p + QPointF(160, 60), color, AnnotationArrowStyle::straight, 5));
            break;
        case 1:
            items.append(AnnotationItem::ellipse(box, color, 4));
            break;
        case 2:
            items.append(AnnotationItem::counter(i, p, color, 16));
            break;
        case 3:
            items.append(AnnotationItem::text(QStringLiteral("Look here %1").arg(i), box, color,
                                              AnnotationTextStyle::plain, std::nullopt, std::nullopt, 20, 2));
            break;
        default:
            items.append(AnnotationItem::rect(box, color, 4));
            break;
        }
    }
    return items;
}

// The canvas is built on *document, so the document is declared first: members are destroyed in
// reverse order, and the canvas goes before it.
struct Scene {
    std::unique_ptr<ScreenshotEditorDocument> document;
    std::unique_ptr<ScreenshotEditorCanvasView> canvas;
    QImage target;

    Scene() {
        document = std::make_unique<ScreenshotEditorDocument>(
            screenshotLike(int(kPointsW * kScale), int(kPointsH * kScale)), AnnotationCanvas(makeItems(20)), kScale);
        // Set before the canvas is built and outputSize() is read, so both start from the
        // presentation with the gradient.
        document->presentation =
            document->presentation.applyingBackground(ScreenshotEditorBackground::gradientPresets().first());
        canvas = std::make_unique<ScreenshotEditorCanvasView>(*document, std::nullopt);
        const ScreenshotEditorDocument::OutputSize size = document->outputSize();
        target =
            QImage(QSize(int(size.width * kScale), int(size.height * kScale)), QImage::Format_ARGB32_Premultiplied);
        // Makes painters on the target work in points, while the image holds kScale times as many
        // pixels each way.
        target.setDevicePixelRatio(kScale);
        paint(QRegion()); // warm the caches as the first frame does
    }
    // An empty region stands for the whole canvas. QWidget::render puts the top-left corner of the
    // region at the given offset, so a partial repaint lands in the corner of the target.
    void paint(const QRegion& region) {
        canvas->render(&target, QPoint(), region.isEmpty() ? QRegion(canvas->rect()) : region, QWidget::DrawChildren);
    }
};

// Built on first use, since a widget needs the application object to exist. The benchmarks call
// this before their loops, which keeps the building and the first paint out of the timing. They
// share the one scene, so a change left in it reaches the next benchmark.
Scene& scene() {
    static Scene s;
    return s;
}

void BM_BackdropImageAlone(benchmark::State& state) {
    Scene& s = scene();
    const QImage backdrop = s.document->cachedBackdropImage();
    for (auto _ : state) {
        QPainter p(&s.target);
        p.drawImage(QRectF(QPointF(), QSizeF(s.canvas->size())), backdrop);
        p.end();
        benchmark::DoNotOptimize(s.target.constBits());
    }
}

void BM_CanvasRepaintCached(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state)
        s.paint(QRegion());
}

void BM_CanvasRepaintAfterMove(benchmark::State& state) {
    Scene& s = scene();
    QList<AnnotationItem>& items = s.document->canvas.items;
    const int index = 4; // a rectangle
    double dx = 3;
    for (auto _ : state) {
        // A copy, because the next line overwrites the item and the invalidation needs both the
        // old and the new place.
        const AnnotationItem before = items[index];
        items[index] = before.offsetBy(dx, 0);
        // Back and forth by 3 points, so the rectangle never drifts away however many iterations
        // run.
        dx = -dx;
        s.canvas->invalidateItemAreas(before, items[index]);
        const QRectF dirty = *s.canvas->lastInvalidatedCanvasRect();
        // toAlignedRect rounds outwards (10.4–20.2 becomes 10–21), so partly covered edge pixels
        // are repainted too.
        s.paint(QRegion(s.canvas->widgetRect(dirty).toAlignedRect()));
    }
}

// Argument 0: the corner slider (the layout stays); 1: the shadow slider (the blur is made again).
void BM_CanvasRepaintDuringSliderDrag(benchmark::State& state) {
    Scene& s = scene();
    const ScreenshotEditorPresentation start = s.document->presentation;
    s.canvas->beginPresentationInteraction();
    int step = 0;
    for (auto _ : state) {
        // Each step differs from the one before: the radius runs through 4–33, the shadow through
        // 0.30–0.59, then both start over.
        ScreenshotEditorPresentation p = s.document->presentation;
        if (state.range(0) == 0)
            p.cornerRadius = 4 + step++ % 30;
        else
            p.shadowIntensity = 0.3 + 0.01 * (step++ % 30);
        s.document->presentation = p;
        s.paint(QRegion());
    }
    s.canvas->endPresentationInteraction();
    // Puts the shared scene back for the benchmarks that follow.
    s.document->presentation = start;
}

const QImage& fourK() {
    static const QImage image = screenshotLike(3840, 2160);
    return image;
}

void BM_RenderOutputAlone4K(benchmark::State& state) {
    for (auto _ : state) {
        // A new document each time, so no output rendered in an earlier iteration can be reused.
        ScreenshotEditorDocument document(fourK(), AnnotationCanvas(), 2);
        benchmark::DoNotOptimize(document.renderOutputImage());
    }
}

void BM_HandOffToFirstFrame4K(benchmark::State& state) {
    for (auto _ : state) {
        CaptureEditorHandOff handOff;
        handOff.image = fourK();
        handOff.scale = 2;
        std::unique_ptr<ScreenshotEditorWindowController> editor(ScreenshotEditorWindowController::create(handOff));
        editor->show();
        // grab() paints at once, without waiting for the event loop to deliver a paint event.
        QImage frame = editor->window()->grab().toImage();
        benchmark::DoNotOptimize(frame.constBits());
        editor->window()->close();
    }
}

} // namespace

BENCHMARK(BM_BackdropImageAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasRepaintCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasRepaintAfterMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasRepaintDuringSliderDrag)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOutputAlone4K)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandOffToFirstFrame4K)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    return runBenchmarksOffscreenUnlessTold(argc, argv);
}
