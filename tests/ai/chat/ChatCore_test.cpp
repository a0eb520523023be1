/*
 * Exercises the chat core from settings to screen: an id becomes a provider, stored choices and
 * cached models become a chat context, messages become provider requests, and results become
 * names, clipboard data or a delete decision. Tests that depend on settings or keys first build
 * TempHome and ScopedDefaults, plus FakeSecretStore where credentials matter, because the tested
 * calls read that state rather than take it as arguments. ModelService::shared() and the deletion
 * alert runner also outlive a single call, so cached models must be set before a context is made
 * and the runner must be cleared afterwards. Many tests are tables whose rows differ in one
 * condition.
 */
#include "AnswerStreamReader.h"
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "ai/chat/AIChatContexts.h"
#include "ai/chat/AIChatManager.h"
#include "ai/chat/ChatDisplayHelpers.h"
#include "ai/chat/ChatPromptBuilder.h"
#include "ai/providers/AIProviderFactory.h"
#include "ai/providers/ChatModelResolver.h"
#include "ai/providers/OpenRouterProvider.h"
#include "ai/providers/ProxyProvider.h"
#include "ai/providers/models/ModelService.h"
#include "core/AppPreferences.h"
#include "platform/Clipboard.h"

#include <gtest/gtest.h>

namespace {
// The id doubles as the display name, and vision defaults to true so that a test has to mention it
// only where it matters.
AIModelInfo model(const char* id, bool vision = true) {
    AIModelInfo m;
    m.id = QString::fromUtf8(id);
    m.name = m.id;
    m.isVisionCapable = vision;
    return m;
}

// Holding an image and sending it are separate: with sendImage false the message keeps its image
// but asks for it to stay out of requests.
AIChatMessage message(AIChatRole role, const QString& text, std::optional<QByteArray> image = std::nullopt,
                      bool sendImage = true) {
    AIChatMessage m;
    m.role = role;
    m.text = text;
    m.imagePNG = std::move(image);
    m.includesImageInRequest = sendImage;
    return m;
}
} // namespace

