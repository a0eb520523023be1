#pragma once

#include "ai/providers/AIProvider.h"

#include <QList>
#include <optional>
#include <vector>

// A chat provider the test drives by hand: every request opens a stream whose write end the test
// holds (writer()), and the provider remembers what it was asked.
class ScriptedChatProvider final : public AIProvider {
public:
    struct Request {
        QList<AIProviderMessage> messages;
        QString model;
        std::optional<AIReasoningEffort> effort;
    };

    AIAnswerStream streamResponse(std::optional<QByteArray> image, QString prompt, QString model,
                                  std::optional<AIReasoningEffort> effort) override {
        AIProviderMessage message{AIProviderMessageRole::user, prompt, image};
        return streamChat({message}, model, effort);
    }

    AIAnswerStream streamChat(QList<AIProviderMessage> messages, QString model,
                              std::optional<AIReasoningEffort> effort) override {
        requests.append({messages, model, effort});
        auto [stream, writer] = AIAnswerStream::create();
        writers.push_back(writer);
        return std::move(stream);
    }

    AIAnswerStream::Writer& writer() { return writers.back(); }

    QList<Request> requests;
    std::vector<AIAnswerStream::Writer> writers;
};
