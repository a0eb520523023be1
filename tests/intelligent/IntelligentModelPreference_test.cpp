/*
 * Checks which model a question about a capture is asked with. Each table row writes raw settings
 * and perhaps a key into fresh stores, then follows them through load(), isUsable(), current() and
 * makeChatContext(): a stored preference may load and still be unusable, and then the fallback
 * provider takes its place. The other tests cover what save() writes, removes and posts, and the
 * titles of a chat context. ScopedDefaults is set up before the first of these calls, since they
 * work on shared settings.
 */
#include "ai/providers/AIProviderID.h"
#include "intelligent/IntelligentCaptureModelPreference.h"
#include "platform/NotificationCenter.h"
#include "support/FakeSecretStore.h"
#include "support/ScopedDefaults.h"

#include <gtest/gtest.h>

namespace P = IntelligentCaptureModelPreferences;

// Ollama cannot answer in this version: a preference naming it is never used, and neither is an active
// provider naming it; both fall back to the own cloud.
TEST(IntelligentModelPreference, UsabilityTable) {
    struct Case {
        const char* name;
        std::optional<QString> provider, model, effort;
        bool ollamaOff;
        bool openRouterKey;
        std::optional<QString> activeProvider;
        // Loading and being usable are separate results: OpenRouter without a key loads but is not
        // usable. loadedEffort is compared just for rows that load.
        bool loads;
        bool usable;
        AIReasoningEffort loadedEffort;
        // Stands last and has a default, so a row may leave it out; the row whose active provider
        // is a usable openrouter names its own.
        QString fallback = QStringLiteral("glintframe");
    };
    // An effort that is missing or unknown loads as low ("nonsense" gives low), while "high" stays
    // high. A missing model key makes load() return nothing even though a provider is stored.
    const Case cases[] = {
        {"OpenRouter without a key",
         QStringLiteral("openrouter"),
         QStringLiteral("m"),
         QStringLiteral("high"),
         false,
         false,
         {},
         true,
         false,
         AIReasoningEffort::high},
        {"OpenRouter with a key",
         QStringLiteral("openrouter"),
         QStringLiteral("m"),
         QStringLiteral("nonsense"),
         false,
         true,
         {},
         true,
         true,
         AIReasoningEffort::low},
        {"model of spaces loads as it is",
         QStringLiteral("openrouter"),
         QStringLiteral("  "),
         {},
         false,
         true,
         {},
         true,
         true,
         AIReasoningEffort::low},
        {"Ollama switched off",
         QStringLiteral("ollama"),
         QStringLiteral("llava"),
         {},
         true,
         false,
         {},
         true,
         false,
         AIReasoningEffort::low},
        {"Ollama on cannot answer yet",
         QStringLiteral("ollama"),
         QStringLiteral("llava"),
         QStringLiteral("high"),
         false,
         false,
         {},
         true,
         false,
         AIReasoningEffort::high},
        {"Ollama as the active provider falls back to the own cloud",
         QStringLiteral("ollama"),
         QStringLiteral("llava"),
         {},
         false,
         false,
         QStringLiteral("ollama"),
         true,
         false,
         AIReasoningEffort::low},
        {"the active provider when it can answer",
         QStringLiteral("ollama"),
         QStringLiteral("llava"),
         {},
         false,
         true,
         QStringLiteral("openrouter"),
         true,
         false,
         AIReasoningEffort::low,
         QStringLiteral("openrouter")},
        {"model key missing",
         QStringLiteral("openrouter"),
         {},
         {},
         false,
         true,
         {},
         false,
         false,
         AIReasoningEffort::low},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so that a setting or key written by one row cannot decide the
        // result of the next.
        ScopedDefaults defaults;
        FakeSecretStore secrets;
        if (c.openRouterKey)
            secrets.items.insert(QStringLiteral("openrouter_key"), "sk-test");
        // An empty optional leaves its key unwritten, which is how the last row gets a provider
        // without a model.
        if (c.provider)
            defaults.store().setValue(P::providerKey, *c.provider);
        if (c.model)
            defaults.store().setValue(P::modelKey, *c.model);
        if (c.effort)
            defaults.store().setValue(P::reasoningEffortKey, *c.effort);
        if (c.activeProvider)
            defaults.store().setValue(AIProviders::activeProviderKey, *c.activeProvider);
        AIProviders::setEnabled(AIProviderID::ollama, !c.ollamaOff);
        const auto loaded = P::load();
        EXPECT_EQ(loaded.has_value(), c.loads) << c.name;
        if (loaded) {
            EXPECT_EQ(loaded->model, *c.model) << c.name;
            EXPECT_EQ(loaded->reasoningEffort, c.loadedEffort) << c.name;
        }
        EXPECT_EQ(P::isUsable(loaded), c.usable) << c.name;
        const IntelligentCaptureModelPreference current = P::current();
        // An unusable preference is dropped whole, its effort included: OpenRouter without a key
        // loads with high, yet current() gives the fallback provider and low.
        if (c.usable) {
            EXPECT_EQ(current, *loaded) << c.name;
        } else {
            EXPECT_EQ(current.provider, c.fallback) << c.name << ": the active provider's";
            EXPECT_EQ(current.reasoningEffort, AIReasoningEffort::low) << c.name;
        }
        // What a question is asked with follows the same rule.
        EXPECT_EQ(P::makeChatContext(QByteArray("png"), std::nullopt).providerID, c.usable ? *c.provider : c.fallback)
            << c.name;
    }
}

// Three saves give three posts, though the last one finds the keys already gone. The count is read
// without running an event loop in between, so the posts have to arrive inside save().
TEST(IntelligentModelPreference, SavingNoneRemovesAllThreeKeysAndPosts) {
    ScopedDefaults defaults;
    // Declared before context, so the counter that the observer's lambda refers to outlives the
    // object the observer is registered with.
    int posts = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(P::didChangeNotification), &context,
                                                    [&](const auto&) { ++posts; });
    P::save(IntelligentCaptureModelPreference{QStringLiteral("ollama"), QStringLiteral("llava"),
                                              AIReasoningEffort::medium});
    EXPECT_EQ(defaults.store().stringValue(P::reasoningEffortKey), QStringLiteral("medium"));
    P::save(std::nullopt);
    P::save(std::nullopt);
    EXPECT_FALSE(defaults.store().contains(P::providerKey));
    EXPECT_FALSE(defaults.store().contains(P::modelKey));
    EXPECT_FALSE(defaults.store().contains(P::reasoningEffortKey));
    EXPECT_EQ(posts, 3) << "posted also when nothing changed";
}

// The presence of an image decides title and icon; the bytes "png" are no real picture. The
// session ID is passed through as it is.
TEST(IntelligentModelPreference, ChatContextTitles) {
    ScopedDefaults defaults;
    const AIChatContext withImage = P::makeChatContext(QByteArray("png"), QStringLiteral("s1"));
    EXPECT_EQ(withImage.actionName, QStringLiteral("Screenshot"));
    EXPECT_EQ(withImage.actionIcon, QStringLiteral("bubble.left.and.bubble.right"));
    EXPECT_EQ(withImage.captureSessionID, QStringLiteral("s1"));
    const AIChatContext without = P::makeChatContext(std::nullopt, std::nullopt);
    EXPECT_EQ(without.actionName, QStringLiteral("New Chat"));
    EXPECT_EQ(without.actionIcon, QStringLiteral("sparkles"));
}
