/*
 * Drives chat conversations from the shared fixture and checks what reaches the history database,
 * both through the app's own store and through a separate SQLite connection. A typical test sends
 * a question, lets queued work run with settle(), feeds the scripted provider an answer, and then
 * compares stored rows or sessions with what the conversation holds. The order matters: the answer
 * can be scripted once the send has reached the provider, and rows can be read once the save has
 * run. The cases cover incremental saves, a locked or read-only database, titles, deletion and
 * reopening.
 */
#include "AIChatTestFixture.h"

#include "core/AppPreferences.h"
#include "history/HistoryDatabase.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QRandomGenerator>
#include <sqlite3.h>

namespace {
// Plays a whole answer as one text event followed by the end of the stream, then settles so the
// conversation has handled both before the caller looks at it. The question must already have
// reached the provider.
void answer(ScriptedChatProvider& provider, const QString& text) {
    provider.writer().yield(AIStreamEvent::makeText(text));
    provider.writer().finish();
    AIChatFixture::settle();
}

// The chat's stored messages as another program reads them: row id, position and text, in order.
struct StoredRow {
    qint64 rowid;
    qint64 position;
    QString text;
    // Compares all three fields, so a row stored again under a new rowid counts as different even
    // when its position and text are the same.
    bool operator==(const StoredRow&) const = default;
};
// Uses its own read-only connection, so it sees committed data and nothing the app still holds in
// memory. An empty list can mean that the chat has no rows, or that the file could not be opened
// or queried.
QList<StoredRow> storedRows(const QString& databasePath, const QString& chatID) {
    QList<StoredRow> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it still has to be
        // closed; closing a null handle does nothing.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    const QByteArray id = chatID.toUtf8();
    if (sqlite3_prepare_v2(db, "SELECT rowid, position, text FROM chatMessage WHERE sessionID = ? ORDER BY position",
                           -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        // Any result other than a row ends the loop, so an error part way returns the rows read so
        // far.
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.append({sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1),
                         QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)))});
    }
    // The statement goes first because sqlite3_close refuses to close a connection that still has
    // one. Finalizing null, after a failed prepare, is harmless.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}
} // namespace

// A turn writes what it changed. The question with its pictures is written once: a follow-up, an
// answer, a regenerated answer and a model choice leave the rows stored before them as they were, and
// the chat reads back whole.
TEST_F(AIChatFixture, ATurnWritesWhatChangedAndLeavesTheRestAsStored) {
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    auto chat = makeConversation();
    chat->addAttachments({png(Qt::red, QSize(300, 200)), png(Qt::blue, QSize(200, 300))});
    ASSERT_TRUE(chat->send(QStringLiteral("Compare")));
    // Two pictures are combined into one sheet before the request is made, so this waits for the
    // request itself; the text-only follow-up below needs just settle().
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider->requests.size() == 1; }, 30000));
    answer(*provider, QStringLiteral("Red and blue"));
    const QString id = chat->session()->id;
    const QList<StoredRow> first = storedRows(path, id);
    ASSERT_EQ(first.size(), 2);

    ASSERT_TRUE(chat->send(QStringLiteral("And now?")));
    settle();
    answer(*provider, QStringLiteral("Still"));
    QList<StoredRow> now = storedRows(path, id);
    ASSERT_EQ(now.size(), 4);
    EXPECT_EQ(now.mid(0, 2), first) << "the first turn was written again";

    // Replaces the last of the four messages. Rows 0 to 2 must match completely, while for row 3
    // just the text is checked, so its rowid may change.
    chat->regenerate(chat->messages().last().id);
    settle();
    answer(*provider, QStringLiteral("Again"));
    const QList<StoredRow> regenerated = storedRows(path, id);
    ASSERT_EQ(regenerated.size(), 4);
    EXPECT_EQ(regenerated.mid(0, 3), now.mid(0, 3));
    EXPECT_EQ(regenerated[3].text, QStringLiteral("Again"));

    chat->selectModel(QString::fromLatin1(kTextModel));
    settle();
    // The model belongs to the session record, so choosing another must change that record and no
    // message row.
    EXPECT_EQ(storedRows(path, id), regenerated);
    EXPECT_EQ(store().chatSession(id)->model, QString::fromLatin1(kTextModel));

    const QList<AIChatMessage> read = store().chatMessages(id);
    ASSERT_EQ(read.size(), 4);
    EXPECT_EQ(read[0].attachments, chat->messages()[0].attachments);
    EXPECT_EQ(read[0].imagePNG, chat->messages()[0].imagePNG);
    EXPECT_EQ(read[3].text, QStringLiteral("Again"));
}

