// Chat answers streamed in pieces of 12 characters, as the transcript shows them (rendered, then laid out
// at 600 px): quotes nested 60 deep and a paragraph of 30,000 characters, against one render of the
// finished answer (the baseline). longest_update_ms is the most one piece cost: it must follow the piece,
// not the answer so far; finish_ms is the answer's end.
//
// The answer card for an answer of a million characters, one unbroken line and paragraphs of about a
// thousand: from the finished answer to the card showing its lines and counts, against parsing the
// stream that brought the answer (the baseline, in the same run). What matters to the user is how long
// the UI thread is held at a time while the card fills: reported as longest_ui_step_ms (the longest
// single event the UI thread handled, the update and the drawing of the card, in the thread's processor
// time), which must stay within a frame (16 ms) whatever the answer's length or shape.
#include "ChatMarkdownBaseline.h"
#include "StepTimingApplication.h"
#include "ai/actions/ResultPanelController.h"
#include "ai/actions/ResultTextView.h"
#include "ai/chat/MarkdownStreamRenderer.h"
#include "ai/chat/MarkdownStyler.h"
#include "cloud/CloudRelayEventReader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <ctime>
#include <optional>
#include <utility>

namespace {
constexpr qsizetype answerLength = 1'000'000;

constexpr qsizetype piece = 5; // characters per delta, as the cloud relay sends them

QString answer(bool paragraphs) {
    QString text;
    text.reserve(answerLength);
    while (text.size() < answerLength) {
        if (!paragraphs) {
            text += QChar(u'a' + int(text.size() % 26));
            continue;
        }
        QString paragraph = QStringLiteral("The figures rise and the notes agree with them.");
        while (paragraph.size() < 1000)
            paragraph += QStringLiteral(" The figures rise and the notes agree with them.");
        text += paragraph + QStringLiteral("\n\n");
    }
    text.truncate(answerLength);
    return text;
}

// The stream that carries the answer, as the relay sends it: a paragraph break as two empty data lines.
QByteArray relayBody(const QString& text) {
    QByteArray body;
    body.reserve(text.size() * 3);
    for (qsizetype at = 0; at < text.size(); at += piece) {
        QString part = text.mid(at, piece);
        const QStringList lines = part.split(u'\n');
        for (const QString& line : lines)
            body += "data: " + line.toUtf8() + '\n';
        body += '\n';
    }
    body += "event: done\ndata: {\"input_tokens\":10,\"output_tokens\":20000}\n\n";
    return body;
}

void BM_Baseline_StreamParse(benchmark::State& state) {
    const QByteArray body = relayBody(answer(state.range(0) != 0));
    for (auto _ : state) {
        qsizetype characters = 0;
        CloudRelayEventReader reader([&characters](AIStreamEvent event) { characters += event.text.size(); });
        reader.feed(body);
        reader.finish();
        benchmark::DoNotOptimize(characters);
    }
    state.SetLabel(state.range(0) ? "paragraphs" : "one line");
}

void BM_AnswerCard(benchmark::State& state) {
    const QString text = answer(state.range(0) != 0);
    double longestStepMs = 0;
    for (auto _ : state) {
        ResultPanelController panel(QStringLiteral("Explain"), QStringLiteral("m"), QStringLiteral("sparkles"), {}, {},
                                    {});
        QWidget* content = panel.contentView();
        content->resize(520, 380);
        content->show();
        QCoreApplication::processEvents();
        // From the answer on, every event the UI thread handles is a step it takes at once; so are the
        // update itself and the drawing of the card.
        application().takeLongestMs();
        std::optional<StepClock> clock(std::in_place);
        panel.update(text, true);
        double longest = clock->elapsedMs();
        while (!panel.textView()->isLaidOut() || !panel.statusLine().contains(QStringLiteral("chars")))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        longest = std::max(longest, application().takeLongestMs());
        // Drawing the card at the end of the answer, and again at its start.
        clock.emplace();
        content->repaint();
        longest = std::max(longest, clock->elapsedMs());
        panel.textView()->verticalScrollBar()->setValue(0);
        clock.emplace();
        content->repaint();
        longest = std::max(longest, clock->elapsedMs());
        application().takeLongestMs();
        longestStepMs = std::max(longestStepMs, longest);
        benchmark::DoNotOptimize(panel.textView()->lineCount());
    }
    state.counters["longest_ui_step_ms"] = longestStepMs;
    state.SetLabel(state.range(0) ? "paragraphs" : "one line");
}
QString chatAnswer(int shape) {
    QString text = QStringLiteral("Here is what was said:\n\n");
    if (shape == 0) {
        for (int level = 1; level <= 60; ++level)
            text += QString(level, QLatin1Char('>')) +
                    QStringLiteral(" Reply %1 agrees with the one above it.\n").arg(level);
        return text;
    }
    while (text.size() < 30000)
        text += QStringLiteral("The figures rise, *the notes* agree with them and `totals` match. ");
    return text;
}

void BM_ChatBaseline_SingleRender(benchmark::State& state) {
    renderWholeAnswerEachIteration(state, chatAnswer(int(state.range(0))));
    state.SetLabel(state.range(0) ? "30,000-character paragraph" : "quotes 60 deep");
}

void BM_ChatStreamed12CharPieces(benchmark::State& state) {
    const QString text = chatAnswer(int(state.range(0)));
    double longestMs = 0;
    double finishMs = 0;
    for (auto _ : state) {
        MarkdownDocument document;
        document.setTextWidth(600);
        MarkdownStreamRenderer renderer(&document, makeChatMarkdownStyler());
        QString received;
        QElapsedTimer step;
        for (qsizetype at = 0; at < text.size(); at += 12) {
            received += QStringView(text).mid(at, 12);
            step.start();
            renderer.update(received);
            benchmark::DoNotOptimize(document.size());
            longestMs = std::max(longestMs, step.nsecsElapsed() / 1e6);
        }
        step.start();
        renderer.finish(text);
        benchmark::DoNotOptimize(document.size());
        finishMs = step.nsecsElapsed() / 1e6;
    }
    // The end of the answer renders it once more, whole (what only the complete text decides): reported
    // apart from the pieces, as it costs what the baseline does.
    state.counters["longest_update_ms"] = longestMs;
    state.counters["finish_ms"] = finishMs;
    state.SetLabel(state.range(0) ? "30,000-character paragraph" : "quotes 60 deep");
}
} // namespace

BENCHMARK(BM_ChatBaseline_SingleRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatStreamed12CharPieces)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Baseline_StreamParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerCard)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    StepTimingApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
