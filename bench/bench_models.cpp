// Model picker hot paths: filtering 5,000 models per keystroke and sorting their names.
//
// Search: each run types 20 queries of 1 to 15 characters one keystroke at a time and filters all
// models after each keystroke. BM_SearchPrecomputed prepares every model's search text once per list
// (as the picker does); BM_SearchNormalisingPerCall folds and normalises name and id for every model
// on every keystroke. "ms_per_keystroke" is printed as seconds per thousand keystrokes, which is the
// time of one keystroke in milliseconds (0.66s there means 0.66 ms per keystroke).
//
// Sort: 5,000 names ordered with one collation key per name against QCollator::compare per pair.
#include "ai/providers/models/ModelSearch.h"
#include "ai/providers/models/ModelSorting.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {
constexpr int kModels = 5000;

// Builds the same list on every run, so timings can be compared between runs. Ids are unique
// because each ends in its index; names carry no index and may repeat, which gives the sorts ties
// to settle.
QList<AIModelInfo> syntheticModels() {
    static const char* vendors[] = {"openai", "anthropic", "google", "meta-llama", "mistralai",
                                    "qwen",   "deepseek",  "cohere", "x-ai",       "nvidia"};
    static const char* families[] = {"gpt",  "claude",   "gemini",  "llama",  "mistral", "qwen",  "deepseek", "command",
                                     "grok", "nemotron", "pixtral", "sonnet", "opus",    "haiku", "flash"};
    static const char* suffixes[] = {"instruct", "preview", "vision", "mini", "pro", "turbo", "chat", "coder"};
    // The fixed seed makes the sequence repeatable; adding, removing or reordering draws below
    // changes every model after that point.
    QRandomGenerator rng(42);
    QList<AIModelInfo> models;
    models.reserve(kModels);
    for (int i = 0; i < kModels; ++i) {
        // The upper bound is exclusive and has to equal the array's length: a larger one reads
        // past the end, a smaller one leaves the last entries out.
        const QString vendor = QString::fromLatin1(vendors[rng.bounded(10)]);
        const QString family = QString::fromLatin1(families[rng.bounded(15)]);
        const QString suffix = QString::fromLatin1(suffixes[rng.bounded(8)]);
        // Major runs from 1 to 5 and minor from 0 to 9, so versions such as 3.7 and 4.1 in the
        // queries can occur.
        const QString version = QStringLiteral("%1.%2").arg(rng.bounded(1, 6)).arg(rng.bounded(0, 10));
        // With i = 7, openai, gpt, 4.1 and mini give the id "openai/gpt-4.1-mini-7" and the name
        // "Gpt 4.1 mini Édition". Every seventh name has the accented word, so folding and
        // collation also meet text outside ASCII.
        AIModelInfo m{vendor + QLatin1Char('/') + family + QLatin1Char('-') + version + QLatin1Char('-') + suffix +
                          QLatin1Char('-') + QString::number(i),
                      family.left(1).toUpper() + family.mid(1) + QLatin1Char(' ') + version + QLatin1Char(' ') +
                          suffix + (i % 7 == 0 ? QStringLiteral(" Édition") : QString()),
                      QStringLiteral("openrouter"), i % 2 == 0};
        models.append(m);
    }
    return models;
}

QStringList queries() {
    return {"g",           "gp",        "gpt 4", "claude",           "sonnet 3.7", "gemini flash", "llama-3", "qwen2.5",
            "vision",      "mini",      "pro 5", "deepseek",         "x",          "instruct 2",   "édition", "mistral",
            "coder 4.1 q", "nemotron ", "gpt4o", "haiku 3.5 preview"};
}

const QList<AIModelInfo>& models() {
    // Built on the first call and then shared by all benchmarks; anything that reorders the list
    // has to work on its own copy.
    static const QList<AIModelInfo> list = syntheticModels();
    return list;
}

// A query of n characters is filtered n times, once per prefix, so the total length is the number
// of keystrokes: 140 for these queries, or 700,000 model checks per iteration.
int keystrokes() {
    int n = 0;
    for (const QString& q : queries())
        n += int(q.size());
    return n;
}

void BM_SearchPrecomputed(benchmark::State& state) {
    std::vector<ModelSearchText> texts;
    // Runs before the timed loop, so preparing the texts is left out of the reported time.
    for (const AIModelInfo& m : models())
        texts.push_back(ModelSearchText::of(m));
    for (auto _ : state) {
        int matched = 0;
        for (const QString& q : queries())
            for (int len = 1; len <= q.size(); ++len) {
                // Built once per keystroke and used for all models; its cost is part of the
                // measurement.
                const ModelSearchQuery query(q.left(len));
                for (const ModelSearchText& t : texts)
                    matched += query.matches(t);
            }
        benchmark::DoNotOptimize(matched);
    }
    // The rate divides thousands of keystrokes by the measured seconds, and the inversion turns
    // that into seconds per thousand. Ten iterations are 1,400 keystrokes; in 0.924 s that gives
    // 0.924 / 1.4 = 0.66.
    state.counters["ms_per_keystroke"] = benchmark::Counter(double(state.iterations()) * keystrokes() / 1000.0,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchPrecomputed)->Unit(benchmark::kMillisecond);

void BM_SearchNormalisingPerCall(benchmark::State& state) {
    for (auto _ : state) {
        int matched = 0;
        for (const QString& q : queries())
            for (int len = 1; len <= q.size(); ++len)
                for (const AIModelInfo& m : models())
                    matched += ModelSearch::matchesSearchQuery(m, q.left(len));
        benchmark::DoNotOptimize(matched);
    }
    state.counters["ms_per_keystroke"] = benchmark::Counter(double(state.iterations()) * keystrokes() / 1000.0,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchNormalisingPerCall)->Unit(benchmark::kMillisecond);

void BM_SortWithSortKeys(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh copy each time, as sorting an already sorted list would measure something else.
        // The data is shared until the sort writes to it, so the real copying falls inside the
        // timing, as it does in the baseline.
        QList<AIModelInfo> list = models();
        ModelSorting::sortModelsByName(list);
        benchmark::DoNotOptimize(list.constData());
    }
}
BENCHMARK(BM_SortWithSortKeys)->Unit(benchmark::kMillisecond);

void BM_SortWithCollatorCompare(benchmark::State& state) {
    // Made once outside the loop, so the baseline pays for comparisons and not for setting up the
    // collator.
    const QCollator collator = ModelSorting::standardCollator();
    for (auto _ : state) {
        QList<AIModelInfo> list = models();
        // Stable, so models with equal names keep their order in the list.
        std::stable_sort(list.begin(), list.end(), [&collator](const AIModelInfo& a, const AIModelInfo& b) {
            return collator.compare(a.name, b.name) < 0;
        });
        benchmark::DoNotOptimize(list.constData());
    }
}
BENCHMARK(BM_SortWithCollatorCompare)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Has to come before the run: it reads the benchmark flags, such as the filter, and takes them
    // out of argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
