// The chat transcript: opening a long chat to its first paint and scrolling it a frame at a time, next
// to laying out (and painting) one plain QTextDocument of the same text at the same width in the same
// run; and an answer of 30 KB streamed as 3,000 deltas, next to rendering the finished answer once.
// Only the rows near the viewport are rendered and measured, so opening costs about the same for 100
// and 500 messages while the plain document grows with the text.
// The chat window part opens a saved chat of 1,000 messages (Markdown, code blocks, screenshots) from a
// real history file the way the user does, by clicking it in the sidebar, until the window is painted
// at its last message, and scrolls it from the bottom to the top a wheel step at a time (worst frame).
// Their baselines: painting the same window with an empty chat, once and frame after frame, and the
// plain document's scroll frame.
#include "ChatWindowDriver.h"
#include "ScratchHome.h"
#include "ScreenshotLikeImage.h"
#include "ScriptedChatProvider.h"
#include "ai/chat/AIChatConversation.h"
#include "ai/chat/AIChatSidebarView.h"
#include "ai/chat/AIChatTranscriptModel.h"
#include "ai/chat/AIChatTranscriptView.h"
#include "ai/chat/AIChatWindowController.h"
#include "ai/chat/MarkdownStreamRenderer.h"
#include "ai/chat/MarkdownStyler.h"
#include "history/HistoryStore.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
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
        text +=
            QStringLiteral("This paragraph explains point %1 of message %2 with **some emphasis**, a `code span` and "
                           "a [link](https://example.com/%1). It goes on for a while so that it wraps over several "
                           "lines in the transcript.\n\n")
                .arg(p)
                .arg(i);
    text += QStringLiteral("- first item\n- second item with more words\n- third\n\n");
    if (i % 3 == 0)
        text += QStringLiteral("```cpp\nint value = compute(%1);\nreturn value * 2;\n```\n").arg(i);
    return text;
}

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray smallPNG(int seed) {
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed * 37 % 360, 120, 220));
    return pngOf(image);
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
        : conversation(context(nullptr), std::nullopt, std::nullopt, messages), model(&conversation), view(&model) {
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

// ---- a saved chat opened in the chat window ----

QByteArray screenshotPNG(int seed) {
    QImage image = screenshotLike(1920, 1080);
    QPainter(&image).fillRect(200 + seed * 40, 300, 300, 200, QColor::fromHsv(seed * 67 % 360, 160, 220));
    return pngOf(image);
}

// 1,000 messages: the questions of the user, every tenth with a screenshot of 1920 × 1080 (every
// fiftieth with two), and answers of 1–3 KB of Markdown, every third with a code block.
QList<AIChatMessage> savedConversation(int count) {
    static const QList<QByteArray> screenshots = {screenshotPNG(0), screenshotPNG(1), screenshotPNG(2)};
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-2);
    QList<AIChatMessage> messages = conversation(count);
    for (int i = 0; i < count; ++i) {
        AIChatMessage& message = messages[i];
        message.createdAt = start.addSecs(i * 30);
        if (i % 10 == 0) {
            message.attachments = {screenshots[size_t(i / 10 % 3)]};
            if (i % 50 == 0)
                message.attachments.append(screenshots[size_t((i / 10 + 1) % 3)]);
            message.imagePNG = message.attachments.first();
            message.includesImageInRequest = true;
        }
    }
    return messages;
}

AIChatSession savedSession(const QString& id, const QString& title, const QDateTime& updatedAt) {
    AIChatSession session;
    session.id = id;
    session.title = title;
    session.preview = QStringLiteral("A question about %1").arg(title);
    session.actionName = QStringLiteral("New Chat");
    session.actionIcon = QStringLiteral("sparkles");
    session.providerID = QStringLiteral("openrouter");
    session.model = QStringLiteral("vendor/model");
    session.createdAt = updatedAt.addSecs(-600);
    session.updatedAt = updatedAt;
    return session;
}

