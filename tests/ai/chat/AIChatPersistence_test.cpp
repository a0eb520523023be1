#include "AIChatTestFixture.h"

#include "core/AppPreferences.h"
#include "history/HistoryDatabase.h"
#include "platform/UserDefaults.h"

#include <QRandomGenerator>

namespace {
void answer(ScriptedChatProvider& provider, const QString& text) {
    provider.writer().yield(AIStreamEvent::makeText(text));
    provider.writer().finish();
    AIChatFixture::settle();
}
} // namespace

TEST_F(AIChatFixture, TwoSavesOfOneTurnKeepOneChat) {
    auto chat = makeConversation();
    ASSERT_TRUE(chat->send(QStringLiteral("Hello")));
    settle();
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
        chat->removeAttachment(0);
        for (const auto& [text, image] : row.questions) {
            if (image)
                chat->addAttachments({png(QColor::fromRgb(QRandomGenerator::global()->generate()))});
            ASSERT_TRUE(chat->send(text));
            settle();
            answer(*provider, QStringLiteral("ok"));
        }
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
    UserDefaults::standard().setValue(QString::fromLatin1(AppPreferences::historyDeleteConfirmationEnabledKey), false);
    auto chat = makeConversation();
    chat->confirmDeletion = nullptr; // the program's own question
    ASSERT_TRUE(chat->send(QStringLiteral("One")));
    settle();
    answer(*provider, QStringLiteral("1"));
    const QString first = chat->session()->id;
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
    EXPECT_EQ(store().chatMessages(chat.session()->id).size(), 2);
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
    ASSERT_TRUE(chat->session());
    EXPECT_EQ(chat->session()->id, first);
    ASSERT_EQ(chat->messages().size(), 2);
    EXPECT_EQ(chat->messages()[1].text, QStringLiteral("**bold** answer"));
    chat->selectSession(QStringLiteral("no-such-chat"));
    EXPECT_EQ(chat->session()->id, first);
}
