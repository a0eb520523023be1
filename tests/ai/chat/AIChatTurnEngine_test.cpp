/*
 * Drives a chat conversation against the fixture's scripted provider and checks what it shows,
 * what it asks for and what ends up in the store. Tests send a question, let the event loop
 * settle, then feed the answer through provider->writer(), whose events reach the conversation
 * only when the loop runs. The parameterized test replays a list of steps per row and compares the
 * finished turn in memory with the stored copy. The other tests cover regenerating, leaving a chat
 * in mid-answer, refused sends, several images joined into one sheet, and how often a growing
 * answer is announced.
 */
#include "AIChatTestFixture.h"

#include "platform/UserFacingError.h"

namespace {
// One scripted action of a turn. Text and failure steps use text, usage steps use tokens, and the
// remaining kinds carry no data.
struct Step {
    enum Kind { textEvent, usageEvent, finishEvent, failEvent, stopCall, modelChange } kind;
    QString text;
    qint64 tokens = 0;
};

// One row of the turn table: the steps to replay after the question was sent, and the state
// expected once they have run.
struct TurnCase {
    const char* name;
    QList<Step> steps;
    // Expected both in the conversation and in the store, so a turn without text names the
    // substitute sentence here.
    QString answer;
    AIChatConversation::MessageState state;
    QString status; // empty: hidden
    AIChatConversation::StatusTone tone;
    // With nullopt the stored answer must have no usage at all, which is different from a usage of
    // zero.
    std::optional<qint64> storedOutputTokens;
};

Step say(const char* s) {
    return {Step::textEvent, QString::fromUtf8(s)};
}
Step u(qint64 n) {
    return {Step::usageEvent, {}, n};
}
Step finish() {
    return {Step::finishEvent, {}};
}
// The text becomes the error's message, so it is expected back in the status line.
Step fail(const char* s) {
    return {Step::failEvent, QString::fromUtf8(s)};
}
Step stop() {
    return {Step::stopCall, {}};
}
Step changeModel() {
    return {Step::modelChange, {}};
}

using State = AIChatConversation::MessageState;
using Tone = AIChatConversation::StatusTone;
} // namespace

// Takes the fixture's provider, store and models and adds the table row as the test parameter.
class AIChatTurnEngineTest : public AIChatFixture, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(AIChatTurnEngineTest, EndsTheTurnAndStoresTheAnswer) {
    const TurnCase& row = GetParam();
    auto chat = makeConversation();
    // The surrounding spaces and the newline are there to be trimmed: the request must carry only
    // "What is on screen?".
    ASSERT_TRUE(chat->send(QStringLiteral("  What is on screen?\n")));
    settle();
    ASSERT_TRUE(chat->isSending());
    // The count is asserted, not just expected, because the next line indexes into the list.
    ASSERT_EQ(provider->requests.size(), 1);
    EXPECT_EQ(provider->requests[0].messages.last().text, QStringLiteral("What is on screen?"));
    // The question is stored before any answer exists.
    ASSERT_TRUE(chat->session());
    // Exactly one message: the question alone, although the turn is already running.
    EXPECT_EQ(store().chatMessages(chat->session()->id).size(), 1);

    for (const Step& step : row.steps) {
        switch (step.kind) {
        case Step::textEvent:
            provider->writer().yield(AIStreamEvent::makeText(step.text));
            break;
        case Step::usageEvent:
            // Only the second number differs between steps; it is the one compared with the stored
            // outputTokens below.
            provider->writer().yield(AIStreamEvent::makeUsage(AIUsage{10, step.tokens, std::nullopt, std::nullopt}));
            break;
        case Step::finishEvent:
            provider->writer().finish();
            break;
        case Step::failEvent:
            provider->writer().fail(UserFacingError(step.text));
            break;
        case Step::stopCall:
            chat->stop();
            break;
        case Step::modelChange:
            // The chat began with the vision model, so this changes the choice while the request
            // is under way.
            chat->selectModel(QString::fromLatin1(kTextModel));
            break;
        }
        // Settling after each step lets the conversation take in one event before the next. In
        // StopAfterText, "Part" has to arrive before stop() is called, otherwise the row would
        // test a stop without text.
        settle();
    }

