/*
 * Builds the relay's JSON requests and turns its streamed answer into events for a writer. Both
 * public builders end in makeRelayRequest, which sets the address, headers, time limit and body.
 * streamEvents starts runRelay as a task of its own: each received line goes to the reader, the
 * reader's events go to the batch, and the batch hands them to the writer. One cancellation token
 * joins the two ends, so a terminated writer stops the transfer, and so does an error event or an
 * answer over its bound.
 */
#include "cloud/APIClient.h"

#include "cloud/CloudRelayEventReader.h"
#include "cloud/StreamedAnswerBatch.h"
#include "core/Analytics.h"
#include "platform/HttpClient.h"
#include "platform/LineSplitter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int relayTimeoutMs = 60'000;

// The image key is present only when an image is given, so a plain text message carries just the
// role and the content.
QJsonObject messageObject(const QString& role, const QString& text, const std::optional<QByteArray>& image) {
    QJsonObject message{{QStringLiteral("role"), role}, {QStringLiteral("content"), text}};
    if (image)
        message.insert(QStringLiteral("image_base64"), QString::fromLatin1(image->toBase64()));
    return message;
}

// A failed answer's body with its line breaks dropped, as the relay's error reader expects it.
QByteArray joinedLines(const QByteArray& body) {
    QByteArray joined;
    // Dropping line breaks can only shorten the text, so the body's size is enough room for the
    // whole result.
    joined.reserve(body.size());
    LineSplitter splitter;
    auto append = [&joined](QByteArrayView line) { joined.append(line); };
    splitter.feed(body, append);
    splitter.finish(append);
    return joined;
}

// The relay's own task: it owns copies of everything it uses, so the caller may go away.
QCoro::Task<> runRelay(APIClient client, HttpClient* http, AnswerStream<AIStreamEvent>::Writer writer,
                       std::function<HttpRequest()> buildRequest, CancellationToken token) {
    // The request is built inside the task, so an exception from the builder reaches the reader of
    // the answer through the writer and not the caller of streamEvents.
    HttpRequest request;
    try {
        request = buildRequest();
    } catch (...) {
        writer.fail(std::current_exception());
        co_return;
    }
    // The request, with the headers and body it carries, goes only to the address it was built
    // for.
    request.followRedirects = false;
    // The line splitting gets the same bound as the reader, so one line cannot grow past what the
    // reader would take as an event.
    request.maxLineBytes = CloudRelayEventReader::maxEventBytes;
    Analytics::addTrackingHeaders(request, client.baseURL());
    // Read now because the request is moved into streamLines below, while the too-large message
    // needs the host after that.
    const QString host = request.url.host();
    StreamedAnswerBatch batch([&writer](AIStreamEvent event) { writer.yield(std::move(event)); });
    CloudRelayEventReader reader([&batch](AIStreamEvent event) { batch.add(std::move(event)); });
    // An event or an answer over its bound ends the answer with this, not as a shorter answer.
    auto tooLarge = [&reader, &batch, &host] {
        return reader.tooLarge() || batch.overflowed()
                   ? std::optional<UserFacingError>(
                         UserFacingError(QStringLiteral("The answer from %1 was too large.").arg(host)))
                   : std::nullopt;
    };
    try {
        // Cancelling the token may end the wait by a return or by an exception, so the same end
        // conditions are tested after the wait and in the catch block.
        std::function<void(const QByteArray&)> onLine = [&reader, &batch, &token](const QByteArray& line) {
            reader.handleLine(line);
            // An "error" event ends the answer: nothing after it is read; nor after the answer's bound.
            if (reader.error() || reader.tooLarge() || batch.overflowed())
                token.cancel();
        };
        std::function<void()> afterLines = [&batch] { batch.flush(); };
        const HttpResponse response =
            co_await http->streamLines(std::move(request), std::move(onLine), token, std::move(afterLines));
        // The bound is tested before the error event and the status, because an answer cut short
        // by it would otherwise be reported as something else.
        if (const auto error = tooLarge()) {
            writer.fail(*error);
            co_return;
        }
        if (reader.error()) {
            // Events read before the error are handed over first, since nothing can follow the
            // failure.
            batch.flush();
            writer.fail(APIClientStreamError(*reader.error()));
            co_return;
        }
        // Here the body is not an event stream but an error text: its message is used if one can
        // be read, otherwise a general one.
        if (!response.isSuccess()) {
            const auto message = CloudRelayEventReader::streamErrorMessage(joinedLines(response.body));
            writer.fail(APIClientStreamError(message.value_or(QStringLiteral("Request failed"))));
            co_return;
        }
        // Finishing the reader and flushing the batch can still bring up an error or pass a bound,
        // so both are tested again before the answer counts as complete.
        reader.finish();
        batch.flush();
        if (const auto error = tooLarge())
            writer.fail(*error);
        else if (reader.error())
            writer.fail(APIClientStreamError(*reader.error()));
        else
            writer.finish();
    } catch (...) {
        // After a stop the writer has already ended and drops this; an "error" event or a bound wins over
        // the abort it caused.
        batch.flush();
        if (const auto error = tooLarge())
            writer.fail(*error);
        else if (reader.error())
            writer.fail(APIClientStreamError(*reader.error()));
        else
            writer.fail(std::current_exception());
    }
}
} // namespace

HttpRequest APIClient::makeActionRequest(const QString& prompt, const QString& model,
                                         const std::optional<QByteArray>& image,
                                         std::optional<AIReasoningEffort> effort) const {
    return makeRelayRequest(QStringLiteral("action"), QJsonArray{messageObject(QStringLiteral("user"), prompt, image)},
                            model, effort);
}

HttpRequest APIClient::makeChatRequest(const QList<AIProviderMessage>& messages, const QString& model,
                                       std::optional<AIReasoningEffort> effort) const {
    // The messages keep the order of the list, as the conversation depends on it.
    QJsonArray list;
    for (const AIProviderMessage& message : messages)
        list.append(messageObject(AIProviderMessageRoles::rawValue(message.role), message.text, message.imagePNG));
    return makeRelayRequest(QStringLiteral("chat"), list, model, effort);
}

HttpRequest APIClient::makeRelayRequest(const QString& kind, const QJsonArray& messages, const QString& model,
                                        std::optional<AIReasoningEffort> effort) const {
    QJsonObject body{
        {QStringLiteral("kind"), kind}, {QStringLiteral("model"), model}, {QStringLiteral("messages"), messages}};
    // Without an effort the key is left out of the body, not sent as null.
    if (effort)
        body.insert(QStringLiteral("reasoning_effort"), AIReasoningEfforts::rawValue(*effort));
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint(QStringLiteral("v1/ai/responses"));
    request.timeoutMs = relayTimeoutMs;
    applyHeaders(request, QStringLiteral("anon"));
    request.headers.append(HttpHeader("Content-Type", "application/json"));
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

// Dropping the QCoro task at the end does not stop it: the coroutine runs on by itself. It holds a
// copy of this client, but the HTTP client is a plain pointer and must outlive the transfer. The
// termination handler is set before the start because the coroutine runs at once up to its first
// wait.
void APIClient::streamEvents(AnswerStream<AIStreamEvent>::Writer writer,
                             std::function<HttpRequest()> buildRequest) const {
    CancellationToken token;
    writer.setOnTermination([token] { token.cancel(); });
    [[maybe_unused]] QCoro::Task<> task = runRelay(*this, http_, writer, std::move(buildRequest), token);
}
