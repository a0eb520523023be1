/*
 * Decides which provider, model and effort a capture question uses, from three user-default keys
 * with the active chat provider as the fallback. load reads the keys, isUsable judges the result,
 * and current and makeChatContext both take the stored choice if it passes or else build one from
 * fallbackProviderText and resolveModel. save writes the keys back and announces the change. The
 * provider travels as text and is parsed again wherever an id is needed.
 */
#include "intelligent/IntelligentCaptureModelPreference.h"

#include "ai/chat/AIChatManager.h"
#include "ai/providers/AIProviderID.h"
#include "ai/providers/ChatModelResolver.h"
#include "ai/providers/models/ModelService.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace IntelligentCaptureModelPreferences {
namespace {
// A provider this version cannot send requests to (Ollama for now) is never available, however it is set.
bool isAvailable(AIProviderID id) {
    return AIProviders::isUsable(id);
}

// The active provider; one that cannot answer at all counts as unset, which means the own cloud.
QString fallbackProviderText() {
    // Text that is set but names no known provider is returned unchanged. Callers then get no id
    // from it and leave the model empty.
    const std::optional<QString> active = UserDefaults::standard().stringValue(AIProviders::activeProviderKey);
    const std::optional<AIProviderID> id = active ? AIProviders::fromRawValue(*active) : std::nullopt;
    if (!active || (id && !AIProviders::canAnswer(*id)))
        return AIProviders::rawValue(AIProviderID::glintframe);
    return *active;
}

// Offers the preferred model together with the provider's cached and favourite ones, so the answer
// can differ from what was preferred. An empty string means that none was found.
QString resolveModel(AIProviderID id, const std::optional<QString>& preferred, bool requiresVision) {
    const ModelService& models = ModelService::shared();
    return resolveChatModelID(preferred, models.cachedModels(id), models.favoriteModelIDs(id), requiresVision,
                              isAvailable(id))
        .value_or(QString());
}
} // namespace

std::optional<IntelligentCaptureModelPreference> load() {
    const UserDefaults& store = UserDefaults::standard();
    const std::optional<QString> provider = store.stringValue(providerKey);
    const std::optional<QString> model = store.stringValue(modelKey);
    // Provider and model count as a pair, so one without the other is dropped. A missing or
    // unknown effort does not void the pair; it becomes low.
    if (!provider || provider->isEmpty() || !model || model->isEmpty())
        return std::nullopt;
    const std::optional<QString> effortText = store.stringValue(reasoningEffortKey);
    const std::optional<AIReasoningEffort> effort =
        effortText ? AIReasoningEfforts::fromRawValue(*effortText) : std::nullopt;
    return IntelligentCaptureModelPreference{*provider, *model, effort.value_or(AIReasoningEffort::low)};
}

// True implies that the preference exists and its provider text parses, which lets callers
// dereference both afterwards. The model is not checked here.
bool isUsable(const std::optional<IntelligentCaptureModelPreference>& stored) {
    if (!stored)
        return false;
    const std::optional<AIProviderID> id = AIProviders::fromRawValue(stored->provider);
    return id && isAvailable(*id);
}

IntelligentCaptureModelPreference current() {
    const std::optional<IntelligentCaptureModelPreference> stored = load();
    if (isUsable(stored))
        return *stored;
    const QString provider = fallbackProviderText();
    QString model;
    // Vision is demanded here without knowing whether an image will be sent; makeChatContext
    // demands it only when there is one.
    if (const std::optional<AIProviderID> id = AIProviders::fromRawValue(provider))
        model = resolveModel(*id, ModelService::shared().selectedChatModelID(*id), true);
    return {provider, model, AIReasoningEffort::low};
}

void save(const std::optional<IntelligentCaptureModelPreference>& preference) {
    UserDefaults& store = UserDefaults::standard();
    // All keys are changed before the notification goes out, so an observer that calls load()
    // finds the complete new choice.
    if (preference) {
        store.setValue(providerKey, preference->provider);
        store.setValue(modelKey, preference->model);
        store.setValue(reasoningEffortKey, AIReasoningEfforts::rawValue(preference->reasoningEffort));
    } else {
        store.remove(providerKey);
        store.remove(modelKey);
        store.remove(reasoningEffortKey);
    }
    NotificationCenter::defaultCenter().post(didChangeNotification);
}

AIChatContext makeChatContext(const std::optional<QByteArray>& imagePNG,
                              const std::optional<QString>& captureSessionID) {
    const bool requiresVision = imagePNG.has_value();
    AIChatContext context;
    const std::optional<IntelligentCaptureModelPreference> stored = load();
    if (isUsable(stored)) {
        context.providerID = stored->provider;
        context.provider = AIChatManager::makeProvider(stored->provider);
        // The stored model is just the preference passed to the resolver. If another one comes
        // back, this context uses it and the stored keys stay as they are.
        context.model = resolveModel(*AIProviders::fromRawValue(stored->provider), stored->model, requiresVision);
        context.reasoningEffort = stored->reasoningEffort;
    } else {
        context.providerID = fallbackProviderText();
        context.provider = AIChatManager::makeProvider(context.providerID);
        if (const std::optional<AIProviderID> id = AIProviders::fromRawValue(context.providerID)) {
            context.model = resolveModel(*id, ModelService::shared().selectedChatModelID(*id), requiresVision);
            // Unlike the stored branch, the fallback writes the resolved model back as the
            // provider's chat selection. An empty result is skipped so that it does not wipe the
            // earlier selection.
            if (!context.model.isEmpty())
                ModelService::shared().setSelectedChatModelID(context.model, *id);
        }
        context.reasoningEffort = AIReasoningEffort::low;
    }
    context.actionName = imagePNG ? QStringLiteral("Screenshot") : AIChatContext::newChatName();
    context.actionIcon = imagePNG ? QStringLiteral("bubble.left.and.bubble.right") : AIChatContext::newChatIcon();
    context.imagePNG = imagePNG;
    // Set without an image too, so the flag alone does not tell whether there is a picture;
    // imagePNG does.
    context.includesContextImageInRequests = true;
    context.captureSessionID = captureSessionID;
    return context;
}
} // namespace IntelligentCaptureModelPreferences
