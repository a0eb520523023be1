// The editor's finished picture: rendering a 4K capture with a template background, shadow, rounded
// corners and 20 annotations (pixelate and spotlight among them), first from cold document caches and
// then after one annotation moved; and the output cache's hits against a miss. Baseline: copying the
// same pixels into a new bitmap.
#include "ScreenshotLikeImage.h"
#include "editor/BackgroundArtwork.h"
#include "editor/ScreenshotEditorDocument.h"
#include "editor/ScreenshotEditorOutputCache.h"
#include "editor/ShadowRenderer.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kPixelsW = 3840, kPixelsH = 2160;
constexpr double kScale = 2;

QList<AnnotationItem> makeItems(int count, double width, double height) {
    QRandomGenerator rng(42);
    QList<AnnotationItem> items;
    for (int i = 0; i < count; ++i) {
        const QPointF p(rng.bounded(width - 300) + 50, rng.bounded(height - 200) + 50);
        const QRectF box(p, QSizeF(80 + rng.bounded(160), 50 + rng.bounded(100)));
        const QColor color = QColor::fromHsv(i * 37 % 360, 220, 230);
        switch (i % 10) {
        case 0:
            items.append(AnnotationItem::mosaic(box, 12));
            break;
        case 1:
            items.append(AnnotationItem::spotlight(box));
            break;
        case 2:
            items.append(AnnotationItem::arrow(p, p + QPointF(160, 60), color, AnnotationArrowStyle::curved, 5));
            break;
        case 3:
            items.append(AnnotationItem::ellipse(box, color, 4));
            break;
        case 4:
            items.append(AnnotationItem::counter(i, p, color, 16));
            break;
        case 5:
            items.append(AnnotationItem::text(QStringLiteral("Look here %1").arg(i), box, color,
                                              AnnotationTextStyle::outline, std::nullopt, std::nullopt, 20, 2));
            break;
        case 6:
            items.append(AnnotationItem::highlight(box, color, 0.4));
            break;
        case 7:
            items.append(AnnotationItem::line(p, p + QPointF(140, -40), color, 4));
            break;
        default:
            items.append(AnnotationItem::rect(box, color, 4));
            break;
        }
    }
    return items;
}

const QImage& base4k() {
    static const QImage image = screenshotLike(kPixelsW, kPixelsH).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

std::unique_ptr<ScreenshotEditorDocument> decoratedDocument(int annotations) {
    auto doc = std::make_unique<ScreenshotEditorDocument>(
        base4k(), AnnotationCanvas(makeItems(annotations, kPixelsW / kScale, kPixelsH / kScale)), kScale);
    doc->presentation = doc->presentation.applyingBackground(
        ScreenshotEditorBackground::gradientTemplate(ScreenshotEditorGradientTemplate::sapphireCurrent));
    return doc;
}

// Baseline: the capture's pixels copied into a new bitmap.
void BM_CopyBaseline(benchmark::State& state) {
    for (auto _ : state) {
        QImage copy = base4k().copy();
        benchmark::DoNotOptimize(copy.bits());
    }
}

// Drawing the template artwork itself, which happens once per process and template.
void BM_ArtworkMake(benchmark::State& state) {
    for (auto _ : state) {
        QImage art =
            BackgroundArtwork::render(QStringLiteral("gradient-template-sapphire-current"), BackgroundArtwork::kSize);
        benchmark::DoNotOptimize(art.bits());
    }
}

// A document opened and rendered for the first time: its layout, backdrop and shadow caches are cold
// (the artwork is already drawn, as it is once any editor showed the template).
void BM_RenderFirst(benchmark::State& state) {
    BackgroundArtwork::image(QStringLiteral("gradient-template-sapphire-current"));
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = decoratedDocument(20);
        ShadowRenderer::shared().clear();
        state.ResumeTiming();
        QImage out = doc->renderOutputImage();
        benchmark::DoNotOptimize(out.constBits());
    }
}

// After one annotation moved: the document and its shadow are warm.
void BM_RenderAfterMove(benchmark::State& state) {
    auto doc = decoratedDocument(20);
    doc->renderOutputImage();
    const AnnotationItem original = doc->canvas.items[5];
    int step = 0;
    for (auto _ : state) {
        doc->canvas.replaceItem(original.offsetBy(step % 40, -(step % 25)));
        QImage out = doc->renderOutputImage();
        benchmark::DoNotOptimize(out.constBits());
        ++step;
    }
}

struct CacheScene {
    std::unique_ptr<ScreenshotEditorDocument> doc = [] {
        auto d = std::make_unique<ScreenshotEditorDocument>(screenshotLike(1600, 1000),
                                                            AnnotationCanvas(makeItems(200, 1600, 1000)), 1);
        d->presentation = d->presentation.applyingBackground(ScreenshotEditorBackground::plain(0x334455));
        return d;
    }();
    ScreenshotEditorOutputCache cache{*doc};
};

const ScreenshotOutputOptions kPng{ScreenshotOutputFormat::png, ScreenshotCompression::none};

void BM_CacheHitRendered(benchmark::State& state) {
    CacheScene s;
    s.cache.renderedImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.cache.renderedImage());
}

void BM_CacheHitEncoded(benchmark::State& state) {
    CacheScene s;
    s.cache.encodedData(kPng);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.cache.encodedData(kPng));
}

// The miss: every request follows an edit, so it renders and encodes.
void BM_CacheMiss(benchmark::State& state) {
    CacheScene s;
    int step = 0;
    for (auto _ : state) {
        s.doc->presentation.padding = 64 + (step++ % 2);
        benchmark::DoNotOptimize(s.cache.encodedData(kPng));
    }
}

} // namespace

BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtworkMake)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RenderFirst)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RenderAfterMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheHitRendered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CacheHitEncoded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CacheMiss)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    base4k(); // made before the baseline runs, so that no figure includes drawing it
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
