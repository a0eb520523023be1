#include "ai/chat/AIChatManager.h"

#include "ai/providers/AIProviderFactory.h"
#include "platform/TraceLog.h"

namespace AIChatManager {
// The chat window comes with the chat subsystem; opening it is traced until then.
void openChat(const AIChatContext* context) {
    debugTrace(QStringLiteral("[Glintframe] chat: open requested withContext=%1").arg(context ? 1 : 0));
}

std::shared_ptr<AIProvider> makeProvider(const QString& providerID) {
    return AIProviderFactory::makeProvider(providerID);
}
} // namespace AIChatManager