// A history another program holds locked does not hold the window: the question is taken at once
// and written once the history is free again.
TEST_F(AIChatFixture, ASaveWaitsForALockedHistoryOffTheWindowThread) {
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    auto chat = makeConversation(); // the history is open
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock at once instead of at the first write, so the app cannot commit
    // anything until the COMMIT below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(chat->send(QStringLiteral("Kept later?")));
    // Taken while the lock is still held: the save did not wait on this thread.
    const bool tookTheQuestionWhileLocked = storedRows(path, chat->session()->id).isEmpty();
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_TRUE(tookTheQuestionWhileLocked);
    // Waiting for the lock is not a failed save, so no status is shown.
    EXPECT_FALSE(chat->status().visible) << chat->status().text.toStdString();
    // One row is expected here because the provider has not answered yet; the answer adds the
    // second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRows(path, chat->session()->id).size() == 1; }, 30000))
        << "the question was not written once the history was free";
    answer(*provider, QStringLiteral("Yes"));
    EXPECT_EQ(storedRows(path, chat->session()->id).size(), 2);
}

// The question and the answer are saved separately. The second save must update the same session,
// keeping its id and creation time, while the preview moves on to the answer and the title stays
// with the question.
TEST_F(AIChatFixture, TwoSavesOfOneTurnKeepOneChat) {
    auto chat = makeConversation();
    ASSERT_TRUE(chat->send(QStringLiteral("Hello")));
    settle();
    // A copy, so the values from the first save stay put while the conversation updates its own
    // session.
    const AIChatSession first = *chat->session();
    answer(*provider, QStringLiteral("Hi there"));
    const QList<AIChatSession> chats = store().chatSessions();
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(chats[0].id, first.id);
    EXPECT_EQ(chats[0].createdAt, first.createdAt);
    EXPECT_EQ(chats[0].preview, QStringLiteral("Hi there"));
    EXPECT_EQ(chat->windowTitle(), QStringLiteral("Hello"));
}

