/*
 * Checks the channel that carries a model's answer from a provider to its reader, and the small
 * value types around it. A stream and a writer are created as a pair: the writer queues events and
 * ends the stream once, by finishing or failing, and the reader receives the queued events before
 * that end. Either side can stop first, and the termination hook must run once whichever does. The
 * later tests use a provider that records its arguments to show how a chat becomes a single
 * prompt, and check names and image types.
 */
#include "AnswerStreamReader.h"
#include "ai/providers/AIProvider.h"
#include "ai/providers/ImageMIMEType.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Nothing reads while the events are written, so they wait in the stream. The reader starts after
// the end has been set and must still receive everything.
TEST(AnswerStream, DeliversBufferedEventsInOrderThenEndsOnce) {
    auto [stream, writer] = AIAnswerStream::create();
    int hookRuns = 0;
    writer.setOnTermination([&hookRuns] { ++hookRuns; });
    EXPECT_TRUE(writer.yield(AIStreamEvent::makeText(QStringLiteral("Hel"))));
    EXPECT_TRUE(writer.yield(AIStreamEvent::makeReasoning(QStringLiteral("thinking"))));
    EXPECT_TRUE(writer.yield(AIStreamEvent::makeUsage(AIUsage{1, 2, 0.5, std::nullopt})));
    EXPECT_TRUE(writer.yield(AIStreamEvent::makeText(QStringLiteral("lo"))));
    writer.finish();
    // The first end wins. Had the failure replaced it, the outcome below would carry an error
    // instead of being finished.
    writer.fail(UserFacingError(QStringLiteral("late"))); // a second end changes nothing
    EXPECT_FALSE(writer.yield(AIStreamEvent::makeText(QStringLiteral("after the end"))));
    const AnswerStreamOutcome outcome = readAll(std::move(stream));
    EXPECT_TRUE(outcome.finished);
    // The two text pieces stay separate events, so there are four; text() joins just the texts and
    // leaves the reasoning out.
    ASSERT_EQ(outcome.events.size(), 4);
    EXPECT_EQ(outcome.text(), QStringLiteral("Hello"));
    EXPECT_EQ(outcome.events[2], AIStreamEvent::makeUsage(AIUsage{1, 2, 0.5, std::nullopt}));
    EXPECT_EQ(hookRuns, 1);
}

// A reader behind a fast writer takes everything that piled up in one step, in order, then the end as
// next() reports it: an empty batch, or the error after the events written before it.
QCoro::Task<QStringList> readBatches(AIAnswerStream stream) {
    // The stream is taken by value, so the coroutine keeps it alive across its suspensions.
    QStringList batches; // each batch's texts joined by "+"; the error last, after "error: "
    try {
        for (;;) {
            const std::deque<AIStreamEvent> batch = co_await stream.nextBatch();
            QStringList texts;
            for (const AIStreamEvent& event : batch)
                texts << event.text;
            // The empty batch is recorded before the loop ends. A normal end thus shows up as a
            // final empty string, which an error does not leave.
            batches << texts.join(QLatin1Char('+'));
            if (batch.empty())
                break;
        }
    } catch (const UserFacingError& error) {
        batches << QStringLiteral("error: ") + error.message();
    }
    co_return batches;
}

