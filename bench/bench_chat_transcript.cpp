// The chat transcript: opening a long chat to its first paint and scrolling it a frame at a time, next
// to laying out (and painting) one plain QTextDocument of the same text at the same width in the same
// run; and an answer of 30 KB streamed as 3,000 deltas, next to rendering the finished answer once.
// Only the rows near the viewport are rendered and measured, so opening costs about the same for 100
// and 500 messages while the plain document grows with the text.
#include "ScriptedChatProvider.h"
#include "ai/chat/AIChatConversation.h"
#include "ai/chat/AIChatTranscriptModel.h"
#include "ai/chat/AIChatTranscriptView.h"
#include "ai/chat/MarkdownStreamRenderer.h"
#include "ai/chat/MarkdownStyler.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {
constexpr int kWidth = 760;
constexpr int kHeight = 620;
constexpr int kTextWidth = 704;

// 1–3 KB of Markdown: a heading, paragraphs, a list and now and then a code block.
QString markdownMessage(int i) {
    QString text = QStringLiteral("### Part %1\n\n").arg(i);
    const int paragraphs = 2 + i % 5;
    for (int p = 0; p < paragraphs; ++p)
        text += QStringLiteral("This paragraph explains point %1 of message %2 with **some emphasis**, a `code span` and "
                               "a [link](https://example.com/%1). It goes on for a while so that it wraps over several "
                               "lines in the transcript.\n\n")
                    .arg(p)
                    .arg(i);
    text += QStringLiteral("- first item\n- second item with more words\n- third\n\n");
    if (i % 3 == 0)
        text += QStringLiteral("```cpp\nint value = compute(%1);\nreturn value * 2;\n```\n").arg(i);
    return text;
}

QByteArray smallPNG(int seed) {
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed * 37 % 360, 120, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QList<AIChatMessage> conversation(int count) {
    static const QByteArray picture = smallPNG(1);
    QList<AIChatMessage> messages;
    for (int i = 0; i < count; ++i) {
        AIChatMessage message;
        message.role = i % 2 == 0 ? AIChatRole::user : AIChatRole::assistant;
        message.text = message.role == AIChatRole::user ? QStringLiteral("Question %1 about the screenshot?").arg(i)
                                                        : markdownMessage(i);
        if (i % 10 == 0) {
            message.attachments = {picture};
            message.imagePNG = picture;
        }
        messages.append(message);
    }
    return messages;
}

AIChatContext context(std::shared_ptr<AIProvider> provider) {
    AIChatContext c;
    c.actionName = QStringLiteral("New Chat");
    c.providerID = QStringLiteral("openrouter");
    c.model = QStringLiteral("vendor/model");
    c.provider = std::move(provider);
    return c;
}

QString allText(const QList<AIChatMessage>& messages) {
    QString text;
    for (const AIChatMessage& message : messages)
        text += message.text + QStringLiteral("\n\n");
    return text;
}

struct Transcript {
    AIChatConversation conversation;
    AIChatTranscriptModel model;
    AIChatTranscriptView view;
    explicit Transcript(const QList<AIChatMessage>& messages)
        : conversation(context(nullptr), std::nullopt, std::nullopt, messages), model(&conversation),
          view(&model) {
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(kWidth, kHeight);
    }
};

void BM_OpenToFirstPaint(benchmark::State& state) {
    const QList<AIChatMessage> messages = conversation(int(state.range(0)));
    for (auto _ : state) {
        Transcript transcript(messages);
        transcript.view.show();
        transcript.view.flushPendingLayout();
        const QPixmap frame = transcript.view.viewport()->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        state.counters["measured_rows"] = double(transcript.view.measureCount());
    }
}

// The baseline: one plain document of the same text laid out at the same width, and its first screen
// painted.
void BM_PlainDocumentOpen(benchmark::State& state) {
    const QString text = allText(conversation(int(state.range(0))));
    QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QTextDocument document;
        document.setPlainText(text);
        document.setTextWidth(kTextWidth);
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
        QPainter painter(&frame);
        document.drawContents(&painter, QRectF(0, 0, kWidth, kHeight));
    }
}