// Every AI request gets its provider here: the id as the user's settings hold it → what answers.
TEST(ChatProviderFactory, RoutingTable) {
    // makeProvider takes just an id, so the session, the key and the connection flag of each row
    // reach it through these stores. They must exist before the first call.
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    enum class Kind { relay, openRouter, unavailable };
    // The message is matched as a substring, so a row may give only the telling part of a
    // sentence. It is read for unavailable rows alone.
    struct Case {
        const char* id;
        bool signedIn;
        bool key;
        bool chatgptConnected;
        Kind kind;
        const char* message;
    };
    // The first two rows show that an id is trimmed and matched without regard to case. The ollama
    // row has both a session and a key, so its refusal cannot come from missing credentials. The
    // openai and anthropic rows show one route from both sides: with a session the relay answers,
    // without one the user is told to sign in. A session does not stand in for the chatgpt
    // connection.
    const Case cases[] = {
        {" openrouter ", false, true, false, Kind::openRouter, ""},
        {"OpenRouter", false, true, false, Kind::openRouter, ""},
        {"openrouter", false, false, false, Kind::unavailable, "Add your OpenRouter API key in Settings → Providers."},
        {"ollama", true, true, false, Kind::unavailable, "never sent to the cloud"},
        {"foo", true, false, false, Kind::unavailable, "Choose an AI provider in Settings → Providers."},
        {"", true, false, false, Kind::unavailable, "Choose an AI provider"},
        {"glintframe", false, false, false, Kind::unavailable, "Sign in to Glintframe Cloud in Settings → Providers."},
        {"glintframe", true, false, false, Kind::relay, ""},
        {"openai", true, false, false, Kind::relay, ""},
        {"anthropic", false, false, false, Kind::unavailable, "Sign in to Glintframe Cloud in Settings → Providers."},
        {"chatgpt", true, false, false, Kind::unavailable, "Connect ChatGPT in Settings → Providers."},
    };
    for (const Case& c : cases) {
        // Without this the key inserted for the second row would still be there in the third,
        // which expects the message about a missing key.
        secrets.items.clear();
        if (c.signedIn)
            secrets.items.insert("glintframe_cloud_session", "tok");
        if (c.key)
            secrets.items.insert("openrouter_key", "sk-or");
        // Written for false as well, so that no row inherits the flag from the one before.
        defaults.store().setValue(QStringLiteral("chatgpt_connected"), c.chatgptConnected);
        const std::shared_ptr<AIProvider> provider = AIChatManager::makeProvider(QString::fromUtf8(c.id));
        switch (c.kind) {
        case Kind::relay:
            // The cast checks the concrete type, and a null provider fails here too, because
            // casting null gives null.
            EXPECT_TRUE(std::dynamic_pointer_cast<ProxyProvider>(provider)) << c.id;
            break;
        case Kind::openRouter:
            EXPECT_TRUE(std::dynamic_pointer_cast<OpenRouterProvider>(provider)) << c.id;
            break;
        case Kind::unavailable: {
            const auto unavailable = std::dynamic_pointer_cast<UnavailableAIChatProvider>(provider);
            // ASSERT ends the test here on a wrong type; the next line would otherwise dereference
            // null.
            ASSERT_TRUE(unavailable) << c.id;
            EXPECT_TRUE(unavailable->message().contains(QString::fromUtf8(c.message)))
                << c.id << ": " << unavailable->message().toStdString();
            break;
        }
        }
    }
    // A disabled provider says so even when it also lacks its key.
    secrets.items.clear();
    AIProviders::setEnabled(AIProviderID::openrouter, false);
    const auto disabled =
        std::dynamic_pointer_cast<UnavailableAIChatProvider>(AIChatManager::makeProvider("openrouter"));
    ASSERT_TRUE(disabled);
    EXPECT_EQ(disabled->message(), QStringLiteral("OpenRouter is disabled in Settings → Providers."));
    // The refusal also arrives as the error of the stream, so a caller that just reads the answer
    // gets the same text as one that asks for message().
    EXPECT_EQ(readAll(disabled->streamChat({{AIProviderMessageRole::user, "q", {}}}, "m", std::nullopt)).error,
              disabled->message());
}

