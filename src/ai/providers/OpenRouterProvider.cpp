/*
 * Talks to OpenRouter: streams chat answers, checks and stores the API key, and reads what the
 * service says about a key. streamResponse wraps its input as one user message for streamChat,
 * which starts run and hands back the stream at once. In run the body is built on a background
 * pool, then each response line goes through the parser into the batch, and from there to the
 * stream's writer. One CancellationToken joins both ends: the consumer ending the stream and the
 * answer ending itself both cancel the request through it.
 */
#include "ai/providers/OpenRouterProvider.h"

#include "ai/providers/AIProviderImage.h"
#include "ai/providers/OpenRouterChunkParser.h"
#include "cloud/StreamedAnswerBatch.h"
#include "core/KeychainStore.h"
#include "platform/BackgroundThread.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/JsonInteger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

namespace {
constexpr int requestTimeoutMs = 60'000;

// Plain joining keeps the path of the base address: a base ending in "/v1" gives
// "/v1/chat/completions", where QUrl::resolved would drop the "/v1". The base must not end in a
// slash.
QUrl joined(const QString& path) {
    const QUrl base = Endpoints::url(Endpoints::Name::OpenRouter);
    return QUrl(base.toString() + path);
}

// Expects a key that has been through normalizedKey, since it goes into the header as it stands.
QList<HttpHeader> headersFor(const QString& key) {
    return {{"Authorization", "Bearer " + key.toUtf8()},
            {"Content-Type", "application/json"},
            {"HTTP-Referer", Endpoints::url(Endpoints::Name::WebSite).toString().toUtf8()},
            {"X-Title", "Glintframe Linux"}};
}

// The "error" → "message" text of an OpenRouter error body, if it has one.
std::optional<QString> bodyErrorMessage(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue error = doc.object().value(QLatin1String("error"));
    if (!error.isObject())
        return std::nullopt;
    const QJsonValue message = error.toObject().value(QLatin1String("message"));
    if (!message.isString())
        return std::nullopt;
    return message.toString();
}

// Valid JSON has raw line breaks only between its tokens, never inside a string, so removing them
// leaves the message unchanged.
QByteArray withoutLineBreaks(QByteArray body) {
    body.replace("\r", "");
    body.replace("\n", "");
    return body;
}

struct BuiltBody {
    QByteArray body;
    QString error; // an image that could not be converted
};

// Runs off the UI thread: image conversion and Base64 of large pictures take their time.
QByteArray buildBody(const QList<AIProviderMessage>& messages, const QString& model,
                     std::optional<AIReasoningEffort> effort) {
    QJsonArray list;
    for (const AIProviderMessage& message : messages) {
        const QString role = AIProviderMessageRoles::rawValue(message.role);
        // Without an image the content is a plain string; with one it is an array of a text part
        // and an image part.
        if (!message.imagePNG) {
            list.append(QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), message.text}});
            continue;
        }
        // The type in the data URL must be the one returned here, not PNG as the field's name
        // suggests: a JPEG passes through as JPEG, a TIFF becomes PNG. Throws for bytes that
        // cannot be converted, which buildBodySafely turns into a value.
        const AIProviderImage::Prepared image = AIProviderImage::sendable(*message.imagePNG);
        const QString dataURL = QStringLiteral("data:") + image.mimeType + QStringLiteral(";base64,") +
                                QString::fromLatin1(image.bytes.toBase64());
        const QJsonArray parts{
            QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), message.text}},
            QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                        {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), dataURL}}}}};
        list.append(QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), parts}});
    }
    QJsonObject body{
        {QStringLiteral("model"), model}, {QStringLiteral("stream"), true}, {QStringLiteral("messages"), list}};
    // Without an effort the member is left out altogether, so the service applies its own default.
    if (effort)
        body.insert(QStringLiteral("reasoning"),
                    QJsonObject{{QStringLiteral("effort"), AIReasoningEfforts::rawValue(*effort)}});
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Errors stay values here: only QException subclasses cross a future's thread boundary intact.
BuiltBody buildBodySafely(const QList<AIProviderMessage>& messages, const QString& model,
                          std::optional<AIReasoningEffort> effort) {
    try {
        return {buildBody(messages, model, effort), {}};
    } catch (const UserFacingError& error) {
        return {{}, error.message()};
    }
}

