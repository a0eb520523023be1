#pragma once

#include "ai/providers/AIChatContext.h"
#include "core/AIProviderMessage.h"
#include "history/AIChatMessage.h"

#include <QList>
#include <QString>

// The texts that leave the chat: the provider messages of one turn, the transcript a continued AI
// answer opens with, and the title and preview a stored chat is listed under. Pure functions.
namespace ChatPromptBuilder {
QString plainSystemText();
QString screenshotSystemText();

// The system message, then every message with text or an image, the first user message carrying the
// original request when it differs from it; only the last sendable image goes with the request.
QList<AIProviderMessage> makeFollowUpProviderMessages(const AIChatContext& context,
                                                      const QList<AIChatMessage>& messages);
// "Run <action> on this screenshot" (or the original prompt) and the first answer; empty without answer.
QList<AIChatMessage> makeInitialChatTranscript(const AIChatContext& context);
// Collapsed white space, at most 46 characters.
QString makeChatTitle(const QString& text);
// The last message with text, collapsed, at most 72 characters; empty when none has text.
QString makeChatPreview(const QList<AIChatMessage>& messages);
} // namespace ChatPromptBuilder
