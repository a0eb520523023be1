/*
 * Turns a provider id into an object that answers AI requests. Both makeProvider overloads share
 * one path: unavailableReason checks the settings and the session, key or link the provider needs,
 * then a builder from the registry is tried, then the built-in choice. A refusal comes back as an
 * UnavailableAIChatProvider, not as null or an exception, so the caller meets it when it asks for
 * a stream. ChatGPT has no built-in choice here, so registerClient must have run for it first.
 */
#include "ai/providers/AIProviderFactory.h"

#include "ai/providers/OpenRouterProvider.h"
#include "ai/providers/ProxyProvider.h"
#include "cloud/CloudAuthManager.h"

#include <QMap>

namespace AIProviderFactory {
namespace {
// Built on first use, so a registerClient call made while another file's statics are initialised
// still finds a constructed map.
QMap<AIProviderID, Builder>& registry() {
    static QMap<AIProviderID, Builder> builders;
    return builders;
}

QString signInMessage() {
    return QStringLiteral("Sign in to Glintframe Cloud in Settings → Providers.");
}

bool relaysThroughCloud(AIProviderID id) {
    return id == AIProviderID::openai || id == AIProviderID::anthropic;
}
} // namespace

void registerClient(AIProviderID id, Builder builder) {
    registry().insert(id, std::move(builder));
}

QString routeLabel(AIProviderID id) {
    return relaysThroughCloud(id) ? QStringLiteral("via Glintframe Cloud") : QString();
}

std::optional<QString> unavailableReason(AIProviderID id) {
    const QString name = AIProviders::displayName(id);
    // Comes before the switch, so a disabled provider gets this answer even when its session or
    // key is missing too.
    if (!AIProviders::isEnabled(id))
        return name + QStringLiteral(" is disabled in Settings → Providers.");
    switch (id) {
    case AIProviderID::glintframe:
        if (!CloudAuthManager::sessionToken())
            return signInMessage();
        return std::nullopt;
    case AIProviderID::openai:
    case AIProviderID::anthropic:
        // Both are reached through the relay, so the cloud session decides, whatever key of their
        // own is stored.
        if (!CloudAuthManager::sessionToken())
            return name + QStringLiteral(" models run via Glintframe Cloud. ") + signInMessage();
        return std::nullopt;
    case AIProviderID::openrouter:
        if (!OpenRouterProvider::storedKey())
            return QStringLiteral("Add your OpenRouter API key in Settings → Providers.");
        return std::nullopt;
    case AIProviderID::chatgpt:
        if (!AIProviders::isConfigured(id))
            return QStringLiteral("Connect ChatGPT in Settings → Providers.");
        if (!registry().contains(id))
            return QStringLiteral("ChatGPT is not available in this version.");
        return std::nullopt;
    case AIProviderID::ollama:
        return QStringLiteral("Ollama (Local) is not available yet. Requests for local models are never sent to "
                              "the cloud.");
    }
    return QStringLiteral("This provider is not available.");
}

std::shared_ptr<AIProvider> makeProvider(AIProviderID id) {
    if (const std::optional<QString> reason = unavailableReason(id))
        return std::make_shared<UnavailableAIChatProvider>(*reason);
    // QMap::value gives an empty function for an id without a builder; it tests false and control
    // goes on to the switch. A registered builder wins over the built-in choice.
    if (const Builder builder = registry().value(id))
        return builder();
    switch (id) {
    case AIProviderID::glintframe:
    case AIProviderID::openai:
    case AIProviderID::anthropic: {
        // The client without a device name, as every relay client is made.
        const APIClient cloud = CloudAuthManager::shared().makeClient(CloudAuthManager::sessionToken());
        return std::make_shared<ProxyProvider>(cloud);
    }
    case AIProviderID::openrouter:
        return std::make_shared<OpenRouterProvider>(*OpenRouterProvider::storedKey());
    // unavailableReason has already refused ollama, and chatgpt without a registry entry, so
    // chatgpt gets this far only when the builder registered for it is empty.
    case AIProviderID::chatgpt:
    case AIProviderID::ollama:
        break;
    }
    return std::make_shared<UnavailableAIChatProvider>(QStringLiteral("This provider is not available."));
}
std::optional<AIProviderID> parseProviderID(const QString& raw) {
    return AIProviders::fromRawValue(raw.trimmed().toLower());
}

std::shared_ptr<AIProvider> makeProvider(const QString& raw) {
    if (const std::optional<AIProviderID> id = parseProviderID(raw))
        return makeProvider(*id);
    // An id this version does not know never falls through to the cloud relay: the request would leave
    // this computer for a provider the user did not choose.
    return std::make_shared<UnavailableAIChatProvider>(
        QStringLiteral("Choose an AI provider in Settings → Providers."));
}
} // namespace AIProviderFactory
