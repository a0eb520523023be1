// AI answer streams: the cloud relay's server-sent events and OpenRouter's chunk lines, each next to a
// plain memchr line split of the same buffer in the same run. The relay reader is fed in pieces of
// different sizes (its time must not depend on how the network cuts the body) and at two stream sizes
// (its time must grow linearly).
#include "ai/providers/OpenRouterChunkParser.h"
#include "cloud/CloudRelayEventReader.h"
#include "platform/LineSplitter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {
// A relay answer of about `bytes`: text events of varying length with an occasional multi-line one.
QByteArray relayStream(qsizetype bytes) {
    QByteArray body;
    body.reserve(bytes + 256);
    int i = 0;
    while (body.size() < bytes) {
        body += "event: delta\n";
        body += "data: ";
        body += QByteArray(8 + (i * 37) % 120, 'a' + char(i % 26));
        body += '\n';
        if (i % 16 == 0)
            body += "data: second line of the same event\n";
        body += '\n';
        ++i;
    }
    body += "event: done\ndata: {\"input_tokens\":10,\"output_tokens\":20,\"cost\":0.001,\"credits\":3}\n\n";
    return body;
}

// The baseline: every line found with memchr and touched, nothing else.
qsizetype memchrLines(const QByteArray& body) {
    const char* data = body.constData();
    const char* end = data + body.size();
    qsizetype lines = 0;
    qsizetype checksum = 0;
    while (data < end) {
        const char* nl = static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
        if (!nl)
            nl = end;
        checksum += nl - data;
        ++lines;
        data = nl + 1;
    }
    benchmark::DoNotOptimize(checksum);
    return lines;
}

void BM_RelayBaseline_MemchrLineSplit(benchmark::State& state) {
    const QByteArray body = relayStream(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(memchrLines(body));
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}
BENCHMARK(BM_RelayBaseline_MemchrLineSplit)->Arg(8 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// range(0): stream size; range(1): piece size (0 = the whole body at once).
void BM_RelayEventReader(benchmark::State& state) {
    const QByteArray body = relayStream(state.range(0));
    const qsizetype piece = state.range(1) > 0 ? state.range(1) : body.size();
    for (auto _ : state) {
        qsizetype events = 0;
        CloudRelayEventReader reader([&events](AIStreamEvent event) {
            benchmark::DoNotOptimize(event);
            ++events;
        });
        for (qsizetype at = 0; at < body.size(); at += piece)
            reader.feed(QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)));
        reader.finish();
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}
BENCHMARK(BM_RelayEventReader)
    ->ArgsProduct({{8 << 20}, {1, 17, 4096, 65536, 0}})
    ->Args({16 << 20, 4096})
    ->Unit(benchmark::kMillisecond);

// OpenRouter: 100,000 data lines of about 200 bytes with a JSON chunk each.
QByteArray openRouterStream() {
    QByteArray body;
    for (int i = 0; i < 100'000; ++i) {
        const QJsonObject chunk{
            {"id", "gen-1734190000-abcdefghijklmnop"},
            {"model", "openai/gpt-4o"},
            {"choices", QJsonArray{QJsonObject{{"index", 0},
                                               {"delta", QJsonObject{{"role", "assistant"},
                                                                     {"content", "token " + QString::number(i)}}}}}}};
        body += "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
    }
    body += "data: [DONE]\n\n";
    return body;
}

void BM_OpenRouterBaseline_LineSplit(benchmark::State& state) {
    const QByteArray body = openRouterStream();
    for (auto _ : state)
        benchmark::DoNotOptimize(memchrLines(body));
    state.counters["lines/s"] = benchmark::Counter(100'000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenRouterBaseline_LineSplit)->Unit(benchmark::kMillisecond);

void BM_OpenRouterChunkParser(benchmark::State& state) {
    const QByteArray body = openRouterStream();
    for (auto _ : state) {
        qsizetype events = 0;
        OpenRouterChunkParser parser([&events](AIStreamEvent event) {
            benchmark::DoNotOptimize(event);
            ++events;
        });
        LineSplitter splitter;
        splitter.feed(body, [&parser](QByteArrayView line) { parser.handleLine(line); });
        benchmark::DoNotOptimize(events);
    }
    state.counters["events/s"] =
        benchmark::Counter(100'000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenRouterChunkParser)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
