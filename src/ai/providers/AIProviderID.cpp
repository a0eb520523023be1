/*
 * Holds the fixed facts about the AI providers in one table and answers questions about their
 * state from stored settings, keys and the cloud session. Names, links and the listing order are
 * read from kRows through row or a plain loop. The state is not cached: isConfigured, isEnabled
 * and activeProvider read their source again on each call, so a change in settings shows at the
 * next question. ProviderSettingsStatuses reads nothing itself and only ranks the flags it is
 * given.
 */
#include "ai/providers/AIProviderID.h"

#include "cloud/CloudAuthManager.h"
#include "core/KeychainStore.h"
#include "platform/UserDefaults.h"

namespace {
struct Row {
    AIProviderID id;
    const char* raw;
    const char* name;
    const char* subtitle;
    const char* symbol;
    const char* keyPage;
};
// The order here is the order allCases returns, and the first row is what row falls back to. The
// raw text is also part of the settings keys, so changing one orphans what users have stored under
// it.
constexpr Row kRows[] = {
    {AIProviderID::glintframe, "glintframe", "Glintframe Cloud", "Managed cloud proxy", "cloud.fill", nullptr},
    {AIProviderID::chatgpt, "chatgpt", "ChatGPT", "Use your ChatGPT subscription", "message.fill", nullptr},
    {AIProviderID::openrouter, "openrouter", "OpenRouter", "BYOK multi-model router", "network",
     "https://openrouter.ai/keys"},
    {AIProviderID::openai, "openai", "OpenAI", "Direct OpenAI API", "sparkle", "https://platform.openai.com/api-keys"},
    {AIProviderID::anthropic, "anthropic", "Anthropic", "Direct Anthropic API", "brain",
     "https://console.anthropic.com/settings/keys"},
    {AIProviderID::ollama, "ollama", "Ollama (Local)", "Local self-hosted models", "laptopcomputer", nullptr},
};
// An id without a row gets the first one, glintframe, so callers can use the reference without a
// check.
const Row& row(AIProviderID id) {
    for (const Row& r : kRows)
        if (r.id == id)
            return r;
    return kRows[0];
}
// A key that cannot be sent is no key: the provider is not ready with it.
bool hasKey(const char* account) {
    return storedAPIKey(QString::fromLatin1(account)).has_value();
}
// For openai this gives "provider_openai_enabled".
QString enabledKey(AIProviderID id) {
    return QStringLiteral("provider_%1_enabled").arg(AIProviders::rawValue(id));
}
} // namespace

namespace AIProviders {
QList<AIProviderID> allCases() {
    QList<AIProviderID> list;
    for (const Row& r : kRows)
        list.append(r.id);
    return list;
}

QString rawValue(AIProviderID id) {
    return QString::fromLatin1(row(id).raw);
}

// The match is exact: "openai" is found, "OpenAI" or a padded "openai " is not. Typed input has to
// be trimmed and lowered first, as parseProviderID does.
std::optional<AIProviderID> fromRawValue(const QString& raw) {
    for (const Row& r : kRows)
        if (raw == QLatin1String(r.raw))
            return r.id;
    return std::nullopt;
}

QString displayName(AIProviderID id) {
    return QString::fromLatin1(row(id).name);
}
QString subtitle(AIProviderID id) {
    return QString::fromLatin1(row(id).subtitle);
}
QString symbolName(AIProviderID id) {
    return QString::fromLatin1(row(id).symbol);
}
std::optional<QUrl> keyPageURL(AIProviderID id) {
    if (!row(id).keyPage)
        return std::nullopt;
    return QUrl(QString::fromLatin1(row(id).keyPage));
}

bool isConfigured(AIProviderID id) {
    switch (id) {
    case AIProviderID::glintframe:
        return CloudAuthManager::sessionToken().has_value();
    // Only the stored flag is read; the ChatGPT runtime is not asked.
    case AIProviderID::chatgpt:
        return UserDefaults::standard().boolValue(QString::fromLatin1(chatGPTConnectedKey));
    case AIProviderID::openrouter:
        return hasKey(KeychainAccount::openRouterKey);
    case AIProviderID::openai:
        return hasKey(KeychainAccount::openAIKey);
    case AIProviderID::anthropic:
        return hasKey(KeychainAccount::anthropicKey);
    case AIProviderID::ollama:
        return true;
    }
    return false;
}

bool canAnswer(AIProviderID id) {
    return id != AIProviderID::ollama;
}

bool isUsable(AIProviderID id) {
    // isConfigured stands last, so the session and the keyring are not consulted for a provider
    // that is already ruled out.
    return canAnswer(id) && isEnabled(id) && isConfigured(id);
}

bool isEnabled(AIProviderID id) {
    UserDefaults& d = UserDefaults::standard();
    // The contains test tells a provider that was never switched from one stored as false; only
    // the latter is off.
    return d.contains(enabledKey(id)) ? d.boolValue(enabledKey(id)) : true;
}

void setEnabled(AIProviderID id, bool enabled) {
    UserDefaults::standard().setValue(enabledKey(id), enabled);
}

// The result may be disabled or not set up, since neither is checked here.
AIProviderID activeProvider() {
    const auto raw = UserDefaults::standard().stringValue(QString::fromLatin1(activeProviderKey));
    return raw ? fromRawValue(*raw).value_or(AIProviderID::glintframe) : AIProviderID::glintframe;
}
} // namespace AIProviders

// The order of the tests is the ranking. An enabled default without a key gives needsSetup, not
// isDefault; Ollama, enabled and configured but with canAnswer false, gives unavailable.
ProviderSettingsStatus ProviderSettingsStatuses::status(bool enabled, bool configured, bool isDefault, bool canAnswer) {
    if (!enabled)
        return ProviderSettingsStatus::off;
    if (!configured)
        return ProviderSettingsStatus::needsSetup;
    if (!canAnswer)
        return ProviderSettingsStatus::unavailable;
    return isDefault ? ProviderSettingsStatus::isDefault : ProviderSettingsStatus::ready;
}

QString ProviderSettingsStatuses::title(ProviderSettingsStatus status) {
    switch (status) {
    case ProviderSettingsStatus::isDefault:
        return QStringLiteral("Default");
    case ProviderSettingsStatus::ready:
        return QStringLiteral("Ready");
    case ProviderSettingsStatus::needsSetup:
        return QStringLiteral("Needs setup");
    case ProviderSettingsStatus::off:
        return QStringLiteral("Off");
    case ProviderSettingsStatus::unavailable:
        return QStringLiteral("Not available yet");
    }
    return {};
}