TEST(ChatProviderFactory, ResolveChatModelIDTable) {
    // Order and vision both matter: A is the first candidate and can see images, B comes second
    // and cannot.
    const QList<AIModelInfo> ab{model("A"), model("B", false)};
    struct Case {
        const char* what;
        std::optional<QString> stored;
        QStringList favorites;
        bool vision;
        bool available;
        std::optional<QString> expected;
    };
    // The order of preference is the stored id, then the favourites, then the first model offered,
    // each only if it is among the candidates. In the fourth row Z is both stored and a favourite
    // but not offered, so B is chosen. In the last row B is stored and a favourite, yet the vision
    // filter leaves A alone. Availability comes before all of this: the first row gives no model
    // although A is stored and offered.
    const QList<Case> cases{
        {"not available", QStringLiteral("A"), {}, false, false, std::nullopt},
        {"stored, trimmed", QStringLiteral("  B \n"), {}, false, true, QStringLiteral("B")},
        {"favourites in their order", std::nullopt, {"B", "A"}, false, true, QStringLiteral("B")},
        {"stored not offered → favourite", QStringLiteral("Z"), {"Z", "B"}, false, true, QStringLiteral("B")},
        {"first candidate", std::nullopt, {}, false, true, QStringLiteral("A")},
        {"vision filters the stored id", QStringLiteral("B"), {"B"}, true, true, QStringLiteral("A")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveChatModelID(c.stored, ab, c.favorites, c.vision, c.available), c.expected) << c.what;
    // When the filter leaves nothing, the result is nullopt and not a model without vision.
    EXPECT_EQ(resolveChatModelID(std::nullopt, {model("X", false)}, {}, true, true), std::nullopt);
    EXPECT_EQ(resolveChatModelID(std::nullopt, {}, {}, false, true), std::nullopt);
}

TEST(ChatContexts, NewChatStartsOnTheActiveProviderAndStoresItsModel) {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    secrets.items.insert("openrouter_key", "sk-or");
    defaults.store().setValue(QStringLiteral("active_ai_provider"), QStringLiteral("openrouter"));
    // Cache and favourite have to be in place before the context is made, since the model is
    // picked from them. The favourite m/two wins over m/one, which is first in the list.
    ModelService::shared().setCachedModels({model("m/one"), model("m/two")}, AIProviderID::openrouter);
    ModelService::shared().toggleFavorite(QStringLiteral("m/two"), AIProviderID::openrouter);
    const AIChatOpening opening = makeDefaultChatContext(std::nullopt);
    EXPECT_EQ(opening.context.actionName, QStringLiteral("New Chat"));
    EXPECT_EQ(opening.context.actionIcon, QStringLiteral("sparkles"));
    EXPECT_EQ(opening.context.providerID, QStringLiteral("openrouter"));
    EXPECT_EQ(opening.context.model, QStringLiteral("m/two"));
    EXPECT_EQ(opening.context.reasoningEffort, AIReasoningEffort::low);
    EXPECT_TRUE(std::dynamic_pointer_cast<OpenRouterProvider>(opening.context.provider));
    // The picked model is written back as the selection for this provider, so making a context
    // changes stored state.
    EXPECT_EQ(ModelService::shared().selectedChatModelID(AIProviderID::openrouter), QStringLiteral("m/two"));
    // An optional holding an empty list marks a fresh chat; a context handed in by the caller,
    // further down, leaves the optional empty.
    ASSERT_TRUE(opening.messages);
    EXPECT_TRUE(opening.messages->isEmpty());

    // Absent setting: the own cloud, which without a session has no model.
    defaults.store().remove(QStringLiteral("active_ai_provider"));
    const AIChatOpening cloud = makeDefaultChatContext(std::nullopt);
    EXPECT_EQ(cloud.context.providerID, QStringLiteral("glintframe"));
    // The context expresses a missing model as an empty string, where resolveChatModelID uses
    // nullopt.
    EXPECT_TRUE(cloud.context.model.isEmpty());
    // Ollama, which cannot answer yet, stored as the active provider: the own cloud as well.
    defaults.store().setValue(QStringLiteral("active_ai_provider"), QStringLiteral("ollama"));
    EXPECT_EQ(makeDefaultChatContext(std::nullopt).context.providerID, QStringLiteral("glintframe"));

    AIChatContext given;
    given.actionName = QStringLiteral("Explain");
    const AIChatOpening passed = makeDefaultChatContext(given);
    EXPECT_EQ(passed.context.actionName, QStringLiteral("Explain"));
    EXPECT_FALSE(passed.messages);
}

TEST(ChatContexts, StoredChatRebuildsItsContext) {
    TempHome home;
    ScopedDefaults defaults;
    AIChatSession session;
    session.actionName = QStringLiteral("Summarise");
    session.actionIcon = QStringLiteral("text.alignleft");
    session.providerID = QStringLiteral("ollama");
    session.model = QStringLiteral("llama");
    session.originalPrompt = QStringLiteral("Summarise this");
    // Two answers and one image, placed so that the source of each field is visible: the first
    // assistant text becomes initialResponse, and the image is found on a later user message that
    // has no text.
    const QList<AIChatMessage> messages{message(AIChatRole::user, "hi"), message(AIChatRole::assistant, "first"),
                                        message(AIChatRole::user, "", QByteArray("img")),
                                        message(AIChatRole::assistant, "second")};
    const AIChatContext context = makeChatContextFromSession(session, messages, QStringLiteral("cap-1"));
    EXPECT_EQ(context.initialResponse, QStringLiteral("first"));
    EXPECT_EQ(context.imagePNG, QByteArray("img"));
    EXPECT_EQ(context.captureSessionID, QStringLiteral("cap-1"));
    EXPECT_EQ(context.model, QStringLiteral("llama"));
    // Unlike a new chat, a stored one is not moved to another provider: it keeps its model and
    // gets a provider that refuses to answer.
    EXPECT_TRUE(std::dynamic_pointer_cast<UnavailableAIChatProvider>(context.provider));
}

TEST(ChatPromptBuilding, FollowUpMessages) {
    using R = AIProviderMessageRole;
    AIChatContext context;
    context.originalPrompt = QStringLiteral(" Summarise ");
    // No messages: the plain system text alone.
    const auto none = ChatPromptBuilder::makeFollowUpProviderMessages(context, {});
    ASSERT_EQ(none.size(), 1);
    // The length pins the wording without repeating it, so an edit that changes the length of the
    // text must change this number, and likewise the 239 below.
    EXPECT_EQ(none[0].text.size(), 129);

    const QList<AIChatMessage> messages{
        message(AIChatRole::user, "  What is this? ", QByteArray("one")),
        message(AIChatRole::assistant, "A cat."),
        message(AIChatRole::user, " \n "),                           // blank, no image: left out
        message(AIChatRole::user, "", QByteArray("two"), false),     // image not sent, kept with empty text
        message(AIChatRole::user, "And this?", QByteArray("three")), // the only image sent
    };
    const auto sent = ChatPromptBuilder::makeFollowUpProviderMessages(context, messages);
    // Five messages go in and four come out after the system text. The first question is trimmed
    // and gets the trimmed original prompt appended. Its image is allowed to be sent but is
    // dropped, because the later message with "three" also has one to send; "two" is held back by
    // its own flag. As an image does go out, the system text is the screenshot variant.
    const QList<AIProviderMessage> expected{
        {R::system, ChatPromptBuilder::screenshotSystemText(), {}},
        {R::user, QStringLiteral("What is this?\n\nOriginal request:\nSummarise"), {}},
        {R::assistant, QStringLiteral("A cat."), {}},
        {R::user, QString(), {}},
        {R::user, QStringLiteral("And this?"), QByteArray("three")},
    };
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(ChatPromptBuilder::screenshotSystemText().size(), 239);

    // The first question that is the original prompt is not repeated (canonically equal counts).
    context.originalPrompt = QStringLiteral("Re\u0301sume\u0301");
    const auto same = ChatPromptBuilder::makeFollowUpProviderMessages(
        context, {message(AIChatRole::user, QStringLiteral(" R\u00e9sum\u00e9 "), QByteArray("x"), false)});
    // The message has an image, but its flag is off, so nothing is sent and the plain system text
    // applies.
    EXPECT_EQ(same[0].text, ChatPromptBuilder::plainSystemText());
    EXPECT_EQ(same[1].text, QStringLiteral("R\u00e9sum\u00e9"));
}

TEST(ChatPromptBuilding, InitialTranscript) {
    AIChatContext context;
    context.actionName = QStringLiteral("Explain");
    // A response of whitespace counts as none, and without it no transcript is started.
    context.initialResponse = QStringLiteral(" \n ");
    EXPECT_TRUE(ChatPromptBuilder::makeInitialChatTranscript(context).isEmpty());
    context.initialResponse = QStringLiteral(" It is a chart. ");
    const auto alone = ChatPromptBuilder::makeInitialChatTranscript(context);
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(alone[0].role, AIChatRole::assistant);
    EXPECT_EQ(alone[0].text, QStringLiteral("It is a chart."));
    context.imagePNG = QByteArray("png");
    context.includesContextImageInRequests = false;
    const auto both = ChatPromptBuilder::makeInitialChatTranscript(context);
    // With an image, a user turn built from the action name comes before the answer. The image is
    // attached even when it is not to be sent, and the flag of the context is carried over to the
    // message.
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0].text, QStringLiteral("Run Explain on this screenshot"));
    EXPECT_EQ(both[0].attachments, QList<QByteArray>{QByteArray("png")});
    EXPECT_FALSE(both[0].includesImageInRequest);
}

