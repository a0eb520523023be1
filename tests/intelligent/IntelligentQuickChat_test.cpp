/*
 * Plays both sides of a quick chat about a captured image: the test sends questions as the user
 * and scripts the provider's stream, with a real history database in a temporary directory. A send
 * builds a request through the hooks, the provider collects it, and the test then yields text and
 * ends the stream. Results are read from the chat's messages and error text, the collected
 * requests and the store. The event loop has to run between a step and its checks, because the
 * chat takes up the scripted events there.
 */
#include "core/AppPreferences.h"
#include "history/HistoryStore.h"
#include "intelligent/IntelligentQuickChat.h"
#include "intelligent/ScriptedContext.h"
#include "platform/ImageCodec.h"
#include "support/ScopedDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {
// Member order matters. The directory comes first so that the store's path exists before it is
// opened, and chat comes last so that it is destroyed before the store, provider and counter its
// hooks point to. The hooks capture this, so a fixture has to stay where it was built.
struct Fixture {
    QTemporaryDir dir;
    HistoryStore store{dir.filePath(QStringLiteral("history.sqlite"))};
    std::shared_ptr<ScriptedChatProvider> provider = std::make_shared<ScriptedChatProvider>();
    // Read by the makeContext hook when it is called, not when the chat is built, so a test can
    // change the model between two sends.
    QString model = QStringLiteral("vision-model");
    int recorded = 0;
    std::unique_ptr<IntelligentQuickChat> chat;

    // The 40 by 30 size is what the output format test expects after decoding. The fill is needed
    // because a new QImage has uninitialised pixels.
    Fixture() {
        QImage region(40, 30, QImage::Format_ARGB32);
        region.fill(Qt::red);
        IntelligentQuickChat::Hooks hooks;
        hooks.makeContext = [this](const QByteArray& png) { return scriptedContext(provider, png, model); };
        hooks.recordRegion = [this](const QImage&, const QByteArray&, double) {
            ++recorded;
            return std::optional<QString>();
        };
        hooks.historyStore = &store;
        chat = std::make_unique<IntelligentQuickChat>(region, 2.0, hooks);
    }
    // Runs a fixed number of passes, so work queued during one pass can be handled in the next. It
    // does not wait for time to pass or for a condition.
    void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

// Compares the first four bytes and decodes nothing. The hex escape ends at the P, which is no hex
// digit.
bool isPNG(const QByteArray& bytes) {
    return bytes.startsWith("\x89PNG");
}
} // namespace

TEST(IntelligentQuickChat, OutcomeTable) {
    // finish and error end the provider's stream, while stop cancels from the chat's side.
    enum class End { finish, stop, error };
    struct Case {
        const char* name;
        QStringList pieces;
        bool usage;
        End end;
        std::optional<QString> answer; // none: the placeholder is gone
        bool hasError;
    };
    const Case cases[] = {
        {"text then finish",
         {QStringLiteral("Hello "), QStringLiteral("world")},
         false,
         End::finish,
         QStringLiteral("Hello world"),
         false},
        {"usage only", {}, true, End::finish, QStringLiteral("No response received."), false},
        {"stop before text", {}, false, End::stop, QStringLiteral("Response stopped."), false},
        {"stop after text", {QStringLiteral("Part")}, false, End::stop, QStringLiteral("Part"), false},
        {"error before text", {}, false, End::error, std::nullopt, true},
        {"error after text", {QStringLiteral("Part")}, false, End::error, QStringLiteral("Part"), false},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The outer spaces are there to be trimmed: the first message must read "What is this?".
        f.chat->send(QStringLiteral("  What is this?  "));
        f.settle();
        ASSERT_EQ(f.provider->requests.size(), 1) << c.name;
        for (const QString& piece : c.pieces)
            f.provider->writer().yield(AIStreamEvent::makeText(piece));
        if (c.usage)
            f.provider->writer().yield(AIStreamEvent::makeUsage(AIUsage{}));
        // Lets the chat take up the pieces before the stream ends. Otherwise a stop could come
        // before "Part" arrived and be treated as a stop before text.
        f.settle();
        if (c.end == End::finish)
            f.provider->writer().finish();
        else if (c.end == End::stop)
            f.chat->cancel();
        else
            f.provider->writer().fail(UserFacingError(QStringLiteral("The provider failed.")));
        f.settle();
        EXPECT_FALSE(f.chat->isSending()) << c.name;
        const QList<AIChatMessage>& messages = f.chat->messages();
        ASSERT_GE(messages.size(), 1) << c.name;
        EXPECT_EQ(messages[0].text, QStringLiteral("What is this?")) << c.name;
        // An error before text removes the placeholder, leaving the question alone and an error
        // text. An error after text keeps "Part" as the answer and sets no error text.
        if (c.answer) {
            ASSERT_EQ(messages.size(), 2) << c.name;
            EXPECT_EQ(messages[1].text, *c.answer) << c.name;
        } else {
            EXPECT_EQ(messages.size(), 1) << c.name;
        }
        EXPECT_EQ(f.chat->errorText().has_value(), c.hasError) << c.name;
        // Whatever the outcome, the chat is in the history.
        ASSERT_TRUE(f.chat->sessionID()) << c.name;
        // The stored count follows the visible one: 1 after an error before text, 2 in the other
        // rows.
        EXPECT_EQ(f.store.chatMessages(*f.chat->sessionID()).size(), messages.size()) << c.name;
    }
}