    // The script has ended by finish, failure or stop, and each of these must leave the
    // conversation free for the next question.
    EXPECT_FALSE(chat->isSending());
    EXPECT_FALSE(chat->hasResponseTask());
    // The question and one answer: a stopped or failed turn still leaves an answer message behind.
    ASSERT_EQ(chat->messages().size(), 2);
    const AIChatMessage answer = chat->messages().last();
    EXPECT_EQ(answer.text, row.answer);
    EXPECT_EQ(chat->messageState(answer.id), row.state);
    EXPECT_EQ(chat->status().visible, !row.status.isEmpty());
    // For a hidden status this also requires the text to be empty, so no old message lingers.
    EXPECT_EQ(chat->status().text, row.status);
    // The tone matters only while a status is shown; rows with a hidden status fill it in just to
    // complete the struct.
    if (!row.status.isEmpty()) {
        EXPECT_EQ(chat->status().tone, row.tone);
    }

    // Read back from the store, to show that the finished answer was saved and not only shown.
    const QList<AIChatMessage> stored = store().chatMessages(chat->session()->id);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].text, row.answer);
    // Tests whether a number is given, not whether it is nonzero: a row with 0 would still compare
    // the usage.
    if (row.storedOutputTokens) {
        ASSERT_TRUE(stored[1].usage);
        EXPECT_EQ(stored[1].usage->outputTokens, row.storedOutputTokens);
        // The model the request started with, even when the choice changed while it streamed.
        EXPECT_EQ(stored[1].model, QString::fromLatin1(kVisionModel));
    } else {
        EXPECT_FALSE(stored[1].usage);
    }
    // The question and the answer were saved into the same chat, so the second save created no
    // further one.
    EXPECT_EQ(store().chatSessions().size(), 1);
}

// The last argument turns each row's name into the test name, so names must be unique and made of
// letters, digits or underscores. In TextAndUsage "Hel" and "lo" join to "Hello" with 7 tokens. In
// StopAfterText the usage of 2 arrived before the stop, yet no usage is stored. In
// LastUsageWinsWithStartModel 1 is replaced by 9, not added to it. A failure before text puts the
// error into the answer and marks it as an error; after text the partial answer stays and only the
// status tells of the failure.
INSTANTIATE_TEST_SUITE_P(
    Turns, AIChatTurnEngineTest,
    ::testing::Values(
        TurnCase{"TextAndUsage", {say("Hel"), say("lo"), u(7), finish()}, "Hello", State::idle, "", Tone::secondary, 7},
        TurnCase{"UsageOnly", {u(3), finish()}, "No response received.", State::idle, "", Tone::secondary, 3},
        TurnCase{"StopBeforeText",
                 {stop()},
                 "Response stopped.",
                 State::idle,
                 "Response stopped",
                 Tone::secondary,
                 std::nullopt},
        TurnCase{"StopAfterText",
                 {say("Part"), u(2), stop()},
                 "Part",
                 State::idle,
                 "Response stopped",
                 Tone::secondary,
                 std::nullopt},
        TurnCase{"FailureBeforeText",
                 {fail("The service is down.")},
                 "Couldn’t continue: The service is down.",
                 State::error,
                 "The service is down.",
                 Tone::error,
                 std::nullopt},
        TurnCase{"FailureAfterText",
                 {say("Half an"), fail("The service is down.")},
                 "Half an",
                 State::idle,
                 "The service is down.",
                 Tone::error,
                 std::nullopt},
        TurnCase{"LastUsageWinsWithStartModel",
                 {u(1), changeModel(), say("Done"), u(9), finish()},
                 "Done",
                 State::idle,
                 "",
                 Tone::secondary,
                 9}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

// Regenerating is refused for an answer that a later answer follows. For the latest one, the old
// answer is dropped and a new one is written at the end of the chat.
TEST_F(AIChatFixture, RegenerateOnlyTheLatestAnswerAndAppendItAtTheEnd) {
    AIChatMessage q1{QUuid::createUuid(), AIChatRole::user, QStringLiteral("First")};
    AIChatMessage a1{QUuid::createUuid(), AIChatRole::assistant, QStringLiteral("One")};
    AIChatMessage q2{QUuid::createUuid(), AIChatRole::user, QStringLiteral("Second")};
    AIChatMessage a2{QUuid::createUuid(), AIChatRole::assistant, QStringLiteral("Two")};
    {
        // Starts from given messages without a stored session. The inner scope ends this
        // conversation before the next one is made on the same store and provider.
        AIChatConversation chat(context(), store(), std::nullopt, QList<AIChatMessage>{q1, a1, q2, a2});
        chat.regenerate(a1.id);
        // a2 is the latest answer, so asking for a1 again changes nothing and sends nothing.
        EXPECT_EQ(chat.messages().size(), 4);
        EXPECT_TRUE(provider->requests.isEmpty());
    }
    // A later question whose answer was never stored: the latest answer moves behind it.
    AIChatConversation chat(context(), store(), std::nullopt, QList<AIChatMessage>{q1, a1, q2});
    chat.regenerate(a1.id);
    // Checked without settling first: the request goes out within regenerate() itself.
    ASSERT_EQ(provider->requests.size(), 1);
    // Three messages, a1 removed and an empty answer added: 3 - 1 + 1 = 3.
    ASSERT_EQ(chat.messages().size(), 3);
    EXPECT_EQ(chat.messages()[0].id, q1.id);
    EXPECT_EQ(chat.messages()[1].id, q2.id);
    EXPECT_EQ(chat.messages()[2].role, AIChatRole::assistant);
    // The request ends with q2, so the new answer replies to "Second" and not to the question a1
    // once answered.
    EXPECT_EQ(provider->requests[0].messages.last().text, QStringLiteral("Second"));
    provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("Again")));
    provider->writer().finish();
    settle();
    // The chat began without a session, so regenerating must have created one and saved the whole
    // conversation into it.
    const QList<AIChatMessage> stored = store().chatMessages(chat.session()->id);
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[2].text, QStringLiteral("Again"));
}

