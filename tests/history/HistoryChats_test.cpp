/*
 * Checks how the history store keeps chat transcripts, the links from chats to captures, and the
 * memory of suggestion prompts. Each test builds its own HistoryFixture, writes through f.store
 * and compares what the store reads back, so no test relies on rows left by another. Where the
 * store's own methods can't show or produce a state, the tests go through database().read or
 * database().write to count, inspect or damage rows directly. Where notifications matter, a
 * NotificationCounter is created right before the calls whose notifications it should count.
 */
#include "HistoryTestSupport.h"

#include "history/HistoryDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// Fetches every row of the table and counts the results, which is fine for the handful of rows a
// test stores.
int rowCount(const HistoryStore& store, const QString& table) {
    return store.database().read([&](const HistoryConnection& c) { return int(c.fetchAll(HistoryQuery(table)).size()); });
}
} // namespace

TEST(HistoryChats, TranscriptRoundTripWithUsageModelsAndAttachments) {
    HistoryFixture f;
    const QDateTime t = utc(2026, 6, 1, 9);
    AIChatSession chat = HistoryFixture::chat("Receipt", t);

    AIChatMessage user = HistoryFixture::message(AIChatRole::user, "What is the total?", t);
    // The length of 8 is the single byte \x89 plus the seven characters of PNG-own; the hex escape
    // ends at P, which is not a hex digit.
    user.imagePNG = QByteArray("\x89PNG-own", 8);
    user.includesImageInRequest = true;
    AIChatMessage twoAttachments = HistoryFixture::message(AIChatRole::user, "and these", t.addSecs(1));
    // The second attachment has a zero byte in the middle, so its length is passed explicitly: 6 +
    // 1 + 5 = 12. Without it the string would end at the zero byte and the test would no longer
    // cover binary data.
    twoAttachments.attachments = {QByteArray("first"), QByteArray("second\0bytes", 12)};
    AIChatMessage costOnly = HistoryFixture::message(AIChatRole::assistant, "42 euros", t.addSecs(2));
    // One filled field out of four is enough to count as usage, so this message must get a usage
    // row.
    costOnly.usage = AIUsage{std::nullopt, std::nullopt, 0.25, std::nullopt};
    AIChatMessage emptyUsage = HistoryFixture::message(AIChatRole::assistant, "anything else?", t.addSecs(3));
    // Usage with no field set is expected to read back as no usage at all, and the model set on
    // the next line goes with it.
    emptyUsage.usage = AIUsage{};
    emptyUsage.model = QStringLiteral("ignored-without-usage");
    AIChatMessage ownModel = HistoryFixture::message(AIChatRole::assistant, "done", t.addSecs(4));
    ownModel.usage = AIUsage{10, 20, std::nullopt, 3};
    ownModel.model = QStringLiteral("other-model");

    // Created after the fixture and just before the save, so the count of 1 shows that a save of
    // five messages notifies once, not once per message.
    NotificationCounter changes(HistoryNotifications::historyDidChange);
    f.store->saveChat(chat, {user, twoAttachments, costOnly, emptyUsage, ownModel});
    EXPECT_EQ(changes.count, 1);

    // A second store on the same path makes the checks below depend on what reached the database,
    // not on anything the first store may hold in memory.
    HistoryStore reopened(f.dbPath);
    const QList<AIChatMessage> read = reopened.chatMessages(chat.id);
    ASSERT_EQ(read.size(), 5);
    AIChatMessage expectedUser = user;
    expectedUser.attachments = {*user.imagePNG}; // its own image stands in as the one attachment
    EXPECT_EQ(read[0], expectedUser);
    EXPECT_EQ(read[1].attachments, twoAttachments.attachments);
    EXPECT_EQ(read[2].usage, costOnly.usage);
    EXPECT_EQ(read[2].model, chat.model) << "usage without a model falls back to the chat's model";
    EXPECT_FALSE(read[3].usage);
    EXPECT_FALSE(read[3].model);
    EXPECT_EQ(read[4].usage, ownModel.usage);
    EXPECT_EQ(read[4].model, "other-model");
    // The two rows belong to costOnly and ownModel. The empty usage and the two user messages
    // leave none.
    EXPECT_EQ(rowCount(reopened, "chatMessageUsage"), 2);
    const QByteArray stored = reopened.database().read([&](const HistoryConnection& c) {
        // The lookup has to spell the id as the table does, without braces and in upper case,
        // because the row found is dereferenced straight away.
        return c.fetchOne(HistoryQuery("chatMessage").where("id", user.id.toString(QUuid::WithoutBraces).toUpper()))
            ->value("attachmentsData").toByteArray();
    });
    EXPECT_TRUE(stored.isNull()) << "no attachments are stored as NULL, never []";
}

