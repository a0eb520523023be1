// Reading the agent runtime's standard output: the capped LineSplitter that ChildProcess feeds, against a plain memchr
// split of the same bytes (the baseline: the whole stream in one buffer, lines cut where the line feeds are). One 4 MiB
// line arriving in 4 KiB chunks, and 10,000 small lines arriving in one chunk; the sizes run over a range so the report
// shows time growing linearly with the bytes.

#include "platform/LineSplitter.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

QByteArray oneLongLine(qsizetype bytes) {
    QByteArray line = R"({"method":"item/agentMessage/delta","params":{"delta":")";
    line.append(QByteArray(bytes - line.size() - 4, 'x'));
    line.append("\"}}\n");
    return line;
}

QByteArray manySmallLines(int count) {
    QByteArray all;
    for (int i = 0; i < count; ++i)
        all.append(R"({"method":"item/agentMessage/delta","params":{"threadId":"t","itemId":"a","delta":"word )" +
                   QByteArray::number(i) + "\"}}\n");
    return all;
}

// The baseline: every line is already in one contiguous buffer.
qsizetype memchrSplit(const QByteArray& bytes) {
    qsizetype total = 0;
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf)
            break;
        total += lf - p;
        p = lf + 1;
    }
    return total;
}

qsizetype framed(const QByteArray& bytes, qsizetype chunk) {
    LineSplitter splitter(64 * 1024 * 1024);
    qsizetype total = 0;
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        splitter.feed(QByteArrayView(bytes).mid(at, qMin(chunk, bytes.size() - at)),
                      [&](QByteArrayView line) { total += line.size(); });
    return total;
}

void BM_LongLine_Framer4KiBChunks(benchmark::State& state) {
    const QByteArray bytes = oneLongLine(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(framed(bytes, 4096));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
void BM_LongLine_MemchrBaseline(benchmark::State& state) {
    const QByteArray bytes = oneLongLine(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(memchrSplit(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
void BM_SmallLines_FramerOneChunk(benchmark::State& state) {
    const QByteArray bytes = manySmallLines(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(framed(bytes, bytes.size()));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
void BM_SmallLines_MemchrBaseline(benchmark::State& state) {
    const QByteArray bytes = manySmallLines(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(memchrSplit(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

BENCHMARK(BM_LongLine_Framer4KiBChunks)->RangeMultiplier(4)->Range(256 << 10, 4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongLine_MemchrBaseline)->RangeMultiplier(4)->Range(256 << 10, 4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallLines_FramerOneChunk)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallLines_MemchrBaseline)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