TEST(AnswerStream, ABatchTakesWhatPiledUpThenTheEnd) {
    {
        auto [stream, writer] = AIAnswerStream::create();
        // All of this is queued before the reader starts, so one step takes it all. Status events
        // travel in the same queue and keep their place between the texts.
        writer.yield(AIStreamEvent::makeText(QStringLiteral("a")));
        writer.yield(AIStreamEvent::makeStatus(QStringLiteral("Reconnecting... 1/5")));
        writer.yield(AIStreamEvent::makeText(QStringLiteral("b")));
        writer.finish();
        EXPECT_EQ(QCoro::waitFor(readBatches(std::move(stream))),
                  (QStringList{QStringLiteral("a+Reconnecting... 1/5+b"), QString()}));
    }
    {
        auto [stream, writer] = AIAnswerStream::create();
        writer.yield(AIStreamEvent::makeText(QStringLiteral("partial")));
        // The error is not thrown in place of the waiting text: the first batch delivers it, and
        // the next call throws.
        writer.fail(UserFacingError(QStringLiteral("The model is overloaded")));
        EXPECT_EQ(QCoro::waitFor(readBatches(std::move(stream))),
                  (QStringList{QStringLiteral("partial"), QStringLiteral("error: The model is overloaded")}));
    }
    {
        // Written while the reader waits: it wakes to what came meanwhile.
        auto [stream, writer] = AIAnswerStream::create();
        // A timer of zero fires once the event loop runs, which happens inside waitFor, when the
        // reader is already suspended. Both texts are written in one callback, so they arrive as
        // one batch. The lambda holds its own copy of the writer.
        QTimer::singleShot(0, qApp, [w = writer] {
            w.yield(AIStreamEvent::makeText(QStringLiteral("x")));
            w.yield(AIStreamEvent::makeText(QStringLiteral("y")));
            w.finish();
        });
        EXPECT_EQ(QCoro::waitFor(readBatches(std::move(stream))), (QStringList{QStringLiteral("x+y"), QString()}));
    }
}

TEST(AnswerStream, EventsWrittenBeforeAnErrorArriveBeforeIt) {
    auto [stream, writer] = AIAnswerStream::create();
    writer.yield(AIStreamEvent::makeText(QStringLiteral("partial")));
    writer.fail(UserFacingError(QStringLiteral("The model is overloaded")));
    const AnswerStreamOutcome outcome = readAll(std::move(stream));
    EXPECT_EQ(outcome.text(), QStringLiteral("partial"));
    EXPECT_EQ(outcome.error, QStringLiteral("The model is overloaded"));
    EXPECT_FALSE(outcome.finished);
}

// The reader leaves after one of two queued events. That counts as a cancellation, not an error,
// and the second event is dropped.
TEST(AnswerStream, ReaderThatStopsEndsWithCancellationAndRunsTheHookNotTheProviderError) {
    auto [stream, writer] = AIAnswerStream::create();
    std::atomic<int> hookRuns = 0;
    writer.setOnTermination([&hookRuns] { ++hookRuns; });
    writer.yield(AIStreamEvent::makeText(QStringLiteral("one")));
    writer.yield(AIStreamEvent::makeText(QStringLiteral("two")));
    const AnswerStreamOutcome outcome = readAll(std::move(stream), 1);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.error.isEmpty());
    EXPECT_EQ(outcome.events.size(), 1);
    EXPECT_EQ(hookRuns, 1);
    // The provider notices the stop and reports its own failure: nobody sees it.
    EXPECT_TRUE(writer.isEnded());
    writer.fail(UserFacingError(QStringLiteral("connection aborted")));
    EXPECT_FALSE(writer.yield(AIStreamEvent::makeText(QStringLiteral("three"))));
    // The late failure is a second end, so it must not run the hook again.
    EXPECT_EQ(hookRuns, 1);
}

TEST(AnswerStream, DroppingTheStreamOrCancellingTheTokenRunsTheHook) {
    int hookRuns = 0;
    {
        auto [stream, writer] = AIAnswerStream::create();
        // Neither end is finished or failed here. Leaving the scope destroys both, and the hook
        // still runs just once.
        writer.setOnTermination([&hookRuns] { ++hookRuns; });
    }
    EXPECT_EQ(hookRuns, 1);

    auto [stream, writer] = AIAnswerStream::create();
    writer.setOnTermination([&hookRuns] { ++hookRuns; });
    CancellationToken token;
    // The token is attached before the stream is moved into the reader, and the link has to
    // survive that move.
    stream.cancelWhen(token);
    // Copies of a token share their state, so cancelling the copy in the lambda reaches the
    // stream. The delay lets the reader be waiting by then, with no event to wake it.
    QTimer::singleShot(20, [token] { token.cancel(); });
    const AnswerStreamOutcome outcome = readAll(std::move(stream)); // waits, then is stopped
    EXPECT_TRUE(outcome.cancelled);
    // One run from the block above and one from this stream.
    EXPECT_EQ(hookRuns, 2);
}