TEST(HistoryChats, SavingAgainRewritesSessionAndTranscript) {
    HistoryFixture f;
    const QDateTime t = utc(2026, 6, 1);
    AIChatSession chat = HistoryFixture::chat("First", t);
    // All three messages share one timestamp, so time can't decide their order when they are read
    // back.
    const auto a = HistoryFixture::message(AIChatRole::user, "a", t);
    const auto b = HistoryFixture::message(AIChatRole::assistant, "b", t);
    const auto c = HistoryFixture::message(AIChatRole::user, "c", t);
    f.store->saveChat(chat, {a, b, c});
    chat.title = "Second";
    chat.updatedAt = t.addSecs(60);
    // The second save replaces the transcript instead of merging into it: b is left out and must
    // disappear, and c now comes before a.
    f.store->saveChat(chat, {c, a});
    EXPECT_EQ(f.store->chatSessions(), QList<AIChatSession>{chat});
    const QList<AIChatMessage> read = f.store->chatMessages(chat.id);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].text, "c");
    EXPECT_EQ(read[1].text, "a");
    // Reads the raw positions because chatMessages would return the same order even if the numbers
    // had gaps. The query has no filter, so a leftover row of b would also show up as a third
    // entry.
    const QList<qint64> positions = f.store->database().read([&](const HistoryConnection& db) {
        QList<qint64> p;
        for (const auto& row : db.fetchAll(HistoryQuery("chatMessage").orderBy("position")))
            p << row.integer("position");
        return p;
    });
    EXPECT_EQ(positions, (QList<qint64>{0, 1}));
}

TEST(HistoryChats, MessageIdsTakenByAnotherChatDoNotLoseTheSave) {
    HistoryFixture f;
    const QDateTime t = utc(2026, 6, 2);
    const auto shared = HistoryFixture::message(AIChatRole::user, "shared question", t);
    AIChatMessage answer = HistoryFixture::message(AIChatRole::assistant, "answer", t);
    answer.usage = AIUsage{1, 2, std::nullopt, std::nullopt};
    const AIChatSession first = HistoryFixture::chat("first", t);
    const AIChatSession second = HistoryFixture::chat("second (copied from first)", t.addSecs(5));
    f.store->saveChat(first, {shared, answer});
    // The ids clash in two ways: both already belong to the first chat, and shared occurs twice
    // within this list. All three messages must still be stored, with the first chat keeping its
    // two.
    f.store->saveChat(second, {shared, answer, shared});

    EXPECT_EQ(f.store->chatMessages(first.id).size(), 2);
    const QList<AIChatMessage> copy = f.store->chatMessages(second.id);
    ASSERT_EQ(copy.size(), 3);
    EXPECT_EQ(copy[0].text, "shared question");
    EXPECT_EQ(copy[1].usage, answer.usage);
    // One id can't serve two rows, so at least one of the two copies of shared has to come back
    // under a new id.
    EXPECT_NE(copy[0].id, copy[2].id);
    // Saving the reloaded transcript again keeps the same ids and rows.
    f.store->saveChat(second, copy);
    EXPECT_EQ(f.store->chatMessages(second.id), copy);
    EXPECT_EQ(f.store->chatMessages(first.id).size(), 2);
}