TEST_F(AIChatFixture, TitleOfAStoredChat) {
    struct Row {
        const char* name;
        bool contextImage;
        QString actionName;
        QList<QPair<QString, bool>> questions; // text, with an image
        QString title;
    };
    // Fifty characters: the expected title keeps the first 45 and adds an ellipsis, 46 in all.
    const QString long50 = QStringLiteral("abcdefghij").repeated(5);
    const QList<Row> rows{
        {"plain question",
         false,
         QStringLiteral("New Chat"),
         {{QStringLiteral("  What   is\nthis? "), false}},
         QStringLiteral("What is this?")},
        {"long question", false, QStringLiteral("New Chat"), {{long50, false}}, long50.left(45) + QStringLiteral("…")},
        {"capture context keeps its name",
         true,
         QStringLiteral("Screenshot"),
         {{QStringLiteral("Later"), false}},
         QStringLiteral("Screenshot screenshot")},
        {"images alone keep New Chat",
         false,
         QStringLiteral("New Chat"),
         {{QString(), true}},
         QStringLiteral("New Chat")},
        {"until a question has words",
         false,
         QStringLiteral("New Chat"),
         {{QString(), true}, {QStringLiteral("And now?"), false}},
         QStringLiteral("And now?")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AIChatContext c = context();
        c.actionName = row.actionName;
        if (row.contextImage)
            c.imagePNG = png(Qt::gray);
        auto chat = makeConversation(c);
        // Takes out the first pending attachment before any question is sent. The row with a
        // context image still expects its title from the action name, "Screenshot" giving
        // "Screenshot screenshot", and not from the question "Later".
        chat->removeAttachment(0);
        for (const auto& [text, image] : row.questions) {
            if (image)
                chat->addAttachments({png(QColor::fromRgb(QRandomGenerator::global()->generate()))});
            ASSERT_TRUE(chat->send(text));
            settle();
            answer(*provider, QStringLiteral("ok"));
        }
        // Checked after the row's last question. In the final row the picture without words leaves
        // "New Chat", and the second question then replaces it.
        EXPECT_EQ(store().chatSession(chat->session()->id)->title, row.title);
    }
}

TEST_F(AIChatFixture, DeletingTheShownChatStartsANewChatOnTheSameModel) {
    auto chat = makeConversation(context(QString::fromLatin1(kTextModel)));
    ASSERT_TRUE(chat->send(QStringLiteral("Keep me?")));
    settle();
    answer(*provider, QStringLiteral("No"));
    chat->deleteSession(chat->session()->id);
    EXPECT_EQ(deletionQuestions, 1);
    EXPECT_TRUE(store().chatSessions().isEmpty());
    EXPECT_FALSE(chat->session());
    EXPECT_TRUE(chat->messages().isEmpty());
    EXPECT_EQ(chat->context().providerID, QStringLiteral("openrouter"));
    EXPECT_EQ(chat->context().model, QString::fromLatin1(kTextModel));
}

TEST_F(AIChatFixture, WithTheConfirmationOffDeleteAsksNothingAndClearStillAsks) {
    // This setting outlives the conversation, so the last line of the test removes it again, which
    // restores the default for later tests.
    UserDefaults::standard().setValue(QString::fromLatin1(AppPreferences::historyDeleteConfirmationEnabledKey), false);
    auto chat = makeConversation();
    chat->confirmDeletion = nullptr; // the program's own question
    ASSERT_TRUE(chat->send(QStringLiteral("One")));
    settle();
    answer(*provider, QStringLiteral("1"));
    const QString first = chat->session()->id;
    // Begins a separate chat, so the next send is stored as a second session and the first is no
    // longer the one shown.
    chat->startConversation(context());
    ASSERT_TRUE(chat->send(QStringLiteral("Two")));
    settle();
    answer(*provider, QStringLiteral("2"));
    ASSERT_EQ(store().chatSessions().size(), 2);

    chat->deleteSession(first); // would block on a dialog if it asked
    EXPECT_EQ(store().chatSessions().size(), 1);
    EXPECT_EQ(chat->messages().size(), 2); // the shown chat stays

    chat->clearHistory();
    EXPECT_EQ(clearQuestions, 1);
    EXPECT_TRUE(store().chatSessions().isEmpty());
    chat->clearHistory(); // nothing stored: no question
    EXPECT_EQ(clearQuestions, 1);
    UserDefaults::standard().remove(QString::fromLatin1(AppPreferences::historyDeleteConfirmationEnabledKey));
}

TEST_F(AIChatFixture, AChatThatCannotBeSavedSaysSo) {
    // The window's store turns read-only under it.
    HistoryStore readOnlyStore = store();
    // With query_only on, SQLite refuses writes on this connection but still answers reads.
    readOnlyStore.database().read(
        [](const HistoryConnection& db) { db.execute(QStringLiteral("PRAGMA query_only = ON")); });
    AIChatConversation chat(context(), readOnlyStore);
    ASSERT_TRUE(chat.send(QStringLiteral("Will this be kept?")));
    settle();
    EXPECT_EQ(chat.status().text, QStringLiteral("Couldn’t save this chat to history"));
    EXPECT_EQ(chat.status().tone, AIChatConversation::StatusTone::error);
    EXPECT_TRUE(store().chatSessions().isEmpty());
    EXPECT_TRUE(chat.isSending()); // the answer still comes
    // The conversation itself is intact; the next save writes it in full.
    readOnlyStore.database().read(
        [](const HistoryConnection& db) { db.execute(QStringLiteral("PRAGMA query_only = OFF")); });
    answer(*provider, QStringLiteral("Yes"));
    // Two messages show that the question from the failed save was written along with the answer.
    EXPECT_EQ(store().chatMessages(chat.session()->id).size(), 2);
    // A save that succeeds also takes down the earlier error.
    EXPECT_FALSE(chat.status().visible);
}

TEST_F(AIChatFixture, ReopeningAStoredChat) {
    auto chat = makeConversation();
    ASSERT_TRUE(chat->send(QStringLiteral("First chat")));
    settle();
    answer(*provider, QStringLiteral("**bold** answer"));
    const QString first = chat->session()->id;
    chat->startConversation(context());
    ASSERT_TRUE(chat->send(QStringLiteral("Second chat")));
    settle();
    answer(*provider, QStringLiteral("second answer"));
    chat->selectSession(first);
    settle();
    ASSERT_TRUE(chat->session());
    EXPECT_EQ(chat->session()->id, first);
    ASSERT_EQ(chat->messages().size(), 2);
    // The answer comes back as its Markdown source, with the asterisks intact.
    EXPECT_EQ(chat->messages()[1].text, QStringLiteral("**bold** answer"));
    // An unknown id is ignored: the chat already open stays selected.
    chat->selectSession(QStringLiteral("no-such-chat"));
    settle();
    EXPECT_EQ(chat->session()->id, first);
}