// A coroutine that outlives the call that starts it, so it takes its arguments by value. The
// HttpClient is only pointed to and has to live until the request has ended.
QCoro::Task<> run(QString apiKey, HttpClient* http, QList<AIProviderMessage> messages, QString model,
                  std::optional<AIReasoningEffort> effort, AIAnswerStream::Writer writer, CancellationToken token) {
    StreamedAnswerBatch batch([&writer](AIStreamEvent event) { writer.yield(std::move(event)); });
    // Events pass from parser to batch to writer. The lambdas hold references to these locals,
    // which stay in the coroutine's frame while it is suspended.
    OpenRouterChunkParser parser([&batch](AIStreamEvent event) { batch.add(std::move(event)); });
    OpenRouterChunkParser::Outcome outcome = OpenRouterChunkParser::Outcome::more;
    const auto tooLarge = [] {
        return UserFacingError(
            QStringLiteral("The answer from %1 was too large.").arg(OpenRouterProvider::chatCompletionsURL().host()));
    };
    try {
        HttpRequest request;
        request.method = "POST";
        // Keeps the key and the messages from being sent on to another address by a redirect.
        request.followRedirects = false;
        request.url = OpenRouterProvider::chatCompletionsURL();
        request.timeoutMs = requestTimeoutMs;
        // Stands inside the try so that an unusable key reaches the consumer through writer.fail,
        // like a network error, instead of being lost with the task.
        request.headers = headersFor(OpenRouterProvider::normalizedKey(apiKey));
        QFuture<BuiltBody> future =
            QtConcurrent::run(&BackgroundThread::pool(), buildBodySafely, messages, model, effort);
        BuiltBody built = co_await future;
        // The stream may have been ended while the images were converted; then no request is made.
        if (token.isCancelled())
            co_return;
        if (!built.error.isEmpty()) {
            writer.fail(UserFacingError(built.error));
            co_return;
        }
        request.body = std::move(built.body);
        std::function<void(const QByteArray&)> onLine = [&parser, &batch, &outcome, &token](const QByteArray& line) {
            // More lines can still arrive between the cancel and the end of the request; they must
            // not change the outcome or add text.
            if (outcome != OpenRouterChunkParser::Outcome::more || batch.overflowed())
                return;
            outcome = parser.handleLine(line);
            // "[DONE]", an error or an answer over its bound: the rest of the body is not read.
            if (outcome != OpenRouterChunkParser::Outcome::more || batch.overflowed())
                token.cancel();
        };
        std::function<void()> afterLines = [&batch] { batch.flush(); };
        const HttpResponse response =
            co_await http->streamLines(std::move(request), std::move(onLine), token, std::move(afterLines));
        // Tested before the status, so an answer over the bound is reported as too large however
        // the request ended.
        if (batch.overflowed()) {
            writer.fail(tooLarge());
            co_return;
        }
        if (!response.isSuccess()) {
            // The service's own message comes first; a 502 with a body that is not JSON gives
            // "OpenRouter error (HTTP 502)".
            const QString message = bodyErrorMessage(withoutLineBreaks(response.body))
                                        .value_or(QStringLiteral("OpenRouter error (HTTP %1)").arg(response.status));
            writer.fail(OpenRouterError(response.status, message));
            co_return;
        }
    } catch (...) {
        // The abort that "[DONE]", an error event or the answer's bound caused is no failure of its own.
        if (batch.overflowed()) {
            writer.fail(tooLarge());
            co_return;
        }
        // With no end seen yet the exception is a real one, such as a lost connection or a
        // rejected key. Otherwise control goes on to the common ending below.
        if (outcome == OpenRouterChunkParser::Outcome::more) {
            writer.fail(std::current_exception());
            co_return;
        }
    }
    // Hands over what is still in the batch before the stream is closed, so text received ahead of
    // an error event is kept.
    batch.flush();
    // The error came inside the stream and not as an HTTP status, hence the 200.
    if (outcome == OpenRouterChunkParser::Outcome::failed)
        writer.fail(OpenRouterError(200, parser.error()));
    else
        writer.finish();
}
} // namespace

// A null client means the shared one. The pointer is not owned.
OpenRouterProvider::OpenRouterProvider(QString apiKey, HttpClient* http)
    : apiKey_(std::move(apiKey)), http_(http ? http : &HttpClient::shared()) {}

