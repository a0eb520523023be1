#include "ai/providers/ChatGPTService.h"

#include "platform/TraceLog.h"

// The agent runtime comes with the ChatGPT provider; nothing is started before then.

ChatGPTService& ChatGPTService::shared() {
    static ChatGPTService* service = new ChatGPTService;
    return *service;
}

QCoro::Task<> ChatGPTService::refreshAccount() {
    debugTrace(QStringLiteral("[Glintframe] chatgpt: account refresh requested"));
    co_return;
}

void ChatGPTService::shutdown() { debugTrace(QStringLiteral("[Glintframe] chatgpt: runtime shut down")); }