TEST(IntelligentQuickChat, ImageGoesAsPNGWithTheFirstMessageOnly) {
    Fixture f;
    f.chat->send(QStringLiteral("First"));
    f.settle();
    f.provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("One")));
    f.provider->writer().finish();
    f.settle();
    f.chat->send(QStringLiteral("Second"));
    f.settle();
    ASSERT_EQ(f.provider->requests.size(), 2);
    // Counts over the whole second request, which repeats the earlier messages. Exactly one image
    // means the first question still carries its picture and the second adds none.
    int images = 0;
    for (const AIProviderMessage& m : f.provider->requests[1].messages)
        if (m.imagePNG) {
            ++images;
            EXPECT_TRUE(isPNG(*m.imagePNG));
        }
    EXPECT_EQ(images, 1);
    EXPECT_TRUE(f.chat->messages()[0].imagePNG && isPNG(*f.chat->messages()[0].imagePNG));
    // Index 2 is the second question, after the first question and its answer.
    EXPECT_FALSE(f.chat->messages()[2].imagePNG);
    EXPECT_EQ(f.recorded, 1) << "the region is recorded once per quick chat";
}

TEST(IntelligentQuickChat, NoModelTwiceRecordsNothingAndStoresNoChat) {
    Fixture f;
    // A model name of only spaces counts as no model.
    f.model = QStringLiteral("  ");
    f.chat->send(QStringLiteral("Explain"));
    f.settle();
    EXPECT_EQ(f.chat->errorText(), IntelligentQuickChat::noModelMessage);
    // The second try shows that the first left nothing behind: still no message, request, session
    // or recorded region.
    f.chat->send(QStringLiteral("Explain"));
    f.settle();
    EXPECT_EQ(f.recorded, 0);
    EXPECT_TRUE(f.provider->requests.isEmpty());
    EXPECT_TRUE(f.chat->messages().isEmpty());
    EXPECT_TRUE(f.store.chatSessions().isEmpty());
    // With a model chosen, the next send goes out and records the region once.
    f.model = QStringLiteral("vision-model");
    f.chat->send(QStringLiteral("Explain"));
    f.settle();
    EXPECT_EQ(f.recorded, 1);
    EXPECT_EQ(f.provider->requests.size(), 1);
}

TEST(IntelligentQuickChat, SaveFailureIsShownOnceAndTheAnswerStillStreams) {
    Fixture f;
    // The chat tables are gone under the program's feet: every save fails.
    sqlite3* other = nullptr;
    // A second connection to the file the store already has open. The store must have created its
    // tables by now, or the DROP below would fail.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(f.dir.filePath(QStringLiteral("history.sqlite"))).constData(), &other),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "DROP TABLE chatMessage;", nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before the send, so this connection cannot hold up the store's own access.
    sqlite3_close(other);
    f.chat->send(QStringLiteral("Hi"));
    f.settle();
    EXPECT_EQ(f.chat->errorText(), IntelligentQuickChat::saveFailedMessage);
    f.provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("Answer")));
    f.provider->writer().finish();
    f.settle();
    // Both messages are in the chat although neither could be saved.
    ASSERT_EQ(f.chat->messages().size(), 2);
    EXPECT_EQ(f.chat->messages()[1].text, QStringLiteral("Answer"));
    // A second question: the failure is not announced again.
    f.chat->send(QStringLiteral("More"));
    f.settle();
    // The second send clears the earlier error text, and its own failed save does not set it
    // again.
    EXPECT_FALSE(f.chat->errorText());
}

// The region goes out in the user's screenshot output format, in the request and the stored message.
TEST(IntelligentQuickChat, TheRegionGoesInTheOutputFormat) {
    struct Case {
        ScreenshotOutputFormat format;
        ScreenshotCompression compression;
        QByteArray signature;
        int at; // where the signature starts
    };
    // The lengths are given because a QByteArray built from a bare literal stops at the first zero
    // byte, which would cut the TIFF mark to three bytes. WEBP starts at 8, after the four bytes
    // of "RIFF" and a four-byte size.
    const Case cases[] = {
        {ScreenshotOutputFormat::png, ScreenshotCompression::none, QByteArray("\x89PNG", 4), 0},
        {ScreenshotOutputFormat::jpeg, ScreenshotCompression::medium, QByteArray("\xFF\xD8\xFF", 3), 0},
        {ScreenshotOutputFormat::webp, ScreenshotCompression::none, QByteArray("WEBP"), 8},
        {ScreenshotOutputFormat::tiff, ScreenshotCompression::none, QByteArray("II*\0", 4), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.format).toStdString());
        // Keeps the format chosen here from reaching other tests, such as the one that expects PNG
        // without setting a format.
        ScopedDefaults defaults;
        AppPreferences::setScreenshotOutputFormat(c.format);
        AppPreferences::setScreenshotCompression(c.compression);
        Fixture f;
        f.chat->send(QStringLiteral("What is this?"));
        f.settle();
        ASSERT_EQ(f.provider->requests.size(), 1);
        // Despite its name, imagePNG holds the bytes in whichever format was chosen.
        std::optional<QByteArray> sent;
        for (const AIProviderMessage& m : f.provider->requests[0].messages)
            if (m.imagePNG)
                sent = m.imagePNG;
        ASSERT_TRUE(sent);
        // mid() returns fewer bytes when the data is too short, so a truncated image fails the
        // comparison instead of being read past its end.
        EXPECT_EQ(sent->mid(c.at, c.signature.size()), c.signature);
        ASSERT_TRUE(f.chat->messages()[0].imagePNG);
        EXPECT_EQ(*f.chat->messages()[0].imagePNG, *sent);
        // Decodes back to the region.
        EXPECT_EQ(ImageCodec::decodeBytes(*sent).size(), QSize(40, 30));
    }
}