TEST(AnswerStream, AWriterThatGoesAwayWithoutEndingFailsTheStream) {
    auto [stream, writer] = AIAnswerStream::create();
    {
        // Writers can be copied, and the stream stays open as long as one copy exists. Losing this
        // copy changes nothing; losing the original afterwards leaves no writer, and the stream
        // fails with a message of its own.
        auto copy = writer;
        copy.yield(AIStreamEvent::makeText(QStringLiteral("x")));
    }
    { [[maybe_unused]] auto dropped = std::move(writer); }
    const AnswerStreamOutcome outcome = readAll(std::move(stream));
    EXPECT_EQ(outcome.text(), QStringLiteral("x"));
    EXPECT_EQ(outcome.error, QStringLiteral("The answer ended unexpectedly."));
}

TEST(AnswerStream, AWriterOnAnotherThreadWakesTheReaderOnItsOwnThread) {
    auto [stream, writer] = AIAnswerStream::create();
    // The thread gets its own copy of the writer, and the original is dropped below. The stream
    // then depends on the thread alone, as it would with a real provider.
    std::thread producer([writer = writer] {
        for (int i = 0; i < 1000; ++i) {
            writer.yield(AIStreamEvent::makeText(QString::number(i % 10)));
            // This pauses ten times, at 0, 100 and so on up to 900, so the reader is tested both
            // with a backlog and while asleep.
            if (i % 100 == 0) // a writer's rhythm: the reader catches up and sleeps between bursts
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        writer.finish();
    });
    { [[maybe_unused]] auto dropped = std::move(writer); }
    const AnswerStreamOutcome outcome = readAll(std::move(stream));
    // The thread has to be joined before its object is destroyed, or the program terminates. The
    // reader has seen the end by now, so the wait is short.
    producer.join();
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.events.size(), 1000);
}

// A provider that only answers single prompts gets chats rendered into one prompt.
class RecordingProvider : public AIProvider {
public:
    std::optional<QByteArray> image;
    QString prompt;
    std::optional<AIReasoningEffort> effort;
    // The effort starts out empty as well, so this flag is what tells a call without an effort
    // from no call at all.
    bool called = false;
    AIAnswerStream streamResponse(std::optional<QByteArray> i, QString p, QString,
                                  std::optional<AIReasoningEffort> e) override {
        // The arguments are stored as they come in, and the answer ends at once without events:
        // the tests look at the request, not the reply. The model name is not recorded.
        called = true;
        image = std::move(i);
        prompt = std::move(p);
        effort = e;
        auto [stream, writer] = AIAnswerStream::create();
        writer.finish();
        // The name is a structured binding, which a return statement does not move from by itself,
        // so the move is spelled out.
        return std::move(stream);
    }
};

