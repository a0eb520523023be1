/*
 * Turns one prompt into one answer stream. streamResponse opens a stream with its writer, wraps
 * the writer in a sink and starts the service's turn, which pushes text, notices and the end
 * through that sink. A stop travels the other way: the writer's termination callback cancels the
 * token and queues cancelTurn under the same key.
 */
#include "ai/providers/chatgpt/ChatGPTProvider.h"

#include "ai/providers/chatgpt/ChatGPTProviderError.h"
#include "ai/providers/chatgpt/ChatGPTService.h"
#include "ai/providers/chatgpt/ChatGPTTurnSink.h"

#include <QMetaObject>
#include <QUuid>

namespace {

class AnswerStreamTurnSink : public ChatGPTTurnSink {
public:
    explicit AnswerStreamTurnSink(AIAnswerStream::Writer writer) : writer_(std::move(writer)) {}
    void yieldText(const QString& text) override { writer_.yield(AIStreamEvent::makeText(text)); }
    void yieldStatus(const QString& notice) override { writer_.yield(AIStreamEvent::makeStatus(notice)); }
    // A null error is a normal end; any other value ends the stream as failed with that exception.
    void finish(std::exception_ptr error) override {
        if (error)
            writer_.fail(std::move(error));
        else
            writer_.finish();
    }

private:
    AIAnswerStream::Writer writer_;
};

} // namespace

ChatGPTProvider::ChatGPTProvider() : service_(&ChatGPTService::shared()) {}

ChatGPTProvider::ChatGPTProvider(ChatGPTService& service) : service_(&service) {}

AIAnswerStream ChatGPTProvider::streamResponse(std::optional<QByteArray> image, QString prompt, QString model,
                                               std::optional<AIReasoningEffort> effort) {
    auto [stream, writer] = AIAnswerStream::create();
    if (!service_)
        return AIAnswerStream::failed(ChatGPTProviderError::launchFailed(QStringLiteral("The service has stopped.")));
    const QUuid key = QUuid::createUuid();
    CancellationToken token;
    // Runs on a normal end too, when both steps find nothing left to do.
    writer.setOnTermination([token, key, service = service_] {
        token.cancel();
        // Queued, so cancelTurn runs from the event loop and not inside the writer's termination
        // callback.
        if (service)
            QMetaObject::invokeMethod(
                service.data(),
                [service, key] {
                    if (service)
                        service->cancelTurn(key);
                },
                Qt::QueuedConnection);
    });
    std::optional<QString> rawEffort;
    if (effort)
        rawEffort = AIReasoningEfforts::rawValue(*effort);
    // The task object is dropped at once. A QCoro task starts eagerly and keeps running without
    // it, and the outcome reaches the caller through the sink.
    [[maybe_unused]] QCoro::Task<> task =
        service_->streamTurn(key, std::move(image), std::move(prompt), std::move(model), rawEffort,
                             std::make_shared<AnswerStreamTurnSink>(writer), token);
    return std::move(stream);
}
