#include "ai/chat/AIChatManager.h"

#include "platform/TraceLog.h"

// The chat window comes with the chat subsystem; opening it is traced until then.
namespace AIChatManager {
void openChat(const AIChatContext* context) {
    debugTrace(QStringLiteral("[Glintframe] chat: open requested withContext=%1").arg(context ? 1 : 0));
}
} // namespace AIChatManager
