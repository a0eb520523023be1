// Rendering an AI answer while it streams: 200 deltas of a 20 KB answer (headings, lists, code) through
// MarkdownStreamRenderer, against one render of the final text (the baseline) and a full re-render per
// delta (what streaming would cost without keeping finished blocks), in the same run. The streamed total
// should stay within three single renders.
#include "ChatMarkdownBaseline.h"
#include "ai/chat/MarkdownStreamRenderer.h"
#include "ai/chat/MarkdownStyler.h"

#include <QApplication>
#include <QString>
#include <benchmark/benchmark.h>

namespace {
QString answer() {
    QString text;
    int section = 0;
    while (text.size() < 20 * 1024) {
        ++section;
        text += QStringLiteral("## Section %1\n\nThe chart shows **growth** in *several* regions, with `revenue` "
                               "figures rising steadily over the quarter. See [the report](https://example.com).\n\n")
                    .arg(section);
        text += QStringLiteral("- first point about the data\n- second point, a little longer than the first\n"
                               "- third point\n\n1. step one\n2. step two\n\n");
        if (section % 2 == 0)
            text += QStringLiteral("```python\nfor row in rows:\n    total += row.value\nprint(total)\n```\n\n");
        if (section % 3 == 0)
            text += QStringLiteral("> A quoted remark that spans\n> two lines.\n\n");
    }
    return text;
}

QList<QString> prefixes(const QString& text, int deltas) {
    QList<QString> result;
    for (int i = 1; i <= deltas; ++i)
        result << text.left(text.size() * i / deltas);
    return result;
}

void BM_MarkdownBaseline_SingleRender(benchmark::State& state) {
    const QString text = answer();
    const MarkdownStyler styler = makeChatMarkdownStyler();
    for (auto _ : state) {
        MarkdownDocument document;
        styler.render(text, &document, false);
        benchmark::DoNotOptimize(document.characterCount());
    }
}
BENCHMARK(BM_MarkdownBaseline_SingleRender)->Unit(benchmark::kMillisecond);

void BM_MarkdownNaive_FullRenderPerDelta(benchmark::State& state) {
    const QList<QString> steps = prefixes(answer(), 200);
    const MarkdownStyler styler = makeChatMarkdownStyler();
    for (auto _ : state) {
        MarkdownDocument document;
        for (const QString& step : steps)
            styler.render(step, &document, false);
        benchmark::DoNotOptimize(document.characterCount());
    }
}
BENCHMARK(BM_MarkdownNaive_FullRenderPerDelta)->Unit(benchmark::kMillisecond);

void BM_MarkdownStreamRenderer_200Deltas(benchmark::State& state) {
    const QString text = answer();
    const QList<QString> steps = prefixes(text, 200);
    for (auto _ : state) {
        MarkdownDocument document;
        MarkdownStreamRenderer renderer(&document, makeChatMarkdownStyler());
        for (const QString& step : steps)
            renderer.update(step);
        renderer.finish(text);
        benchmark::DoNotOptimize(document.characterCount());
    }
}
BENCHMARK(BM_MarkdownStreamRenderer_200Deltas)->Unit(benchmark::kMillisecond);
// One long block streamed in 8-character updates, against one render of the whole block in the same run:
// a 33 KB fenced code block, a 600-item list and the code block inside a list item. Streamed, each should
// cost within three single renders (render and layout at 600 px).
QString longCodeBlock() {
    QString text = QStringLiteral("```cpp\n");
    for (int line = 0; text.size() < 33 * 1024; ++line)
        text += QStringLiteral("    total += values[%1] * weights[%1]; // running sum\n").arg(line);
    return text + QStringLiteral("```\n");
}

QString longList() {
    QString text;
    for (int item = 1; item <= 600; ++item)
        text += QStringLiteral("%1. Item **%1** with a little text\n").arg(item);
    return text;
}

// The same code inside a list item, as answers give steps.
QString longCodeInAListItem() {
    QString text = QStringLiteral("1. Add this:\n   ```cpp\n");
    for (int line = 0; text.size() < 33 * 1024; ++line)
        text += QStringLiteral("   total += values[%1] * weights[%1]; // running sum\n").arg(line);
    return text + QStringLiteral("   ```\n");
}

QString longBlock(int shape) {
    return shape == 0 ? longCodeBlock() : shape == 1 ? longList() : longCodeInAListItem();
}

const char* shapeName(int shape) {
    return shape == 0 ? "33 KB code block" : shape == 1 ? "600-item list" : "33 KB code block in a list item";
}

void BM_MarkdownBaseline_LongBlockSingleRender(benchmark::State& state) {
    renderWholeAnswerEachIteration(state, longBlock(int(state.range(0))));
    state.SetLabel(shapeName(int(state.range(0))));
}
BENCHMARK(BM_MarkdownBaseline_LongBlockSingleRender)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_MarkdownStreamRenderer_LongBlock8CharUpdates(benchmark::State& state) {
    const QString text = longBlock(int(state.range(0)));
    for (auto _ : state) {
        MarkdownDocument document;
        document.setTextWidth(600);
        MarkdownStreamRenderer renderer(&document, makeChatMarkdownStyler());
        // As the chat receives it: the message text grows by each piece.
        QString received;
        for (qsizetype at = 0; at < text.size(); at += 8) {
            received += QStringView(text).mid(at, 8);
            renderer.update(received);
        }
        renderer.finish(text);
        benchmark::DoNotOptimize(document.size());
    }
    state.SetLabel(shapeName(int(state.range(0))));
}
BENCHMARK(BM_MarkdownStreamRenderer_LongBlock8CharUpdates)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