void BM_ScrollFrame(benchmark::State& state) {
    Transcript transcript(conversation(int(state.range(0))));
    transcript.view.show();
    transcript.view.flushPendingLayout();
    QScrollBar* bar = transcript.view.verticalScrollBar();
    int value = bar->maximum();
    for (auto _ : state) {
        value = value - 90 < 0 ? bar->maximum() : value - 90;
        bar->setValue(value);
        const QPixmap frame = transcript.view.viewport()->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
    state.counters["live_views"] = transcript.view.liveViewCount();
}

void BM_PlainDocumentScrollFrame(benchmark::State& state) {
    QTextDocument document;
    document.setPlainText(allText(conversation(int(state.range(0)))));
    document.setTextWidth(kTextWidth);
    const qreal height = document.documentLayout()->documentSize().height();
    QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    qreal y = height - kHeight;
    for (auto _ : state) {
        y = y - 90 < 0 ? height - kHeight : y - 90;
        frame.fill(Qt::white);
        QPainter painter(&frame);
        painter.translate(0, -y);
        document.drawContents(&painter, QRectF(0, y, kWidth, kHeight));
    }
}

// 30 KB of Markdown in 3,000 deltas: the p95 time of one update (the delta applied, its row rendered,
// re-measured and laid out, the frame painted) and how many rows each update re-measures.
void BM_StreamUpdate(benchmark::State& state) {
    QString answer;
    for (int i = 0; answer.size() < 30000; ++i)
        answer += markdownMessage(i);
    answer.truncate(30000);
    const int deltas = 3000;
    const qsizetype piece = answer.size() / deltas;
    for (auto _ : state) {
        auto provider = std::make_shared<ScriptedChatProvider>();
        AIChatConversation chat(context(provider), std::nullopt, std::nullopt, conversation(20));
        AIChatTranscriptModel model(&chat);
        AIChatTranscriptView view(&model);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(kWidth, kHeight);
        view.show();
        view.flushPendingLayout();
        chat.send(QStringLiteral("Write it all down"));
        QCoreApplication::processEvents();
        view.flushPendingLayout();
        std::vector<double> times;
        times.reserve(deltas);
        const quint64 measuredBefore = view.measureCount();
        for (int i = 0; i < deltas; ++i) {
            QElapsedTimer timer;
            timer.start();
            provider->writer().yield(AIStreamEvent::makeText(answer.mid(i * piece, piece)));
            QCoreApplication::processEvents(); // the conversation applies the delta
            view.flushPendingLayout();
            const QPixmap frame = view.viewport()->grab();
            benchmark::DoNotOptimize(frame.cacheKey());
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const quint64 measured = view.measureCount() - measuredBefore;
        std::sort(times.begin(), times.end());
        state.counters["p95_ms"] = times[size_t(times.size() * 95 / 100)];
        state.counters["median_ms"] = times[times.size() / 2];
        state.counters["rows_remeasured_per_update"] = double(measured) / deltas;
        provider->writer().finish();
        QCoreApplication::processEvents();
    }
}

// The baseline: the finished 30 KB answer rendered once.
void BM_RenderFinishedAnswerOnce(benchmark::State& state) {
    QString answer;
    for (int i = 0; answer.size() < 30000; ++i)
        answer += markdownMessage(i);
    answer.truncate(30000);
    for (auto _ : state) {
        MarkdownDocument document;
        makeChatMarkdownStyler().render(answer, &document, false);
        document.setTextWidth(kTextWidth);
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
    }
}
} // namespace

BENCHMARK(BM_PlainDocumentOpen)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstPaint)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDocumentScrollFrame)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFrame)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFinishedAnswerOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamUpdate)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