TEST(ChatPromptBuilding, TitleAndPreviewLengths) {
    // In UTF-16 this takes five code units, so a limit counted in code units or code points would
    // cut earlier than the rows below allow, or split the emoji.
    const QString emoji = QStringLiteral("\U0001F469\u200D\U0001F4BB"); // one character, three code points
    struct Case {
        QString text;
        int limit;
        QString expected;
    };
    const QString a45 = QString(45, 'a');
    const QString a71 = QString(71, 'a');
    // With 45 letters and the emoji the text has exactly 46 characters and stays whole. One more
    // letter makes 47, so 45 characters are kept and the ellipsis takes the last place, which
    // drops the emoji as a unit. The same holds at 72. Runs of spaces, tabs and line breaks shrink
    // to one space, and the ends are trimmed.
    const QList<Case> cases{
        {a45 + emoji, 46, a45 + emoji},
        {a45 + emoji + "b", 46, a45 + QChar(0x2026)},
        {a71 + emoji, 72, a71 + emoji},
        {a71 + emoji + "b", 72, a71 + QChar(0x2026)},
        {QStringLiteral("  one\n\n   two\tthree  "), 46, QStringLiteral("one two three")},
        {QStringLiteral("  one\n\n   two\tthree  "), 72, QStringLiteral("one two three")},
    };
    for (const Case& c : cases) {
        // The limit only selects the function under test and is not passed on. The preview also
        // gets a blank last message, which it must skip to reach the user's text.
        const QString result = c.limit == 46
                                   ? ChatPromptBuilder::makeChatTitle(c.text)
                                   : ChatPromptBuilder::makeChatPreview(
                                         {message(AIChatRole::user, c.text), message(AIChatRole::assistant, "  ")});
        EXPECT_EQ(result, c.expected) << c.text.toStdString();
    }
    EXPECT_EQ(ChatPromptBuilder::makeChatPreview({message(AIChatRole::user, " ")}), QString());
}