TEST(HistoryChats, UnreadableRowsAreSkipped) {
    HistoryFixture f;
    const AIChatSession chat = HistoryFixture::chat("odd rows", utc(2026, 6, 3));
    f.store->saveChat(chat, {HistoryFixture::message(AIChatRole::user, "kept", utc(2026, 6, 3))});
    f.store->database().write([&](const HistoryConnection& c) {
        // Raw SQL is used because saveChat takes typed messages and couldn't produce these rows.
        // This one has an id that is no UUID, so it is expected to be skipped.
        c.execute("INSERT INTO chatMessage (id, sessionID, role, text, createdAt, position, attachmentsData) "
                  "VALUES ('not-a-uuid', ?, 'user', 'x', '2026-06-03 12:00:00.000', 1, NULL)", {chat.id});
        // The id is well formed here, and the role is what makes the row unreadable.
        c.execute("INSERT INTO chatMessage (id, sessionID, role, text, createdAt, position, attachmentsData) "
                  "VALUES ('1B4E28BA-2FA1-11D2-883F-0016D3CCA427', ?, 'system', 'x', '2026-06-03 12:00:00.000', 2, NULL)",
                  {chat.id});
        // Id and role are fine and just the attachment list is broken. That must not cost the
        // message: it is kept, with its one-byte image as the attachment.
        c.execute("INSERT INTO chatMessage (id, sessionID, role, text, imagePNG, createdAt, position, attachmentsData) "
                  "VALUES ('2B4E28BA-2FA1-11D2-883F-0016D3CCA427', ?, 'assistant', 'y', X'01', "
                  "'2026-06-03 12:00:00.000', 3, 'not json')", {chat.id});
    });
    const QList<AIChatMessage> read = f.store->chatMessages(chat.id);
    // Rows at positions 1 and 2 drop out, which leaves the saved message and the one at position
    // 3.
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].text, "kept");
    EXPECT_EQ(read[1].attachments, QList<QByteArray>{QByteArray("\x01")});
}

// The attachment list as this program writes it and as other writers of the same JSON may: what each
// form reads back as (an unreadable list leaves the message's own image as its one attachment).
TEST(HistoryChats, AttachmentListsInEveryForm) {
    // Each case pairs the bytes put into attachmentsData with the attachments expected back. The
    // value "own" is the message's image, so it marks the cases where the list is rejected.
    const struct {
        const char* what;
        QByteArray stored;
        QList<QByteArray> read;
    } cases[] = {
        {"compact", R"(["Zmlyc3Q=","c2Vjb25k","YQ=="])", {"first", "second", "a"}},
        {"spaced", R"([ "Zmlyc3Q=" , "c2Vjb25k" ])", {"first", "second"}},
        {"escaped characters", R"(["Zmlyc3Q\u003d","\/\/8="])", {"first", "\xff\xff"}},
        {"an empty string", R"([""])", {""}},
        {"Base64 without padding", R"(["YQ"])", {"a"}},
        {"not Base64", R"(["Zm!yc3Q="])", {"own"}},
        {"an empty list", "[]", {"own"}},
        {"a trailing comma", R"(["Zmlyc3Q=",])", {"own"}},
        {"a missing comma", R"(["Zmlyc3Q=" "c2Vjb25k"])", {"own"}},
        {"a number in the list", R"(["Zmlyc3Q=",1])", {"own"}},
        {"an object", R"({"a":"Zmlyc3Q="})", {"own"}},
        {"a quote inside a string", R"(["Zml"yc3Q="])", {"own"}},
    };
    for (const auto& c : cases) {
        // A new fixture per case leaves one message in the table, which is why the UPDATE below
        // needs no WHERE clause.
        HistoryFixture f;
        const AIChatSession chat = HistoryFixture::chat("forms", utc(2026, 6, 4));
        AIChatMessage message = HistoryFixture::message(AIChatRole::user, "with pictures", utc(2026, 6, 4));
        message.imagePNG = QByteArray("own");
        f.store->saveChat(chat, {message});
        f.store->database().write([&](const HistoryConnection& db) {
            db.execute("UPDATE chatMessage SET attachmentsData = ?", {c.stored});
        });
        const QList<AIChatMessage> read = f.store->chatMessages(chat.id);
        // A failure here ends the whole test, including the remaining cases, so the message names
        // the case that caused it.
        ASSERT_EQ(read.size(), 1) << c.what;
        EXPECT_EQ(read[0].attachments, c.read) << c.what;
    }
}