// Three ways to leave a chat in mid-answer. Each must end the turn at once and save what had
// arrived.
TEST_F(AIChatFixture, ReplacingOrClosingAStreamingConversationSavesThePartialAnswer) {
    struct Row {
        const char* name;
        std::function<void(AIChatConversation&)> leave;
        const char* partial;
        const char* stored;
    };
    const QList<Row> rows{
        {"new context", [this](AIChatConversation& c) { c.startConversation(context()); }, "Part of it", "Part of it"},
        {"stored chat",
         [this](AIChatConversation& c) {
             // This chat is not in the store; it only gives loadSession something to switch to.
             AIChatSession other{QStringLiteral("other"), QStringLiteral("Other")};
             c.loadSession(context(), other, {});
         },
         "", "Response stopped."},
        {"close", [](AIChatConversation& c) { c.close(); }, "Some", "Some"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share the fixture's provider, so the requests of the previous row are cleared
        // away.
        provider->requests.clear();
        auto chat = makeConversation();
        ASSERT_TRUE(chat->send(QStringLiteral("Question")));
        settle();
        // An empty string means that no text arrives. That row then expects the substitute
        // "Response stopped." in the store.
        if (*row.partial)
            provider->writer().yield(AIStreamEvent::makeText(QString::fromUtf8(row.partial)));
        settle();
        // Taken before leaving, because the conversation may hold another session, or none,
        // afterwards.
        const QString id = chat->session()->id;
        row.leave(*chat);
        // No settling in between: the turn has to be over when the leaving call returns.
        EXPECT_FALSE(chat->hasResponseTask());
        EXPECT_FALSE(chat->isSending());
        // Whatever the provider still sends is ignored.
        provider->writer().yield(AIStreamEvent::makeText(QStringLiteral(" late")));
        provider->writer().finish();
        settle();
        const QList<AIChatMessage> stored = store().chatMessages(id);
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored[1].text, QString::fromUtf8(row.stored));
    }
}

// Refused sends, in the order of the checks: an empty message is turned away silently, then a
// missing model and a model that cannot read images are reported.
TEST_F(AIChatFixture, RefusesToSendWithoutAModelOrAVisionModel) {
    auto chat = makeConversation(context(QString()));
    // Blank text counts as nothing to send, so there is no status even though the model is missing
    // too.
    EXPECT_FALSE(chat->send(QStringLiteral("   ")));
    EXPECT_FALSE(chat->status().visible);
    EXPECT_FALSE(chat->send(QStringLiteral("Hi")));
    EXPECT_EQ(chat->status().text, QStringLiteral("Choose a model"));
    EXPECT_EQ(chat->status().tone, AIChatConversation::StatusTone::warning);

    auto textOnly = makeConversation(context(QString::fromLatin1(kTextModel)));
    textOnly->addAttachments({png(Qt::red)});
    EXPECT_TRUE(textOnly->showsVisionWarning());
    // The text is empty but an image waits, so the send gets past the check for an empty message
    // and fails on the model.
    EXPECT_FALSE(textOnly->send(QString()));
    EXPECT_EQ(textOnly->status().text, QStringLiteral("Choose a vision-capable model"));
    // A refused send must not lose the image, so the user can pick another model and try again.
    EXPECT_EQ(textOnly->pendingAttachments().size(), 1);
    textOnly->selectModel(QString::fromLatin1(kVisionModel));
    EXPECT_FALSE(textOnly->showsVisionWarning());
}

