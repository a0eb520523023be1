#pragma once

#include "ai/providers/AIProvider.h"
#include "cloud/APIClient.h"

// Answers through the program's own cloud relay: it turns a prompt or a conversation into the relay
// request of the cloud client and passes the relay's events on unchanged. Images are shrunk and
// re-encoded off the UI thread first. A new provider is made for every run; it keeps nothing.
class ProxyProvider final : public AIProvider {
public:
    explicit ProxyProvider(APIClient client) : client_(std::move(client)) {}

    AIAnswerStream streamResponse(std::optional<QByteArray> image, QString prompt, QString model,
                                  std::optional<AIReasoningEffort> effort) override;
    AIAnswerStream streamChat(QList<AIProviderMessage> messages, QString model,
                              std::optional<AIReasoningEffort> effort) override;

    const APIClient& client() const { return client_; }

private:
    APIClient client_;
};