// A transcript longer than one batch of the database's lists reads back in its own order.
TEST(HistoryChats, ALongTranscriptKeepsItsOrder) {
    HistoryFixture f;
    const QDateTime t = utc(2026, 6, 5);
    const AIChatSession chat = HistoryFixture::chat("long", t);
    QList<AIChatMessage> messages;
    for (int i = 0; i < 1200; ++i)
        messages.append(HistoryFixture::message(i % 2 ? AIChatRole::assistant : AIChatRole::user,
                                                QString::number(i), t.addSecs(i)));
    // After reversing, the first message is "1199" with the latest time. Positions now run against
    // the timestamps, so reading by time would give exactly the wrong order.
    std::reverse(messages.begin(), messages.end());
    f.store->saveChat(chat, messages);
    // A second chat in the same table shows that reading the long one picks out its own messages.
    f.store->saveChat(HistoryFixture::chat("other", t), {HistoryFixture::message(AIChatRole::user, "x", t)});
    EXPECT_EQ(f.store->chatMessages(chat.id), messages);
}

TEST(HistoryChats, LinksListingAndDeletion) {
    HistoryFixture f;
    const QDateTime t = utc(2026, 6, 4);
    const CaptureSession capture = f.session(t);
    const CaptureSession other = f.session(t);
    f.store->insertSession(capture);
    f.store->insertSession(other);
    const AIChatSession older = HistoryFixture::chat("older", t);
    const AIChatSession newer = HistoryFixture::chat("newer", t.addSecs(10));
    // The transcript is empty on purpose: a link belongs to the chat and needs no messages.
    f.store->saveChat(older, {}, capture.id);
    f.store->saveChat(newer, {}, capture.id);
    f.store->saveChat(older, {}); // no id given: the link stays
    EXPECT_EQ(f.store->captureSessionID(older.id), capture.id);
    // older was saved last, yet newer is expected first, so the list follows the chats' own times
    // and not the order of saving.
    EXPECT_EQ(f.store->chatSessionsLinkedToCapture(capture.id), (QList<AIChatSession>{newer, older}));
    EXPECT_TRUE(f.store->chatSessionsLinkedToCapture(other.id).isEmpty());
    f.store->saveChat(older, {}, other.id); // another id moves it
    // The chat has left the first capture's list, so a new id replaces the link instead of adding
    // a second one.
    EXPECT_EQ(f.store->chatSessionsLinkedToCapture(capture.id), QList<AIChatSession>{newer});

    NotificationCounter changes(HistoryNotifications::historyDidChange);
    f.store->deleteChatSession(newer.id);
    // Deleting an id that was never stored must not fail, and it still notifies, which makes the
    // count 2.
    f.store->deleteChatSession("never-stored");
    EXPECT_EQ(changes.count, 2);
    EXPECT_FALSE(f.store->chatSession(newer.id));
    // Deleting a chat leaves the capture it was linked to in place.
    EXPECT_TRUE(f.store->fetchSession(capture.id));
    EXPECT_EQ(f.store->chatSessionsLinkedToCapture(other.id), QList<AIChatSession>{older});

    f.store->clearChatSessions();
    EXPECT_TRUE(f.store->chatSessions().isEmpty());
    // Counts the link rows directly, since an empty chat list doesn't prove that the link from
    // older to other is gone as well.
    EXPECT_EQ(rowCount(*f.store, "chatCaptureLink"), 0);
    EXPECT_EQ(f.store->allSessions().size(), 2);
}