TEST(ChatDisplay, ModelDisplayNames) {
    // The part up to the slash is dropped, hyphens and underscores become spaces, and words are
    // capitalised whatever their case in the id. Short forms such as GPT, OSS and VL are written
    // in capitals, while sizes such as 120b stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"google/gemini-2.5-flash-lite", "Gemini 2.5 Flash"},
        {"GEMINI-2.5-PRO", "Gemini 2.5 Pro"},
        {"o3-mini", "O3 Mini"},
        {"gpt-oss-120b", "GPT OSS 120b"},
        {"openai/gpt-4o-mini", "GPT 4o Mini"},
        {"anthropic/claude_sonnet-4", "Claude Sonnet 4"},
        {"deepseek/deepseek-r1", "Deepseek R1"},
        {"qwen2.5-vl-72b-instruct", "Qwen2.5 VL 72b Instruct"},
        {"  ", ""},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(ChatDisplayHelpers::chatModelDisplayName(QString::fromUtf8(id)), QString::fromUtf8(name)) << id;
}

TEST(ChatDisplay, VisionTest) {
    const QList<AIModelInfo> models{model("v", true), model("t", false)};
    EXPECT_TRUE(ChatDisplayHelpers::chatModelSupportsVision("openai", "v", models));
    // The provider id is compared exactly here, whereas makeProvider accepts other capitalisation.
    EXPECT_FALSE(ChatDisplayHelpers::chatModelSupportsVision("OpenAI", "v", models));
    EXPECT_FALSE(ChatDisplayHelpers::chatModelSupportsVision("openai", "t", models));
    // A model that is not in the list counts as one without vision.
    EXPECT_FALSE(ChatDisplayHelpers::chatModelSupportsVision("openai", "missing", models));
}

namespace {
// Each call replaces the recorded entries, so a test sees just the latest copy. setText goes
// through setEntries, so both ways of writing end up in the same list.
struct RecordingClipboard final : Clipboard {
    QList<ClipboardEntry> entries;
    int sets = 0;
    void setEntries(const QList<ClipboardEntry>& e) override {
        entries = e;
        ++sets;
    }
    void setText(const QString& text) override { setEntries({{QStringLiteral("text/plain"), text.toUtf8()}}); }
};
} // namespace

