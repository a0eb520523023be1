#pragma once

#include "ai/providers/AIProvider.h"
#include "core/AIReasoningEffort.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// What a conversation starts from, and the chat window's live choice of provider, model and effort. A
// plain value: copies share the provider object but nothing refers back to a window. It lives beside
// the providers because the AI actions build one for "continue in chat" as well as the chat itself.
struct AIChatContext {
    QString actionName; // the AI action that produced the first answer, or "New Chat"
    QString actionIcon; // symbol name of that origin
    QString model;      // empty: no model chosen
    QString originalPrompt;
    QString initialResponse;
    std::optional<QByteArray> imagePNG;
    bool includesContextImageInRequests = true;
    QString providerID; // normally a raw AIProviderID; any other text is kept as it is
    std::shared_ptr<AIProvider> provider;
    AIReasoningEffort reasoningEffort = AIReasoningEffort::low;
    std::optional<QString> captureSessionID;

    static QString newChatName() { return QStringLiteral("New Chat"); }
    static QString newChatIcon() { return QStringLiteral("sparkles"); }
};
