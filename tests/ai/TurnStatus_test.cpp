// While ChatGPT is offline the runtime says "Reconnecting… n/N" before the answer comes. The user
// waiting for the answer sees that notice where the answer is awaited: in the AI action's status HUD
// and in the chat's status line. The answer, once it comes, takes its place.
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "ai/actions/AIActionLastRun.h"
#include "ai/actions/AIActionRun.h"
#include "ai/chat/AIChatConversation.h"
#include "ai/providers/chatgpt/ChatGPTProvider.h"
#include "providers/chatgpt/ChatGPTRuntimeFixture.h"
#include "ui/ActionStatusHUD.h"

namespace {

// The thread id stays a placeholder for the fixture to fill from the request's parameters, since
// the id is not known when the scenario is written. With willRetry set, the error is a notice of a
// retry under way and the turn goes on after it.
QJsonObject notice(const QString& message) {
    return ChatGPTRuntimeFixture::notify(
        QStringLiteral("error"), {{QStringLiteral("threadId"), QStringLiteral("${params.threadId}")},
                                  {QStringLiteral("willRetry"), true},
                                  {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}});
}

// The runtime reconnects twice, then answers.
struct OfflineThenAnswer : ChatGPTRuntimeFixture {
    ScopedDefaults defaults;
    FakeSecretStore secrets;

    // The base fixture is set up first, because the scenario is handed to it afterwards.
    void SetUp() override {
        ChatGPTRuntimeFixture::SetUp();
        const QJsonObject answer{{QStringLiteral("type"), QStringLiteral("agentMessage")},
                                 {QStringLiteral("id"), QStringLiteral("a1")}};
        // These messages follow the reply to turn/start, in this order. The 60 ms pauses keep the
        // two notices and the answer apart, so each notice has time to be shown on its own before
        // the next message replaces it.
        const QJsonArray after{
            notice(QStringLiteral("Reconnecting... 1/5")),
            QJsonObject{{QStringLiteral("sleepMs"), 60}},
            notice(QStringLiteral("Reconnecting... 2/5")),
            QJsonObject{{QStringLiteral("sleepMs"), 60}},
            notify(QStringLiteral("item/started"), {{QStringLiteral("threadId"), QStringLiteral("${params.threadId}")},
                                                    {QStringLiteral("item"), answer}}),
            notify(QStringLiteral("item/agentMessage/delta"),
                   {{QStringLiteral("threadId"), QStringLiteral("${params.threadId}")},
                    {QStringLiteral("itemId"), QStringLiteral("a1")},
                    {QStringLiteral("delta"), QStringLiteral("Back online.")}}),
            notify(QStringLiteral("turn/completed"),
                   {{QStringLiteral("threadId"), QStringLiteral("${params.threadId}")},
                    {QStringLiteral("turn"), QJsonObject{{QStringLiteral("id"), QStringLiteral("turn-${n}")},
                                                         {QStringLiteral("status"), QStringLiteral("completed")}}}}),
        };
        // The turn is answered at once with its id, and the notices and the answer come as later
        // notifications. The turn/completed message at the end of that list is what closes the
        // turn.
        setScenario({{QStringLiteral("account/read"), connectedAccount()},
                     {QStringLiteral("thread/start"),
                      result(QJsonObject{{QStringLiteral("thread"),
                                          QJsonObject{{QStringLiteral("id"), QStringLiteral("thread-${n}")}}}})},
                     {QStringLiteral("turn/start"),
                      QJsonObject{{QStringLiteral("result"),
                                   QJsonObject{{QStringLiteral("turn"),
                                                QJsonObject{{QStringLiteral("id"), QStringLiteral("turn-${n}")}}}}},
                                  {QStringLiteral("after"), after}}}});
    }
};

} // namespace