TEST(ChatDisplay, CopyMessage) {
    RecordingClipboard clipboard;
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // A real PNG is needed, since bytes that do not decode as an image are not copied, as the last
    // case shows.
    const QByteArray png = *ChatDisplayHelpers::makeChatPNGData(image);
    ChatDisplayHelpers::copyChatMessageToPasteboard(QStringLiteral("answer"), png, clipboard);
    ASSERT_EQ(clipboard.entries.size(), 2);
    EXPECT_EQ(clipboard.entries[0].mimeType, QStringLiteral("text/plain"));
    // Next to text, the image travels under the application's own type; only an image copied
    // without text is offered as image/png.
    EXPECT_EQ(clipboard.entries[1].mimeType, QStringLiteral("com.glintframe.ai-chat-message-image-png"));
    ChatDisplayHelpers::copyChatMessageToPasteboard(QString(), png, clipboard);
    ASSERT_EQ(clipboard.entries.size(), 1);
    EXPECT_EQ(clipboard.entries[0].mimeType, QStringLiteral("image/png"));
    // Decoding and comparing the size proves the data is a usable image without tying the test to
    // exact bytes.
    EXPECT_EQ(QImage::fromData(clipboard.entries[0].data).size(), QSize(4, 3));
    ChatDisplayHelpers::copyChatMessageToPasteboard(QString(), QByteArray("not an image"), clipboard);
    // The previous copy left one entry, so an empty list means the clipboard was set to nothing,
    // not that it was left alone.
    EXPECT_TRUE(clipboard.entries.isEmpty());
}

// The suppression box is stored only together with a confirmation.
TEST(ChatDisplay, DeletionConfirmationTable) {
    TempHome home;
    ScopedDefaults defaults;
    struct Case {
        bool allows, confirms, ticks;
        bool result, storedOff;
    };
    // The first row ticks the box but cancels, so nothing is stored. The last row ticks a box that
    // was not offered, and the tick is ignored although the deletion is confirmed. Only the third
    // row meets all conditions.
    const Case cases[] = {
        {true, false, true, false, false},
        {true, true, false, true, false},
        {true, true, true, true, true},
        {false, true, true, true, false},
    };
    for (const Case& c : cases) {
        // Removing the key returns each row to the default, which is to ask. Otherwise the value
        // stored by the third row would make the fourth find confirmation switched off.
        defaults.store().remove(QString::fromLatin1(AppPreferences::historyDeleteConfirmationEnabledKey));
        int asked = 0;
        // This stands in for the dialog. It captures locals of the loop body by reference, so it
        // must not be called after its iteration ends; the next row installs a new one.
        ChatDisplayHelpers::setDeletionAlertRunnerForTesting([&](const ChatDisplayHelpers::DeletionAlert& alert) {
            ++asked;
            EXPECT_EQ(alert.allowsSuppression, c.allows);
            return ChatDisplayHelpers::DeletionAnswer{c.confirms, c.ticks};
        });
        EXPECT_EQ(ChatDisplayHelpers::confirmDestructiveDeletion("Delete?", "Gone for good.", "Delete", c.allows),
                  c.result);
        EXPECT_EQ(AppPreferences::historyDeleteConfirmationEnabled(), !c.storedOff);
        EXPECT_EQ(asked, 1);
        // Once switched off, nothing is asked.
        if (c.storedOff) {
            // A question that is skipped counts as confirmed, so the deletion goes ahead.
            EXPECT_TRUE(ChatDisplayHelpers::confirmDestructiveDeletion("Delete?", "", "Delete", true));
            EXPECT_EQ(asked, 1);
        }
    }
    // The runner outlives the test, and the last lambda refers to variables that are gone by now.
    ChatDisplayHelpers::setDeletionAlertRunnerForTesting({});
}
