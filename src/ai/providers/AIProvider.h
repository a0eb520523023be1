#pragma once

#include "core/AIProviderMessage.h"
#include "core/AIReasoningEffort.h"
#include "core/AIStreamEvent.h"
#include "core/AnswerStream.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

using AIAnswerStream = AnswerStream<AIStreamEvent>;

// What every AI feature holds a provider as. Both operations return at once; the provider's work
// starts at the call, and every failure arrives as the error that ends the stream. Stopping the stream
// (AIAnswerStream::cancel, cancelWhen, or dropping it) cancels the provider's request.
class AIProvider {
public:
    virtual ~AIProvider() = default;

    // One prompt with an optional image. An absent effort sends none; AIReasoningEffort::none is sent.
    virtual AIAnswerStream streamResponse(std::optional<QByteArray> image, QString prompt, QString model,
                                          std::optional<AIReasoningEffort> effort) = 0;

    // A conversation, oldest message first. By default the messages are rendered into one prompt
    // ("Role: text" blocks separated by a blank line) with the last image any of them carries.
    virtual AIAnswerStream streamChat(QList<AIProviderMessage> messages, QString model,
                                      std::optional<AIReasoningEffort> effort);

    // streamResponse without an effort (what an AI action sends).
    AIAnswerStream streamResponseWithoutEffort(std::optional<QByteArray> image, QString prompt, QString model) {
        return streamResponse(std::move(image), std::move(prompt), std::move(model), std::nullopt);
    }

    // The default rendering of streamChat, for providers and tests.
    static QString renderChatPrompt(const QList<AIProviderMessage>& messages);
    static std::optional<QByteArray> lastImage(const QList<AIProviderMessage>& messages);
};