// A history file holding the long chat and 40 short ones, written through the store as the program
// writes it.
struct SavedChats {
    QTemporaryDir dir;
    std::optional<HistoryStore> store;
    QString longChat = QStringLiteral("long-chat");
    QString shortChat = QStringLiteral("short-chat-0");
    explicit SavedChats(int messages) {
        store.emplace(dir.filePath(QStringLiteral("history.sqlite")));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 40; ++i)
            store->saveChat(savedSession(QStringLiteral("short-chat-%1").arg(i), QStringLiteral("Short chat %1").arg(i),
                                         now.addSecs(-3600 * (i + 2))),
                            savedConversation(2));
        store->saveChat(savedSession(longChat, QStringLiteral("The long chat"), now.addSecs(-60)),
                        savedConversation(messages));
    }
};

void BM_ChatWindowOpenSavedChat(benchmark::State& state) {
    SavedChats chats(int(state.range(0)));
    ChatWindowDriver chat(*chats.store);
    bool lastShown = true;
    double worst = 0;
    for (auto _ : state) {
        chat.clickChat(chats.shortChat);
        chat.settleAndPaint();
        QElapsedTimer timer;
        timer.start();
        chat.clickChat(chats.longChat);
        const QPixmap frame = chat.settleAndPaint();
        benchmark::DoNotOptimize(frame.cacheKey());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds * 1e3);
        AIChatTranscriptView* transcript = chat.window.transcript();
        lastShown = lastShown && transcript->rowCount() == int(state.range(0)) &&
                    transcript->liveView(transcript->rowCount() - 1) &&
                    transcript->verticalScrollBar()->value() == transcript->verticalScrollBar()->maximum();
    }
    state.counters["worst_open_ms"] = worst;
    state.counters["opened_at_last_message"] = lastShown ? 1 : 0;
}

// The baseline: the same window, with an empty chat, painted.
void BM_ChatWindowPaintEmpty(benchmark::State& state) {
    SavedChats chats(2);
    ChatWindowDriver chat(*chats.store);
    for (auto _ : state) {
        const QPixmap frame = chat.settleAndPaint();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}

// From the last message to the first, 120 points a frame (one wheel step of three lines is 72): each
// frame is what the event loop had pending (the arrival of decoded pictures among it), the scroll and
// the transcript painted, which is all a scroll repaints. Reports the worst, the 95th-percentile and
// the median frame of the pass.
void BM_ChatWindowScrollSavedChat(benchmark::State& state) {
    SavedChats chats(int(state.range(0)));
    ChatWindowDriver chat(*chats.store);
    for (auto _ : state) {
        chat.clickChat(chats.shortChat);
        chat.settleAndPaint();
        chat.clickChat(chats.longChat);
        chat.settleAndPaint();
        QScrollBar* bar = chat.window.transcript()->verticalScrollBar();
        std::vector<double> times;
        while (bar->value() > 0) {
            QElapsedTimer timer;
            timer.start();
            QCoreApplication::processEvents();
            bar->setValue(bar->value() - 120);
            const QPixmap frame = chat.window.transcript()->viewport()->grab();
            benchmark::DoNotOptimize(frame.cacheKey());
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        state.counters["frames"] = double(times.size());
        state.counters["worst_frame_ms"] = times.empty() ? 0 : times.back();
        state.counters["p95_frame_ms"] = times.empty() ? 0 : times[times.size() * 95 / 100];
        state.counters["median_frame_ms"] = times.empty() ? 0 : times[times.size() / 2];
    }
}

// The baseline: the window with an empty chat painted, frame after frame.
void BM_ChatWindowPaintEmptyFrames(benchmark::State& state) {
    SavedChats chats(2);
    ChatWindowDriver chat(*chats.store);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::processEvents();
        const QPixmap frame = chat.window.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    state.counters["worst_frame_ms"] = times.back();
}
} // namespace

BENCHMARK(BM_PlainDocumentOpen)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstPaint)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDocumentScrollFrame)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFrame)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatWindowPaintEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatWindowOpenSavedChat)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_ChatWindowPaintEmptyFrames)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_ChatWindowScrollSavedChat)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderFinishedAnswerOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamUpdate)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    return runBenchmarksInScratchHome(argc, argv);
}
