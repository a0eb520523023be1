// Intelligent capture hot paths, each against its raw step in the same run.
//
// Language of a screenshot: thumbnail + fast recognition + CLD2 on a 1080p screenshot-like image
// (BM_ScreenshotLanguage) against fast recognition alone on the same thumbnail (BM_RecognitionOnly);
// the budget is 500 ms off the UI thread.
// Ranking: rankHabits over the full memory of 300 events (BM_RankHabits) against only grouping the
// events by their key (BM_GroupOnly), the raw step every ranking has to make.
// Suggestion thumbnail: the 768-px PNG the suggestion request sends for a 5K (5120 × 2880) region, as
// the program makes it (BM_SuggestionThumbnail5K), against only scaling the same image
// (BM_ScaleOnly5K).
#include "ScreenshotLikeImage.h"
#include "intelligent/IntelligentSuggestionMemory.h"
#include "intelligent/IntelligentSuggestionService.h"
#include "platform/LanguageIdentifier.h"
#include "platform/TextRecognizer.h"

#include <QGuiApplication>
#include <QHash>
#include <QUuid>
#include <benchmark/benchmark.h>

namespace {
QList<SuggestionMemoryEvent> events300() {
    QList<SuggestionMemoryEvent> events;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 300; ++i) {
        SuggestionMemoryEvent e;
        e.id = QUuid::createUuid().toString();
        e.prompt = QStringLiteral("Prompt number %1").arg(i % 40);
        e.normalizedPrompt = IntelligentSuggestionMemory::normalize(e.prompt);
        e.source = QStringLiteral("typed");
        e.appBundleID = QStringLiteral("app%1").arg(i % 5);
        e.language = i % 3 ? QStringLiteral("en") : QStringLiteral("de");
        e.contentType = QStringLiteral("code");
        e.createdAt = now.addSecs(-i * 3600);
        events.append(e);
    }
    return events;
}

void BM_RankHabits(benchmark::State& state) {
    const QList<SuggestionMemoryEvent> events = events300();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state)
        benchmark::DoNotOptimize(IntelligentSuggestionMemory::rankHabits(
            events, QStringLiteral("de"), QStringLiteral("app1"), QStringLiteral("en"), now));
}

void BM_GroupOnly(benchmark::State& state) {
    const QList<SuggestionMemoryEvent> events = events300();
    for (auto _ : state) {
        QHash<QString, int> groups;
        for (const SuggestionMemoryEvent& e : events)
            ++groups[e.normalizedPrompt];
        benchmark::DoNotOptimize(groups);
    }
}

QImage thumbnail() {
    return screenshotLike(1920, 1080).scaled(1024, 1024, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void BM_ScreenshotLanguage(benchmark::State& state) {
    const QImage image = screenshotLike(1920, 1080);
    for (auto _ : state)
        benchmark::DoNotOptimize(LanguageIdentifier::identifyImage(image));
    state.SetLabel("budget 500 ms");
}

void BM_RecognitionOnly(benchmark::State& state) {
    const QImage image = thumbnail();
    for (auto _ : state)
        benchmark::DoNotOptimize(TextRecognizer::recognize(image, TextRecognizer::Mode::fast));
}

const QImage& region5K() {
    static const QImage image = screenshotLike(5120, 2880);
    return image;
}

void BM_SuggestionThumbnail5K(benchmark::State& state) {
    const QImage& image = region5K();
    // The region's own PNG is far larger than any thumbnail; its exact size does not change the work.
    const qsizetype regionBytes = qsizetype(image.sizeInBytes());
    for (auto _ : state) {
        const std::optional<QByteArray> png = IntelligentSuggestionService::makeSuggestionThumbnail(image, regionBytes);
        if (!png)
            state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(png);
    }
}

void BM_ScaleOnly5K(benchmark::State& state) {
    const QImage& image = region5K();
    for (auto _ : state)
        benchmark::DoNotOptimize(image.scaled(768, 768, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
} // namespace

BENCHMARK(BM_RankHabits);
BENCHMARK(BM_GroupOnly);
BENCHMARK(BM_ScreenshotLanguage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecognitionOnly)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SuggestionThumbnail5K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleOnly5K)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv); // the synthetic screenshot draws text
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
