/*
 * Pins down how providers are identified, how their settings status is derived and which provider
 * object answers for an identifier. The first two tests check plain mappings. The routing test
 * puts credentials into a fake store and sets the enabled flag before it asks the factory, then
 * checks the label and the dynamic type of the result. Providers that are unavailable are also
 * run, because their message has to come out as the stream's error.
 */
#include "AnswerStreamReader.h"
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "ai/providers/AIProviderFactory.h"
#include "ai/providers/AIProviderID.h"
#include "ai/providers/OpenRouterProvider.h"
#include "ai/providers/ProxyProvider.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

TEST(ProviderCatalogue, Identifiers) {
    EXPECT_EQ(AIProviders::fromRawValue("openrouter"), AIProviderID::openrouter);
    // Matching is exact: a different case, an empty text and a display name are not identifiers.
    for (const char* raw : {"OpenRouter", "", "Ollama (Local)"})
        EXPECT_EQ(AIProviders::fromRawValue(QString::fromUtf8(raw)), std::nullopt) << raw;
    EXPECT_EQ(AIProviders::displayName(AIProviderID::glintframe), QStringLiteral("Glintframe Cloud"));
    EXPECT_EQ(AIProviders::displayName(AIProviderID::ollama), QStringLiteral("Ollama (Local)"));
    EXPECT_EQ(AIProviders::keyPageURL(AIProviderID::openrouter)->path(), QStringLiteral("/keys"));
    EXPECT_FALSE(AIProviders::keyPageURL(AIProviderID::chatgpt));
}

TEST(ProviderCatalogue, StatusTable) {
    using S = ProviderSettingsStatus;
    struct Case {
        bool enabled, configured, isDefault;
        S status;
        const char* title;
    };
    // The checks have an order. Off wins even for a configured default, and missing setup wins
    // over being the default; only when a provider is enabled and configured does isDefault choose
    // between Ready and Default.
    const Case cases[] = {
        {false, true, true, S::off, "Off"},     {true, false, true, S::needsSetup, "Needs setup"},
        {true, true, false, S::ready, "Ready"}, {true, true, true, S::isDefault, "Default"},
        {false, false, false, S::off, "Off"},   {true, false, false, S::needsSetup, "Needs setup"},
    };
    for (const Case& c : cases) {
        const S status = ProviderSettingsStatuses::status(c.enabled, c.configured, c.isDefault);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(ProviderSettingsStatuses::title(status), QString::fromLatin1(c.title));
    }
}

// readiness × enablement → which provider answers, and what the user is told otherwise.
TEST(ProviderCatalogue, RoutingTable) {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    enum class Kind { relay, openRouter, unavailable };
    struct Case {
        const char* what;
        AIProviderID id;
        bool signedIn;
        bool openRouterKey;
        bool enabled;
        Kind kind;
        const char* messagePart;
        const char* label;
    };
    // OpenRouter depends on its own key and not on the cloud session, and Ollama stays unavailable
    // even with both credentials present. The label does not depend on being able to answer:
    // Anthropic without a session still shows its route.
    const QList<Case> cases{
        {"cloud signed in", AIProviderID::glintframe, true, false, true, Kind::relay, "", ""},
        {"cloud signed out", AIProviderID::glintframe, false, false, true, Kind::unavailable, "Sign in", ""},
        {"cloud disabled", AIProviderID::glintframe, true, false, false, Kind::unavailable,
         "Glintframe Cloud is disabled in Settings → Providers.", ""},
        {"OpenAI via the cloud", AIProviderID::openai, true, false, true, Kind::relay, "", "via Glintframe Cloud"},
        {"Anthropic without a cloud session", AIProviderID::anthropic, false, false, true, Kind::unavailable,
         "via Glintframe Cloud", "via Glintframe Cloud"},
        {"OpenRouter with a key", AIProviderID::openrouter, false, true, true, Kind::openRouter, "", ""},
        {"OpenRouter without a key", AIProviderID::openrouter, true, false, true, Kind::unavailable,
         "OpenRouter API key", ""},
        {"Ollama never goes to the cloud", AIProviderID::ollama, true, true, true, Kind::unavailable,
         "never sent to the cloud", ""},
        {"ChatGPT without its client", AIProviderID::chatgpt, true, true, true, Kind::unavailable, "ChatGPT", ""},
    };
    for (const Case& c : cases) {
        // The rows share one store, so it is emptied first; otherwise the session of one row would
        // make the next signed-out row look signed in.
        secrets.items.clear();
        if (c.signedIn)
            secrets.items.insert("glintframe_cloud_session", "tok");
        if (c.openRouterKey)
            secrets.items.insert("openrouter_key", " sk-or \n");
        AIProviders::setEnabled(c.id, c.enabled);
        const std::shared_ptr<AIProvider> provider = AIProviderFactory::makeProvider(c.id);
        EXPECT_EQ(AIProviderFactory::routeLabel(c.id), QString::fromUtf8(c.label)) << c.what;
        switch (c.kind) {
        case Kind::relay:
            // The pointer cast gives null for any other provider class, so this checks the route
            // without sending a request.
            EXPECT_TRUE(std::dynamic_pointer_cast<ProxyProvider>(provider)) << c.what;
            break;
        case Kind::openRouter:
            EXPECT_TRUE(std::dynamic_pointer_cast<OpenRouterProvider>(provider)) << c.what;
            break;
        case Kind::unavailable: {
            const auto unavailable = std::dynamic_pointer_cast<UnavailableAIChatProvider>(provider);
            ASSERT_TRUE(unavailable) << c.what;
            // An empty part would match every message, so each unavailable row has to name some
            // words of its own.
            EXPECT_TRUE(unavailable->message().contains(QString::fromUtf8(c.messagePart)))
                << c.what << ": " << unavailable->message().toStdString();
            const AnswerStreamOutcome outcome =
                readAll(provider->streamResponse(std::nullopt, QStringLiteral("p"), QStringLiteral("m"), std::nullopt));
            EXPECT_EQ(outcome.error, unavailable->message()) << c.what;
            break;
        }
        }
        // Puts the flag back for the rows that follow. The disabled cloud row would otherwise
        // leave the cloud off while the OpenAI row, which goes through it, sets only its own flag.
        AIProviders::setEnabled(c.id, true);
    }
    EXPECT_TRUE(AIProviders::isEnabled(AIProviderID::openai));
}