TEST(HistorySuggestionMemory, RecordPrunesByAgeAndCount) {
    HistoryFixture f;
    const QDateTime now = utc(2026, 7, 1);
    auto event = [](const QString& id, const QString& normalized, const QDateTime& at) {
        return SuggestionMemoryEvent{id, normalized + "?", normalized, "typed", "en", "org.example.app", "code", at};
    };
    // The age limit is in seconds: 90 × 86400 = 7,776,000.
    const double ninetyDays = 90.0 * 86400;
    f.store->recordSuggestionEvent(event("tooOld", "a", now.addDays(-91)), 300, ninetyDays);
    // Exactly 90 days before the newest event is still within the limit, while the event at 91
    // days is pruned. The count limit of 300 is far out of reach here, so age alone decides.
    f.store->recordSuggestionEvent(event("edge", "a", now.addDays(-90)), 300, ninetyDays);
    f.store->recordSuggestionEvent(event("now", "b", now), 300, ninetyDays);
    QStringList ids;
    for (const auto& e : f.store->suggestionEvents())
        ids << e.id;
    EXPECT_EQ(ids, (QStringList{"now", "edge"}));

    // Empties the memory so the earlier events don't count towards the limit of 3 below. The new
    // events lie seconds apart, so this time count decides: of 0 to 4 the newest three stay,
    // listed newest first.
    f.store->clearSuggestionMemory();
    for (int i = 0; i < 5; ++i)
        f.store->recordSuggestionEvent(event(QString::number(i), "c", now.addSecs(i)), 3, ninetyDays);
    ids.clear();
    for (const auto& e : f.store->suggestionEvents())
        ids << e.id;
    EXPECT_EQ(ids, (QStringList{"4", "3", "2"}));
    // A negative count limit is refused with an exception.
    EXPECT_THROW(f.store->recordSuggestionEvent(event("neg", "c", now), -1, ninetyDays), HistoryStoreError);
}

TEST(HistorySuggestionMemory, RenameMergesAndDeleteKeepsOtherHabits) {
    HistoryFixture f;
    const QDateTime t = utc(2026, 7, 2);
    // Three events carry the misspelled prompt, one already has the spelling they will be renamed
    // to, and one is unrelated.
    QList<SuggestionMemoryEvent> events;
    for (int i = 0; i < 3; ++i)
        events << SuggestionMemoryEvent{"x" + QString::number(i), "Sumarize", "sumarize", "chip", {}, {}, {}, t.addSecs(i)};
    events << SuggestionMemoryEvent{"y", "Summarize", "summarize", "typed", {}, {}, {}, t.addSecs(10)};
    events << SuggestionMemoryEvent{"z", "Translate", "translate", "typed", {}, {}, {}, t.addSecs(20)};
    // The age limit of 1e9 seconds is over 31 years, so nothing is pruned and the counts below
    // depend on rename and delete alone.
    for (const auto& e : events)
        f.store->recordSuggestionEvent(e, 300, 1e9);
    f.store->renameSuggestionHabit("sumarize", "Summarize", "summarize");
    int merged = 0;
    for (const auto& e : f.store->suggestionEvents()) {
        if (e.normalizedPrompt == "summarize") {
            ++merged;
            EXPECT_EQ(e.prompt, "Summarize");
        }
    }
    // The three renamed events plus the one already stored under that prompt: merging keeps all
    // four as separate events.
    EXPECT_EQ(merged, 4);
    // Events come newest first, so the last one is x0, recorded at t. Its time and source must
    // survive the rename, which changes just the prompt texts.
    const auto renamed = f.store->suggestionEvents().last();
    EXPECT_EQ(renamed.createdAt, t);
    EXPECT_EQ(renamed.source, "chip");

    f.store->deleteSuggestionHabit("summarize");
    const auto left = f.store->suggestionEvents();
    ASSERT_EQ(left.size(), 1);
    // Compares the whole event, so the unrelated habit must come through both the rename and the
    // deletion unchanged.
    EXPECT_EQ(left[0], events.last());
}