TEST_F(AIChatFixture, SeveralImagesGoAsOneSheetPreparedOffTheWindowThread) {
    auto chat = makeConversation();
    chat->addAttachments({png(Qt::red), png(Qt::blue), png(Qt::green)});
    // Images without any text are enough for a question.
    ASSERT_TRUE(chat->send(QString()));
    // The sheet is still being made: the window is in its sending state, nothing was asked yet.
    EXPECT_TRUE(chat->isSending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !provider->requests.isEmpty(); }, 30000));
    const AIChatMessage question = chat->messages().first();
    // The message keeps the three pictures singly as attachments and their joined sheet as
    // imagePNG.
    EXPECT_EQ(question.attachments.size(), 3);
    ASSERT_TRUE(question.imagePNG);
    const QImage sheet = QImage::fromData(*question.imagePNG);
    EXPECT_GT(sheet.width(), 40);
    // The provider gets the same bytes that the question holds, not a second rendering.
    EXPECT_EQ(provider->requests[0].messages.last().imagePNG, question.imagePNG);
    EXPECT_TRUE(chat->pendingAttachments().isEmpty());
}

TEST_F(AIChatFixture, ASheetPastTheAllocationLimitIsRefusedAndKeepsTheImages) {
    auto chat = makeConversation();
    // No count limit: hundreds of images are taken, but their sheet would not fit in memory.
    QList<QByteArray> images;
    // The step of 997 gives each image its own colour: the largest value, 699 × 997 = 696903,
    // stays below 0x1000000 and so leaves the alpha byte alone.
    for (int i = 0; i < 700; ++i)
        images.append(png(QColor::fromRgb(QRgb(0xff000000u | quint32(i * 997))), QSize(2, 2)));
    chat->addAttachments(images);
    ASSERT_EQ(chat->pendingAttachments().size(), 700);
    // The size is judged before anything is prepared, so the refusal is known when send() returns.
    EXPECT_FALSE(chat->send(QStringLiteral("All of them?")));
    EXPECT_EQ(chat->status().text, QStringLiteral("Couldn’t prepare attached images"));
    EXPECT_EQ(chat->status().tone, AIChatConversation::StatusTone::error);
    EXPECT_EQ(chat->pendingAttachments().size(), 700);
    EXPECT_TRUE(chat->messages().isEmpty());
    EXPECT_TRUE(provider->requests.isEmpty());
    // The same check lets a sheet of 60 images through, so the limit does not hit ordinary use.
    EXPECT_TRUE(AIChatConversation::contactSheetFitsAllocationLimit(60));
}

// A long answer in many tiny pieces: each piece grows the answer at once, but the window hears of it
// about once per frame (the first piece at once, the newest after a frame), not once per piece.
TEST_F(AIChatFixture, AFastAnswerIsAnnouncedPerFrameNotPerPiece) {
    auto chat = makeConversation();
    ASSERT_TRUE(chat->send(QStringLiteral("Write it all down")));
    settle();
    QStringList announced; // the answer's text each time the window is told it changed
    // The lambda reads the message as it stands at the signal, so the list shows how far the text
    // had grown at each announcement.
    QObject::connect(chat.get(), &AIChatConversation::messageChanged, chat.get(),
                     [&](int row) { announced << chat->messages()[row].text; });

    provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("a")));
    settle();
    ASSERT_EQ(announced, QStringList{QStringLiteral("a")}) << "the first piece at once";
    provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("b")));
    settle();
    // Waits for the timed announcement of "b", which no later piece helps along.
    ASSERT_TRUE(QTest::qWaitFor([&] { return announced.size() == 2; }, 30000));
    EXPECT_EQ(announced.last(), QStringLiteral("ab")) << "the newest after a frame, with nothing more coming";

    const QString piece = QStringLiteral("abcd ");
    // The pieces are yielded without returning to the event loop, so they arrive far faster than
    // frames pass.
    for (int i = 0; i < 20'000; ++i)
        provider->writer().yield(AIStreamEvent::makeText(piece));
    provider->writer().finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->isSending(); }, 30000));
    // A generous bound for slow machines: one announcement per piece would give more than 20,000.
    EXPECT_LT(announced.size(), 100);
    // "ab" from before plus 20,000 pieces of 5 characters: no text may be lost by announcing less
    // often.
    EXPECT_EQ(chat->messages().last().text.size(), 2 + 100'000);
    // The end of the turn must not leave the window with an older text than the message has.
    EXPECT_EQ(announced.last(), chat->messages().last().text);
}
