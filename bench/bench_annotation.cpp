// Redrawing an annotated capture: the overlay repaints the whole canvas on open and a small clipped
// area while an item is dragged; the output step burns the canvas into the final image.
#include "annotation/AnnotationCanvas.h"
#include "annotation/AnnotationPainter.h"
#include "annotation/AnnotationRenderCache.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr double kScale = 2;
constexpr int kPointsW = 1920, kPointsH = 1080;

QImage makeBase(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x / 7) & 255, (y / 5) & 255, int(rng.bounded(256)));
    }
    return image;
}

// 200 items spread over the canvas: 20 pixelate regions, 2 spotlights, and the usual mix of shapes,
// arrows, pen strokes, counters and texts.
AnnotationCanvas makeCanvas(double width, double height) {
    QRandomGenerator rng(42);
    const auto point = [&] { return QPointF(rng.bounded(width - 200) + 50, rng.bounded(height - 200) + 50); };
    QList<AnnotationItem> items;
    for (int i = 0; i < 200; ++i) {
        const QPointF p = point();
        const QRectF box(p, QSizeF(60 + rng.bounded(120), 40 + rng.bounded(80)));
        const QColor color = QColor::fromHsv(i * 37 % 360, 220, 230);
        if (i % 10 == 0)
            items.append(AnnotationItem::mosaic(box, 12));
        else if (i == 55 || i == 155)
            items.append(AnnotationItem::spotlight(box));
        else
            switch (i % 9) {
            case 1:
                items.append(AnnotationItem::rect(box, color, 4));
                break;
            case 2:
                items.append(AnnotationItem::arrow(p, p + QPointF(120, 40), color, AnnotationArrowStyle::curved, 4));
                break;
            case 3:
                items.append(AnnotationItem::ellipse(box, color, 4));
                break;
            case 4: {
                QList<QPointF> points;
                for (int k = 0; k < 40; ++k)
                    points.append(p + QPointF(k * 4, 20 * std::sin(k / 3.0)));
                items.append(AnnotationItem::pen(points, color, 4));
                break;
            }
            case 5:
                items.append(AnnotationItem::counter(i, p, color, 15).withCounterLabel(QStringLiteral("Step")));
                break;
            case 6:
                items.append(AnnotationItem::text(QStringLiteral("Note"), box, color, AnnotationTextStyle::outline,
                                                  std::nullopt, std::nullopt, 18, 2)
                                 .withText(QStringLiteral("Note %1").arg(i)));
                break;
            case 7:
                items.append(AnnotationItem::highlight(box, color, 0.45));
                break;
            default:
                items.append(AnnotationItem::line(p, p + QPointF(100, -30), color, 4));
                break;
            }
    }
    // Profiling aid: GF_BENCH_ONLY=<geometry kind number> keeps one kind of item only.
    if (qEnvironmentVariableIsSet("GF_BENCH_ONLY")) {
        const int only = qEnvironmentVariableIntValue("GF_BENCH_ONLY");
        QList<AnnotationItem> kept;
        for (const AnnotationItem& item : items)
            if (int(item.geometry.kind()) == only)
                kept.append(item);
        items = kept;
    }
    return AnnotationCanvas(items);
}

struct Scene {
    QImage base = makeBase(int(kPointsW * kScale), int(kPointsH* kScale));
    // Touched once here, so that no benchmark pays for the first page faults of a 33 MB bitmap.
    QImage target = [this] {
        QImage image(base.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        return image;
    }();
    AnnotationCanvas canvas = makeCanvas(kPointsW, kPointsH);
};

Scene& scene() {
    static Scene s;
    return s;
}

void paintBase(QPainter& painter, const QImage& base) {
    painter.drawImage(QPoint(0, 0), base);
}

void redraw(Scene& s, const QRect& clip, AnnotationRenderCache* cache, const std::optional<AnnotationItem>& draft) {
    QPainter painter(&s.target);
    if (!clip.isNull())
        painter.setClipRect(clip);
    paintBase(painter, s.base);
    AnnotationPainter adapter(painter, s.target.height(), QPointF(), kScale);
    s.canvas.draw(adapter, s.base, std::nullopt, true, draft, cache, kScale);
}

// Baseline: the base image alone, as the overlay paints it before any annotation.
void BM_BaseOnlyFull(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        QPainter painter(&s.target);
        paintBase(painter, s.base);
    }
}

void BM_FullRedraw(benchmark::State& state) {
    Scene& s = scene();
    AnnotationRenderCache cache;
    const bool cached = state.range(0) != 0;
    for (auto _ : state)
        redraw(s, QRect(), cached ? &cache : nullptr, std::nullopt);
    state.SetLabel(cached ? "cached mosaics" : "uncached mosaics");
}

// Dragging one item: only the union of its old and new areas (with render padding) is repainted.
QRect dragClip(const AnnotationItem& before, const AnnotationItem& after, int deviceHeight) {
    const double pad = after.renderPadding();
    const QRectF area = before.bounds().united(after.bounds()).adjusted(-pad, -pad, pad, pad);
    // Canvas (y up) → device pixels (y down).
    return QRectF(area.x() * kScale, deviceHeight - (area.y() + area.height()) * kScale, area.width() * kScale,
                  area.height() * kScale)
        .toAlignedRect();
}

void BM_BaseOnlyClipped(benchmark::State& state) {
    Scene& s = scene();
    const AnnotationItem& dragged = s.canvas.items[s.canvas.items.size() / 2];
    const QRect clip = dragClip(dragged, dragged.offsetBy(3, -2), s.target.height());
    for (auto _ : state) {
        QPainter painter(&s.target);
        painter.setClipRect(clip);
        paintBase(painter, s.base);
    }
}

void BM_ClippedDragRedraw(benchmark::State& state) {
    Scene& s = scene();
    AnnotationRenderCache cache;
    const bool cached = state.range(0) != 0;
    const AnnotationItem original = s.canvas.items[s.canvas.items.size() / 2];
    int step = 0;
    for (auto _ : state) {
        const AnnotationItem moved = original.offsetBy(step % 40, -(step % 25));
        const auto previous = AnnotationCanvas::replaceItem(moved, s.canvas.items);
        redraw(s, dragClip(previous.value_or(moved), moved, s.target.height()), cached ? &cache : nullptr,
               std::nullopt);
        ++step;
    }
    AnnotationCanvas::replaceItem(original, s.canvas.items);
    state.SetLabel(cached ? "cached mosaics" : "uncached mosaics");
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_RenderedImageTall(benchmark::State& state) {
    const QImage tall = makeBase(1920, 20000);
    const AnnotationCanvas canvas = makeCanvas(1920, 20000);
    const long before = peakRssKb();
    for (auto _ : state) {
        QImage out = canvas.renderedImage(tall, QRectF(0, 0, 1920, 20000), 1);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.counters["peakRssGrowthMB"] = double(peakRssKb() - before) / 1024.0;
    state.counters["imageMB"] = double(tall.sizeInBytes()) / (1024.0 * 1024.0);
}

// Baseline for the tall image: the copy into a new bitmap alone.
void BM_CopyTallImage(benchmark::State& state) {
    const QImage tall = makeBase(1920, 20000);
    for (auto _ : state) {
        QImage out = tall.copy();
        benchmark::DoNotOptimize(out.bits());
    }
}

} // namespace

BENCHMARK(BM_BaseOnlyFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseOnlyClipped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClippedDragRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The burned image first, so that its peak-memory growth is not hidden by the baseline's copies.
BENCHMARK(BM_RenderedImageTall)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyTallImage)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