TEST_F(OfflineThenAnswer, TheActionHUDShowsTheNoticesWhileItWaitsAndThenTheAnswer) {
    // The action names no provider of its own, so it needs a cloud session to be allowed to run.
    secrets.items.insert(QStringLiteral("glintframe_cloud_session"), "tok");
    AIActionRun::Environment& env = AIActionRun::environment();
    env.track = [](const QString&, const QVariantMap&) {};
    // The provider id is ignored: whichever provider the action is routed to, the answer comes
    // from the fixture's ChatGPT service. This brings the runtime's notices into an ordinary
    // action run.
    env.makeProvider = [this](AIProviderID) { return std::make_shared<ChatGPTProvider>(*service); };
    QStringList shown; // each line the HUD's status line showed, in order
    const QMetaObject::Connection watching =
        QObject::connect(&ActionStatusHUD::shared(), &ActionStatusHUD::stateApplied, [&shown](const HUDState& state) {
            // Repeats in a row are dropped, so a state applied twice with the same line counts
            // once and the list can be compared by position.
            if (shown.isEmpty() || shown.last() != state.statusText())
                shown << state.statusText();
        });
    AIAction action = ActionEngine::builtInActions()[3];
    action.model = QStringLiteral("gpt-x");
    AIActionRun::Input input{action, QByteArray("png"), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // Blocks until the run has ended while events are still handled, so the list is complete when
    // the checks start.
    QCoro::waitFor(AIActionRun::run(input, {}));
    // The HUD outlives this test and the lambda writes to a local list, so the connection has to
    // go before the list does.
    QObject::disconnect(watching);

    // Only the first three lines are fixed here. Taking them with mid() gives a shorter list, and
    // so a plain mismatch, if fewer were shown.
    EXPECT_EQ(shown.mid(0, 3),
              (QStringList{QStringLiteral("Analyzing screenshot…"), QStringLiteral("Reconnecting... 1/5"),
                           QStringLiteral("Reconnecting... 2/5")}))
        << shown.join(QLatin1String(" | ")).toStdString();
    // "Back online." arrives as one piece of 12 characters, hence the count. A missing fourth line
    // gives an empty string here, not an out-of-range access.
    EXPECT_EQ(shown.value(3), QStringLiteral("Generating… (12 chars)"));
    EXPECT_EQ(AIActionLastRun::shared().result(), QStringLiteral("Back online."));
    EXPECT_TRUE(ActionStatusHUD::shared().isExpanded()) << "the answer card took the HUD";

    // The environment, the HUD and the last run are shared by the whole process, and the provider
    // factory captured this fixture, so they are put back before the next test.
    AIActionRun::resetEnvironment();
    ActionStatusHUD::shared().collapseExpanded();
    ActionStatusHUD::shared().dismiss();
    AIActionLastRun::shared().setResultPanel(nullptr);
}

TEST_F(OfflineThenAnswer, TheChatStatusLineShowsTheNoticesUntilTheAnswerGoesOn) {
    AIChatContext context;
    context.actionName = QStringLiteral("New Chat");
    context.providerID = QStringLiteral("chatgpt");
    context.model = QStringLiteral("gpt-x");
    context.provider = std::make_shared<ChatGPTProvider>(*service);
    AIChatConversation chat(context, std::nullopt);
    QStringList shown; // the status line while the answer was awaited: its text, or "" when hidden
    // Changes are noted only while the chat is sending. A hidden line is noted as an empty string,
    // so the moment a notice goes away shows up in the list as well.
    QObject::connect(&chat, &AIChatConversation::statusChanged, &chat, [&] {
        const QString line = chat.status().visible ? chat.status().text : QString();
        if (chat.isSending() && (shown.isEmpty() || shown.last() != line))
            shown << line;
    });
    // Nothing would ever be answered if the chat refused the message, so the test stops here in
    // that case.
    ASSERT_TRUE(chat.send(QStringLiteral("What is new?")));
    ASSERT_TRUE(eventually([&] { return !chat.isSending(); }, 30000));

    // The closing empty entry shows that the second notice was hidden while the chat was still
    // sending, so it was the answer's arrival and not the end of the turn that cleared it.
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("Reconnecting... 1/5"), QStringLiteral("Reconnecting... 2/5"), QString()}))
        << shown.join(QLatin1String(" | ")).toStdString();
    EXPECT_EQ(chat.status().tone, AIChatConversation::StatusTone::secondary);
    EXPECT_EQ(chat.messages().last().text, QStringLiteral("Back online."));
    EXPECT_FALSE(chat.status().visible) << "a finished answer leaves no notice behind";
}
