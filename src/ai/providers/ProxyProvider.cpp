/*
 * Sends one prompt or a whole conversation to the relay and hands the answer back as a stream of
 * events. Both entry points go through start, which creates the outer stream and launches the
 * coroutine relay; relay prepares the images, lets the client fill an inner stream and moves its
 * events into the outer one. A cancellation token shared by start and relay carries the end of the
 * outer stream to the work behind it.
 */
#include "ai/providers/ProxyProvider.h"

#include "ai/providers/AIProviderImage.h"
#include "platform/BackgroundThread.h"
#include "platform/HttpClient.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

namespace {
// Prepares the images on the thread pool, then relays the answer through an inner stream that the
// client fills. Stopping the outer stream cancels the token, which stops the inner stream and with it
// the request.
QCoro::Task<> relay(APIClient client, QList<AIProviderMessage> messages, bool isChat, QString model,
                    std::optional<AIReasoningEffort> effort, AIAnswerStream::Writer writer, CancellationToken token) {
    try {
        // The lambda changes its own copy of the list, so the pool thread never touches the
        // coroutine's messages.
        QFuture<QList<AIProviderMessage>> prepared = QtConcurrent::run(&BackgroundThread::pool(), [messages]() mutable {
            for (AIProviderMessage& message : messages)
                if (message.imagePNG)
                    message.imagePNG = AIProviderImage::preparedForRelay(*message.imagePNG);
            return messages;
        });
        messages = co_await prepared;
        // A stop can arrive while the images are being prepared; leaving here means no request is
        // started for it.
        if (token.isCancelled())
            co_return;

        auto [inner, innerWriter] = AIAnswerStream::create();
        inner.cancelWhen(token);
        client.streamEvents(innerWriter, [client, messages, isChat, model, effort]() {
            if (isChat)
                return client.makeChatRequest(messages, model, effort);
            // Without isChat the list comes from streamResponse, which puts exactly one message in
            // it, so front() has an element.
            const AIProviderMessage& only = messages.front();
            return client.makeActionRequest(only.text, model, only.imagePNG, effort);
        });
        { [[maybe_unused]] auto handedOver = std::move(innerWriter); }
        for (;;) {
            std::optional<AIStreamEvent> event = co_await inner.next();
            if (!event)
                break;
            if (!writer.yield(std::move(*event)))
                co_return;
        }
        writer.finish();
    } catch (...) {
        writer.fail(std::current_exception());
    }
}

AIAnswerStream start(const APIClient& client, QList<AIProviderMessage> messages, bool isChat, QString model,
                     std::optional<AIReasoningEffort> effort) {
    auto [stream, writer] = AIAnswerStream::create();
    CancellationToken token;
    writer.setOnTermination([token] { token.cancel(); });
    // A QCoro task starts at once and runs on after its Task object is gone, so the handle may die
    // on return; relay takes its arguments by value for the same reason.
    [[maybe_unused]] QCoro::Task<> task =
        relay(client, std::move(messages), isChat, std::move(model), effort, writer, token);
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(stream);
}
} // namespace

AIAnswerStream ProxyProvider::streamResponse(std::optional<QByteArray> image, QString prompt, QString model,
                                             std::optional<AIReasoningEffort> effort) {
    return start(client_, {AIProviderMessage{AIProviderMessageRole::user, std::move(prompt), std::move(image)}}, false,
                 std::move(model), effort);
}

AIAnswerStream ProxyProvider::streamChat(QList<AIProviderMessage> messages, QString model,
                                         std::optional<AIReasoningEffort> effort) {
    return start(client_, std::move(messages), true, std::move(model), effort);
}
