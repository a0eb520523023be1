#pragma once

#include <QString>
#include <memory>

struct AIChatContext;
class AIProvider;

// The way every AI request of the program gets its provider, and the way into the chat window.
namespace AIChatManager {
// Opens the AI chat window, with or without a starting context.
void openChat(const AIChatContext* context = nullptr);

// The provider for a provider id (trimmed, any case). Never fails: a provider that cannot answer is an
// UnavailableAIChatProvider whose stream fails with the text that tells the user what to fix.
std::shared_ptr<AIProvider> makeProvider(const QString& providerID);
} // namespace AIChatManager