TEST(AIProvider, DefaultChatRendering) {
    using R = AIProviderMessageRole;
    struct Case {
        QList<AIProviderMessage> messages;
        QString prompt;
        std::optional<QByteArray> image;
    };
    // A prompt carries one image, the latest in the chat. In the first case B replaces A; in the
    // second the last message has none, so A from the first is used. An empty answer keeps its
    // label, so the turns stay in order, and an empty chat gives an empty prompt.
    const QList<Case> cases{
        {{{R::system, "S", {}},
          {R::user, "Q", QByteArray("A")},
          {R::assistant, "R", {}},
          {R::user, "F", QByteArray("B")}},
         "System: S\n\nUser: Q\n\nAssistant: R\n\nUser: F",
         QByteArray("B")},
        {{{R::user, "one", QByteArray("A")}, {R::assistant, "", {}}, {R::user, "three", {}}},
         "User: one\n\nAssistant: \n\nUser: three",
         QByteArray("A")},
        {{}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        RecordingProvider provider;
        (void)provider.streamChat(c.messages, QStringLiteral("m"), AIReasoningEffort::low);
        EXPECT_EQ(provider.prompt, c.prompt);
        EXPECT_EQ(provider.image, c.image);
        EXPECT_EQ(provider.effort, AIReasoningEffort::low);
    }
    RecordingProvider provider;
    (void)provider.streamResponseWithoutEffort(std::nullopt, QStringLiteral("p"), QStringLiteral("m"));
    EXPECT_TRUE(provider.called);
    EXPECT_EQ(provider.effort, std::nullopt); // not the same as AIReasoningEffort::none
}

TEST(AIProvider, ValueTypes) {
    // Raw values are matched exactly, including case; display names are a separate spelling.
    EXPECT_EQ(AIReasoningEfforts::fromRawValue(QStringLiteral("High")), std::nullopt);
    EXPECT_EQ(AIReasoningEfforts::fromRawValue(QStringLiteral("xhigh")), AIReasoningEffort::xhigh);
    EXPECT_EQ(AIReasoningEfforts::displayName(AIReasoningEffort::xhigh), QStringLiteral("X-High"));
    EXPECT_EQ(AIReasoningEfforts::displayName(AIReasoningEffort::minimal), QStringLiteral("Minimal"));
    EXPECT_EQ(AIReasoningEfforts::allCases().size(), 7);
    // Credits that were not reported differ from credits of zero.
    EXPECT_NE((AIUsage{1, 2, 0.1, std::nullopt}), (AIUsage{1, 2, 0.1, 0}));
    EXPECT_EQ(AIProviderMessageRoles::fromRawValue(QStringLiteral("Assistant")), std::nullopt);
    EXPECT_EQ(AIProviderMessageRoles::fromRawValue(QStringLiteral("assistant")), AIProviderMessageRole::assistant);
}

TEST(AIProvider, ImageTypeFromLeadingBytes) {
    struct Case {
        QByteArray bytes;
        const char* mime;
        const char* ext;
    };
    // The lengths are explicit because several signatures contain zero bytes, at which a plain
    // string would end. The “ftyp” literals are split because the f would otherwise be read as
    // another digit of \x18. Input that is too short or not recognised counts as PNG: 11 bytes of
    // a WebP header, two bytes of a JPEG, the avif brand, or nothing.
    const QList<Case> cases{
        {QByteArray("\xFF\xD8\xFF\xE0", 4), "image/jpeg", "jpg"},
        {QByteArray("RIFF\x01\x02\x03\x04WEBP", 12), "image/webp", "webp"},
        {QByteArray("RIFF\x01\x02\x03\x04WEB", 11), "image/png", "png"},
        {QByteArray("MM\x00\x2A", 4), "image/tiff", "tiff"},
        {QByteArray("II\x2A\x00", 4), "image/tiff", "tiff"},
        {QByteArray("\0\0\0\x18"
                    "ftypheic",
                    12),
         "image/heic", "heic"},
        {QByteArray("\0\0\0\x18"
                    "ftypmif1",
                    12),
         "image/heic", "heic"},
        {QByteArray("\0\0\0\x18"
                    "ftypavif",
                    12),
         "image/png", "png"},
        {QByteArray("GIF89a\x01\x00", 8), "image/gif", "gif"},
        {QByteArray("\x89PNG\r\n\x1a\n", 8), "image/png", "png"},
        {QByteArray("\xFF\xD8", 2), "image/png", "png"},
        {QByteArray(), "image/png", "png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imageMIMEType(c.bytes), QString::fromLatin1(c.mime)) << c.bytes.toHex().constData();
        EXPECT_EQ(imageFileExtension(c.bytes), QString::fromLatin1(c.ext)) << c.bytes.toHex().constData();
    }
}

} // namespace
