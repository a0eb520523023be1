/*
 * Turns what is known before a chat opens into the AIChatContext it runs on. A new chat settles
 * the provider first and then the model, because the selected, cached and favorite models are all
 * looked up per provider. A stored chat takes both from its session and recovers its first answer
 * and first image by scanning the messages. Both paths create the provider object through
 * AIChatManager::makeProvider() from the ID text.
 */
#include "ai/chat/AIChatContexts.h"

#include "ai/chat/AIChatManager.h"
#include "ai/providers/AIProviderFactory.h"
#include "ai/providers/AIProviderID.h"
#include "ai/providers/ChatModelResolver.h"
#include "ai/providers/models/ModelService.h"
#include "platform/UserDefaults.h"

AIChatOpening makeDefaultChatContext(const std::optional<AIChatContext>& given) {
    // Absent messages here and the empty list at the end differ: the first has the opening
    // transcript built from the context, the second opens a blank chat.
    if (given)
        return {*given, std::nullopt, std::nullopt};
    QString providerID = UserDefaults::standard()
                             .stringValue(QString::fromLatin1(AIProviders::activeProviderKey))
                             .value_or(AIProviders::rawValue(AIProviderID::glintframe));
    // An active provider this version cannot send requests to (stored by an older one) counts as unset.
    if (const std::optional<AIProviderID> active = AIProviders::fromRawValue(providerID);
        active && !AIProviders::canAnswer(*active))
        providerID = AIProviders::rawValue(AIProviderID::glintframe);
    AIChatContext context;
    context.actionName = AIChatContext::newChatName();
    context.actionIcon = AIChatContext::newChatIcon();
    context.providerID = providerID;
    context.provider = AIChatManager::makeProvider(providerID);
    // An ID that does not parse leaves the model empty, and AIChatConversation::send() then asks
    // for a model instead of sending.
    if (const std::optional<AIProviderID> id = AIProviderFactory::parseProviderID(providerID)) {
        ModelService& models = ModelService::shared();
        const bool available = AIProviders::isConfigured(*id) && AIProviders::isEnabled(*id);
        context.model = resolveChatModelID(models.selectedChatModelID(*id), models.cachedModels(*id),
                                           models.favoriteModelIDs(*id), false, available)
                            .value_or(QString());
        // An unresolved model is not stored, so an earlier selection is not overwritten with an
        // empty one.
        if (!context.model.isEmpty())
            models.setSelectedChatModelID(context.model, *id);
    }
    return {context, std::nullopt, QList<AIChatMessage>()};
}

AIChatContext makeChatContextFromSession(const AIChatSession& session, const QList<AIChatMessage>& messages,
                                         const std::optional<QString>& linkedCaptureSessionID) {
    AIChatContext context;
    context.actionName = session.actionName;
    context.actionIcon = session.actionIcon;
    context.model = session.model;
    context.originalPrompt = session.originalPrompt;
    context.providerID = session.providerID;
    context.provider = AIChatManager::makeProvider(session.providerID);
    // The scan runs from the front and stops at the first match, so later answers do not replace
    // the initial response.
    for (const AIChatMessage& message : messages)
        if (message.role == AIChatRole::assistant) {
            context.initialResponse = message.text;
            break;
        }
    for (const AIChatMessage& message : messages)
        if (message.imagePNG) {
            context.imagePNG = message.imagePNG;
            break;
        }
    context.captureSessionID = linkedCaptureSessionID;
    return context;
}