QUrl OpenRouterProvider::chatCompletionsURL() {
    return joined(QStringLiteral("/chat/completions"));
}

QUrl OpenRouterProvider::keyURL() {
    return joined(QStringLiteral("/auth/key"));
}

AIAnswerStream OpenRouterProvider::streamResponse(std::optional<QByteArray> image, QString prompt, QString model,
                                                  std::optional<AIReasoningEffort> effort) {
    return streamChat({AIProviderMessage{AIProviderMessageRole::user, std::move(prompt), std::move(image)}},
                      std::move(model), effort);
}

AIAnswerStream OpenRouterProvider::streamChat(QList<AIProviderMessage> messages, QString model,
                                              std::optional<AIReasoningEffort> effort) {
    auto [stream, writer] = AIAnswerStream::create();
    CancellationToken token;
    // Set before run starts, so a consumer that ends the stream early stops the request as well.
    writer.setOnTermination([token] { token.cancel(); });
    // A QCoro task starts running at once and goes on after its Task object is destroyed, so
    // nothing has to keep it. The key and the client pointer are copied in, which lets the
    // provider itself go away while the answer streams.
    [[maybe_unused]] QCoro::Task<> task =
        run(apiKey_, http_, std::move(messages), std::move(model), effort, writer, token);
    return std::move(stream);
}

// Gives the key in the form that may be sent, or throws. The 400 is set here without any request
// having been made.
QString OpenRouterProvider::normalizedKey(const QString& key) {
    NormalizedAPIKey normalized = normalizeAPIKey(key);
    if (normalized.problem)
        throw OpenRouterError(400, *normalized.problem);
    return std::move(normalized.key);
}

void OpenRouterProvider::saveKey(const QString& key) {
    // Normalising comes first, so a key with a problem throws and the stored one stays as it was.
    keychainSave(normalizedKey(key), QString::fromLatin1(KeychainAccount::openRouterKey));
}

std::optional<QString> OpenRouterProvider::storedKey() {
    return storedAPIKey(QString::fromLatin1(KeychainAccount::openRouterKey));
}

// Errors are thrown to whoever awaits the task, a rejected key included. For a failed response the
// body's message is preferred, then the fixed text for 401, then the bare status.
QCoro::Task<OpenRouterKeyInfo> OpenRouterProvider::fetchKeyInfo(QString apiKey, HttpClient* http) {
    const QString key = normalizedKey(apiKey);
    HttpRequest request;
    request.url = keyURL();
    request.followRedirects = false;
    request.timeoutMs = requestTimeoutMs;
    request.headers = headersFor(key);
    HttpClient* client = http ? http : &HttpClient::shared();
    const HttpResponse response = co_await client->send(std::move(request));
    if (!response.isSuccess()) {
        if (const auto message = bodyErrorMessage(response.body))
            throw OpenRouterError(response.status, *message);
        if (response.status == 401)
            throw OpenRouterError(401, QStringLiteral("Invalid API Key. Please check your credentials."));
        throw OpenRouterError(response.status, QStringLiteral("OpenRouter returned HTTP %1").arg(response.status));
    }
    OpenRouterKeyInfo info;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    // A body that is not the expected JSON gives an empty object here. Each field is then set only
    // when its member has the right type, so a null limit leaves info.limit at its default.
    const QJsonObject data = doc.object().value(QLatin1String("data")).toObject();
    if (const QJsonValue v = data.value(QLatin1String("label")); v.isString())
        info.label = v.toString();
    if (const QJsonValue v = data.value(QLatin1String("usage")); v.isDouble())
        info.usage = v.toDouble();
    if (const QJsonValue v = data.value(QLatin1String("limit")); v.isDouble())
        info.limit = v.toDouble();
    if (const QJsonValue v = data.value(QLatin1String("is_free_tier")); v.isBool())
        info.isFreeTier = v.toBool();
    const QJsonObject rate = data.value(QLatin1String("rate_limit")).toObject();
    if (const auto requests = jsonInteger(rate.value(QLatin1String("requests"))))
        info.rateLimitRequests = *requests;
    if (const QJsonValue v = rate.value(QLatin1String("interval")); v.isString())
        info.rateLimitInterval = v.toString();
    co_return info;
}
