// Redrawing an annotated capture: the overlay repaints the whole canvas on open and a small clipped
// area while an item is dragged; the output step burns the canvas into the final image. Text is drawn
// from the glyph cache, with the glyph outlines filled as the baseline in the same run; before the
// benchmarks run, both fills of a text-heavy area are compared and the difference picture is written
// to a temporary folder (its path is printed).
#include "ImageDifference.h"
#include "annotation/AnnotationCanvas.h"
#include "annotation/AnnotationPainter.h"
#include "annotation/AnnotationRenderCache.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstdio>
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

// The drag the issue measures: 200 items of which 20 pixelate regions and 2 spotlights, all the rest
// texts in every style and a few sizes.
AnnotationCanvas makeTextCanvas(double width, double height) {
    QRandomGenerator rng(11);
    QList<AnnotationItem> items;
    const AnnotationTextStyle styles[] = {AnnotationTextStyle::plain, AnnotationTextStyle::outline,
                                          AnnotationTextStyle::label};
    const double sizes[] = {14, 18, 24, 32};
    for (int i = 0; i < 200; ++i) {
        const QPointF p(rng.bounded(width - 300) + 50, rng.bounded(height - 200) + 50);
        const QRectF box(p, QSizeF(60 + rng.bounded(120), 40 + rng.bounded(80)));
        if (i % 10 == 0) {
            items.append(AnnotationItem::mosaic(box, 12));
        } else if (i == 55 || i == 155) {
            items.append(AnnotationItem::spotlight(box));
        } else {
            const QString text =
                i % 7 == 0 ? QStringLiteral("Two lines\nnote %1").arg(i) : QStringLiteral("Annotation %1").arg(i);
            const QColor color = QColor::fromHsv(i * 37 % 360, 220, 200);
            items.append(AnnotationItem::text(text, QRectF(p, QSizeF(1, 1)), color, styles[i % 3], std::nullopt,
                                              std::nullopt, sizes[i % 4], 2)
                             .withText(text));
        }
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
    AnnotationCanvas textCanvas = makeTextCanvas(kPointsW, kPointsH);
};

Scene& scene() {
    static Scene s;
    return s;
}

void paintBase(QPainter& painter, const QImage& base) {
    painter.drawImage(QPoint(0, 0), base);
}

using TextFill = AnnotationPainter::TextFill;

void redraw(Scene& s, const AnnotationCanvas& canvas, const QRect& clip, AnnotationRenderCache* cache,
            TextFill fill = TextFill::glyphCache) {
    QPainter painter(&s.target);
    if (!clip.isNull())
        painter.setClipRect(clip);
    paintBase(painter, s.base);
    AnnotationPainter adapter(painter, s.target.height(), QPointF(), kScale);
    adapter.setTextFill(fill);
    canvas.draw(adapter, s.base, std::nullopt, true, std::nullopt, cache, kScale);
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
        redraw(s, s.canvas, QRect(), cached ? &cache : nullptr);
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

// Drags `canvas.items[index]` in small steps and repaints only the area it leaves and enters.
void dragRedraw(benchmark::State& state, AnnotationCanvas& canvas, qsizetype index, AnnotationRenderCache* cache,
                TextFill fill) {
    Scene& s = scene();
    const AnnotationItem original = canvas.items[index];
    int step = 0;
    for (auto _ : state) {
        const AnnotationItem moved = original.offsetBy(step % 40, -(step % 25));
        const auto previous = AnnotationCanvas::replaceItem(moved, canvas.items);
        redraw(s, canvas, dragClip(previous.value_or(moved), moved, s.target.height()), cache, fill);
        ++step;
    }
    AnnotationCanvas::replaceItem(original, canvas.items);
}

void BM_ClippedDragRedraw(benchmark::State& state) {
    AnnotationRenderCache cache;
    const bool cached = state.range(0) != 0;
    AnnotationCanvas& canvas = scene().canvas;
    dragRedraw(state, canvas, canvas.items.size() / 2, cached ? &cache : nullptr, TextFill::glyphCache);
    state.SetLabel(cached ? "cached mosaics" : "uncached mosaics");
}

// The case: a text item dragged among 177 other texts, 20 pixelate regions and 2 spotlights,
// text filled from glyph outlines (0, the baseline) or from the glyph cache (1).
void BM_TextDragRedraw(benchmark::State& state) {
    AnnotationRenderCache cache;
    const TextFill fill = state.range(0) != 0 ? TextFill::glyphCache : TextFill::outlines;
    AnnotationCanvas& canvas = scene().textCanvas;
    dragRedraw(state, canvas, 101, &cache, fill);
    state.SetLabel(fill == TextFill::glyphCache ? "glyph cache" : "glyph outlines (baseline)");
}

// The same drag with the base image only, as the floor of the repaint.
void BM_TextDragBaseOnly(benchmark::State& state) {
    Scene& s = scene();
    const AnnotationItem& dragged = s.textCanvas.items[101];
    const QRect clip = dragClip(dragged, dragged.offsetBy(20, -12), s.target.height());
    for (auto _ : state) {
        QPainter painter(&s.target);
        painter.setClipRect(clip);
        paintBase(painter, s.base);
    }
}

// Both fills of the text-heavy scene around the dragged item, compared pixel by pixel over a flat
// ground (so that the rims of the letters are what differs); the picture (outlines | glyph cache |
// difference ×4) goes to a temporary folder.
void writeTextFillDifference() {
    Scene& s = scene();
    const QRect area =
        dragClip(s.textCanvas.items[101], s.textCanvas.items[101], s.target.height()).adjusted(-300, -200, 300, 200);
    AnnotationRenderCache cache;
    QImage pictures[2];
    for (const TextFill fill : {TextFill::outlines, TextFill::glyphCache}) {
        QImage ground(s.target.size(), QImage::Format_ARGB32_Premultiplied);
        ground.fill(QColor(236, 236, 232));
        {
            QPainter painter(&ground);
            painter.setClipRect(area);
            AnnotationPainter adapter(painter, ground.height(), QPointF(), kScale);
            adapter.setTextFill(fill);
            s.textCanvas.draw(adapter, s.base, std::nullopt, false, std::nullopt, &cache, kScale);
        }
        pictures[fill == TextFill::glyphCache] = ground.copy(area.intersected(ground.rect()));
    }
    const ImageDifference d = compareImages(pictures[0], pictures[1]);
    const QString folder = QDir::temp().filePath(QStringLiteral("gf-bench-annotation"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("text-fill-difference.png"));
    d.picture.save(file);
    std::printf("text fill difference (%dx%d px): edge pixels %d, differing %d, max on edges %d, mean on edges "
                "%.2f, max elsewhere %d\n  picture: %s\n",
                area.width(), area.height(), d.edgePixels, d.differingPixels, d.maxOnEdges, d.meanOnEdges,
                d.maxOffEdges, qPrintable(file));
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
BENCHMARK(BM_TextDragBaseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextDragRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The burned image first, so that its peak-memory growth is not hidden by the baseline's copies.
BENCHMARK(BM_RenderedImageTall)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyTallImage)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    writeTextFillDifference();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
