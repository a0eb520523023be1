#pragma once

#include "ai/chat/MarkdownStyler.h"

#include <QString>
#include <benchmark/benchmark.h>

// The baseline of the chat's streaming benches: the whole answer rendered at once, each iteration into a
// fresh document as wide as the chat's column.
inline void renderWholeAnswerEachIteration(benchmark::State& state, const QString& text) {
    const MarkdownStyler styler = makeChatMarkdownStyler();
    for (auto _ : state) {
        MarkdownDocument document;
        document.setTextWidth(600);
        styler.render(text, &document, false);
        benchmark::DoNotOptimize(document.size());
    }
}
