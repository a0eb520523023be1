// A 100,000-character answer in 20,000 deltas, as the cloud relay sends it: parsed alone (the
// baseline, in the same run), parsed and followed by an AI action run to its answer card, and parsed
// and followed by the chat to its finished message. Both consumers must cost time in proportion to the
// answer's length: near the parse, not in its square.
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "ScriptedChatProvider.h"
#include "ai/actions/AIActionLastRun.h"
#include "ai/actions/AIActionRun.h"
#include "ai/chat/AIChatConversation.h"
#include "ai/providers/AIChatContext.h"
#include "cloud/CloudRelayEventReader.h"
#include "ui/ActionStatusHUD.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {
constexpr int kPiece = 5; // characters per delta: 100,000 in all for 20,000 deltas

// range(0): the number of deltas; twice as many must cost about twice the time. range(1): 0 for one
// line of 100,000 characters (the worst case for laying out the finished answer: it is one paragraph),
// 1 for paragraphs of about 300 characters, as answers come.
QByteArray relayBody(int deltas, bool paragraphs) {
    QByteArray body;
    for (int i = 0; i < deltas; ++i) {
        // A paragraph break travels as two empty data lines after the piece: "piece\n\n".
        const bool breakAfter = paragraphs && i % 60 == 59;
        body += "data: " + QByteArray(kPiece - 1, char('a' + i % 26)) + (breakAfter ? "\ndata: \ndata: \n\n" : " \n\n");
    }
    body += "event: done\ndata: {\"input_tokens\":10,\"output_tokens\":20000}\n\n";
    return body;
}

// Parses the body into the writer, or into nothing but a count for the baseline.
void parseInto(const QByteArray& body, const std::function<void(AIStreamEvent)>& onEvent) {
    CloudRelayEventReader reader(onEvent);
    reader.feed(body);
    reader.finish();
}

// A provider whose answer is the relay body, parsed as it is handed over.
class RelayBodyProvider final : public AIProvider {
public:
    explicit RelayBodyProvider(QByteArray body) : body_(std::move(body)) {}
    AIAnswerStream streamResponse(std::optional<QByteArray>, QString, QString,
                                  std::optional<AIReasoningEffort>) override {
        auto [stream, writer] = AIAnswerStream::create();
        parseInto(body_, [&writer](AIStreamEvent event) { writer.yield(std::move(event)); });
        writer.finish();
        return std::move(stream);
    }

private:
    QByteArray body_;
};

void BM_Baseline_ParseAlone(benchmark::State& state) {
    const QByteArray body = relayBody(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        qsizetype characters = 0;
        parseInto(body, [&characters](AIStreamEvent event) { characters += event.text.size(); });
        benchmark::DoNotOptimize(characters);
    }
}

void BM_ActionRun(benchmark::State& state) {
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    secrets.items.insert(QStringLiteral("glintframe_cloud_session"), "tok");
    const QByteArray body = relayBody(int(state.range(0)), state.range(1) != 0);
    AIActionRun::Environment& env = AIActionRun::environment();
    env.history = [] { return static_cast<const HistoryStore*>(nullptr); };
    env.track = [](const QString&, const QVariantMap&) {};
    env.makeProvider = [&body](AIProviderID) { return std::make_shared<RelayBodyProvider>(body); };
    AIAction action = ActionEngine::builtInActions()[3];
    action.model = QStringLiteral("glintframe/m-1");
    for (auto _ : state) {
        AIActionRun::Input input{action, QByteArray("png"), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        QCoro::waitFor(AIActionRun::run(input, {}));
        benchmark::DoNotOptimize(AIActionLastRun::shared().result().size());
        state.PauseTiming();
        ActionStatusHUD::shared().collapseExpanded();
        ActionStatusHUD::shared().dismiss();
        AIActionLastRun::shared().setResultPanel(nullptr);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    AIActionRun::resetEnvironment();
}

void BM_Chat(benchmark::State& state) {
    ScopedDefaults defaults;
    const QByteArray body = relayBody(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        auto provider = std::make_shared<ScriptedChatProvider>();
        AIChatContext context;
        context.actionName = QStringLiteral("New Chat");
        context.providerID = QStringLiteral("glintframe");
        context.model = QStringLiteral("glintframe/m-1");
        context.provider = provider;
        AIChatConversation chat(context, std::nullopt, std::nullopt, {});
        chat.send(QStringLiteral("Write it all down"));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        AIAnswerStream::Writer writer = provider->writer();
        parseInto(body, [&writer](AIStreamEvent event) { writer.yield(std::move(event)); });
        writer.finish();
        // The conversation takes the pieces as its event loop hands them over.
        while (chat.isSending())
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(chat.messages().size());
    }
}
} // namespace

BENCHMARK(BM_Baseline_ParseAlone)->ArgsProduct({{20'000, 40'000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionRun)->ArgsProduct({{20'000, 40'000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chat)->ArgsProduct({{20'000, 40'000}, {0, 1}})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
