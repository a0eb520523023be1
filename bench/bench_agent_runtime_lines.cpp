// Reading the agent runtime's standard output as ChildProcess does (the capped LineSplitter fed chunk by
// chunk, each line copied into the queue it reports from), against the baseline of a plain memchr split
// of the same bytes already in one buffer. Two shapes: one long line arriving in 4 KiB chunks (up to
// 4 MiB) and many small lines arriving in one chunk (up to 10,000); the sizes run over a range so the
// report shows time growing linearly with the bytes (bytes_per_second stays flat).

#include "platform/LineSplitter.h"

#include <QByteArray>
#include <QQueue>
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

// The baseline: every line is already in one contiguous buffer and nothing is copied.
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

// What ChildProcess does with its standard output. Like the process's own reader, one splitter serves
// for the whole run (it keeps the room a long line needed), and every line is copied into the queue
// it is reported from.
struct ChildProcessReader {
    LineSplitter splitter{64 * 1024 * 1024};
    QQueue<QByteArray> queued;

    qsizetype read(const QByteArray& bytes, qsizetype chunk) {
        qsizetype total = 0;
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            splitter.feed(QByteArrayView(bytes).sliced(at, qMin(chunk, bytes.size() - at)), [&](QByteArrayView line) {
                if (!line.isEmpty())
                    queued.enqueue(line.toByteArray());
            });
            while (!queued.isEmpty())
                total += queued.dequeue().size();
        }
        return total;
    }
};

void BM_LongLine4KiBChunks_Reader(benchmark::State& state) {
    const QByteArray bytes = oneLongLine(state.range(0));
    ChildProcessReader reader;
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.read(bytes, 4096));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
void BM_LongLine4KiBChunks_MemchrBaseline(benchmark::State& state) {
    const QByteArray bytes = oneLongLine(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(memchrSplit(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
void BM_SmallLinesOneChunk_Reader(benchmark::State& state) {
    const QByteArray bytes = manySmallLines(int(state.range(0)));
    ChildProcessReader reader;
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.read(bytes, bytes.size()));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
void BM_SmallLinesOneChunk_MemchrBaseline(benchmark::State& state) {
    const QByteArray bytes = manySmallLines(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(memchrSplit(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

BENCHMARK(BM_LongLine4KiBChunks_Reader)->RangeMultiplier(4)->Range(256 << 10, 4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongLine4KiBChunks_MemchrBaseline)
    ->RangeMultiplier(4)
    ->Range(256 << 10, 4 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallLinesOneChunk_Reader)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallLinesOneChunk_MemchrBaseline)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
