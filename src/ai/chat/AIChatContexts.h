#pragma once

#include "ai/providers/AIChatContext.h"
#include "history/AIChatMessage.h"
#include "history/AIChatSession.h"

#include <QList>
#include <optional>

// What the chat window opens with: the context, a stored chat (none here) and the messages. Absent
// messages ask the window to build the opening transcript from the context (makeInitialChatTranscript).
struct AIChatOpening {
    AIChatContext context;
    std::optional<AIChatSession> session;
    std::optional<QList<AIChatMessage>> messages;
};

// A given context unchanged (messages absent); otherwise a new chat on the active provider with its
// resolved model, which is stored back as that provider's chat model (messages empty).
AIChatOpening makeDefaultChatContext(const std::optional<AIChatContext>& given);

// The context of a stored chat: the session's origin, model and provider, the first answer and the
// first image of its messages, and the capture it is linked to.
AIChatContext makeChatContextFromSession(const AIChatSession& session, const QList<AIChatMessage>& messages,
                                         const std::optional<QString>& linkedCaptureSessionID);
