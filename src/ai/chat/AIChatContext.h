#pragma once

#include "ai/providers/AIProvider.h"
#include "core/AIReasoningEffort.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// What a conversation starts from; the chat window also keeps its live choice of provider, model and
// reasoning effort here. An empty model means that no model is chosen.
struct AIChatContext {
    QString actionName;
    QString actionIcon;
    QString model;
    QString originalPrompt;
    QString initialResponse;
    std::optional<QByteArray> imagePNG;
    bool includesContextImageInRequests = true;
    QString providerID;
    std::shared_ptr<AIProvider> provider;
    AIReasoningEffort reasoningEffort = AIReasoningEffort::low;
    std::optional<QString> captureSessionID;
};

// One image waiting in the composer tray, with the capture session it came from (none for files and
// pasted images).
struct AIChatPendingAttachment {
    QByteArray data;
    std::optional<QString> sessionID;
    bool operator==(const AIChatPendingAttachment&) const = default;
};
