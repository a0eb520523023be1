#pragma once

#include "ai/providers/AIProvider.h"
#include "ai/providers/AIProviderID.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

// A provider that cannot answer: its stream fails at once with the message.
class UnavailableAIChatProvider final : public AIProvider {
public:
    explicit UnavailableAIChatProvider(QString message) : message_(std::move(message)) {}
    AIAnswerStream streamResponse(std::optional<QByteArray>, QString, QString,
                                  std::optional<AIReasoningEffort>) override {
        return AIAnswerStream::failed(UserFacingError(message_));
    }
    const QString& message() const { return message_; }

private:
    QString message_;
};

// Builds the provider that answers for a provider id, after the same checks for every caller (AI
// actions, chat, intelligent capture):
// - a disabled provider is refused ("… is disabled in Settings → Providers.");
// - the cloud needs a cloud session ("Sign in to Glintframe Cloud in Settings → Providers."); OpenRouter
//   a stored key; ChatGPT a linked account ("Connect ChatGPT in Settings → Providers.");
// - OpenAI and Anthropic have no client of their own here: their models run through the cloud relay,
//   which the program says ("via Glintframe Cloud") and which needs a cloud session. No other provider
//   is ever answered through the relay behind the user's back;
// - Ollama runs on this computer and is never sent to the cloud: until its client exists it is not
//   available, with a message that says so;
// - ChatGPT's client registers itself (registerClient) from where it lives.
namespace AIProviderFactory {
using Builder = std::function<std::shared_ptr<AIProvider>()>;
void registerClient(AIProviderID id, Builder builder);

// Why the provider cannot answer now; none when it can.
std::optional<QString> unavailableReason(AIProviderID id);
// The provider to use; an UnavailableAIChatProvider carrying the reason when it cannot answer.
std::shared_ptr<AIProvider> makeProvider(AIProviderID id);
// A stored or typed provider id, read with white space trimmed and in lower case ("OpenRouter" is
// OpenRouter); an id no provider has gets an UnavailableAIChatProvider, never the relay.
std::optional<AIProviderID> parseProviderID(const QString& raw);
std::shared_ptr<AIProvider> makeProvider(const QString& raw);
// "via Glintframe Cloud" for providers whose requests go through the cloud relay, else empty.
QString routeLabel(AIProviderID id);
} // namespace AIProviderFactory
