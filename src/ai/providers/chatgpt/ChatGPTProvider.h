#pragma once

#include "ai/providers/AIProvider.h"

#include <QPointer>

class ChatGPTService;

// The provider "chatgpt": every answer is one turn of the local agent runtime, run by ChatGPTService in
// a fresh thread. Holds nothing of its own; a chat reaches the model as one rendered prompt with at
// most one image (the interface's default streamChat). Streams carry text, and the runtime's notices
// while a turn waits as its status.
class ChatGPTProvider : public AIProvider {
public:
    ChatGPTProvider();
    // Tests run turns on a service of their own.
    explicit ChatGPTProvider(ChatGPTService& service);

    AIAnswerStream streamResponse(std::optional<QByteArray> image, QString prompt, QString model,
                                  std::optional<AIReasoningEffort> effort) override;

private:
    QPointer<ChatGPTService> service_;
};
