/*
 * Checks provider settings by requesting each provider's model list and judging the answer by its
 * status. The keyed probes differ in their headers and share probeKeyed, while the Ollama one
 * first validates the typed address. A task that finishes normally means success; failure arrives
 * as a UserFacingError when the task is awaited.
 */
#include "settings/ProviderConnectionProbes.h"

#include "ai/providers/models/ModelService.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/UserFacingError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace ProviderConnectionProbes {
namespace {
// Shared by all probes and read when a request is built, so an override does not affect one
// already sent. Setting nullopt brings the defaults back.
std::optional<Timeouts>& timeoutsOverride() {
    static std::optional<Timeouts> override;
    return override;
}

QUrl modelListURL(Endpoints::Name name) {
    QString base = Endpoints::url(name).toString();
    // A base ending in “/v1/” or “/v1//” gives “/v1/models” either way.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/models"));
}

QString statusText(int status) {
    return QStringLiteral("HTTP %1").arg(status);
}

// The provider's own words from {"error": {"message": "..."}}, else "HTTP n".
QString errorMessage(const HttpResponse& response) {
    // A body that is not JSON gives an empty object here, so the lookups find nothing and the
    // status text is used.
    const QJsonDocument json = QJsonDocument::fromJson(response.body);
    const QJsonValue error = json.object().value(QStringLiteral("error"));
    const QJsonValue message = error.toObject().value(QStringLiteral("message"));
    if (json.isObject() && error.isObject() && message.isString() && !message.toString().isEmpty())
        return message.toString().left(300);
    return statusText(response.status);
}

// Takes its URL and headers by value because the coroutine outlives the call that starts it. A
// client passed in must stay alive until the task ends; null means the shared one.
QCoro::Task<> probeKeyed(QUrl url, QList<HttpHeader> headers, HttpClient* http) {
    HttpRequest request;
    request.url = url;
    request.headers = std::move(headers);
    request.timeoutMs = timeouts().keyedMs;
    request.deadlineMs = timeouts().keyedMs;
    request.followRedirects = false;
    HttpClient& client = http ? *http : HttpClient::shared();
    const HttpResponse response = co_await client.send(std::move(request));
    // Tested before the general failure, so a rejected key gets this fixed text instead of the
    // provider's message.
    if (response.status == 401)
        throw UserFacingError(QStringLiteral("Invalid API key"));
    if (!response.isSuccess())
        throw UserFacingError(errorMessage(response));
}
} // namespace

Timeouts timeouts() {
    return timeoutsOverride().value_or(Timeouts{});
}

void setTimeoutsForTesting(std::optional<Timeouts> timeouts) {
    timeoutsOverride() = timeouts;
}

// Line breaks go from the middle too, so a key pasted across two lines is joined without a gap.
QString cleanedInput(const QString& text) {
    QString cleaned = text;
    cleaned.remove(QLatin1Char('\r'));
    cleaned.remove(QLatin1Char('\n'));
    return cleaned.trimmed();
}

// Empty input stands for the default address. The text comes back even with an error, so check
// error before using value.
OllamaAddress ollamaServerAddress(const QString& typed) {
    const QString text = cleanedInput(typed);
    if (text.isEmpty())
        return {QString::fromLatin1(ModelService::defaultOllamaBaseURL), std::nullopt};
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {text, QStringLiteral("The server address must begin with http:// or https://, for example %1.")
                          .arg(QString::fromLatin1(ModelService::defaultOllamaBaseURL))};
    if (!url.isValid() || url.host().isEmpty())
        return {text, QStringLiteral("“%1” is not a valid server address.").arg(text)};
    return {text, std::nullopt};
}

QCoro::Task<> testOpenAI(QString apiKey, HttpClient* http) {
    QList<HttpHeader> headers{HttpHeader("Authorization", "Bearer " + apiKey.toUtf8())};
    co_await probeKeyed(modelListURL(Endpoints::Name::OpenAI), std::move(headers), http);
}

QCoro::Task<> testAnthropic(QString apiKey, HttpClient* http) {
    QList<HttpHeader> headers{HttpHeader("x-api-key", apiKey.toUtf8()), HttpHeader("anthropic-version", "2023-06-01")};
    co_await probeKeyed(modelListURL(Endpoints::Name::Anthropic), std::move(headers), http);
}

QCoro::Task<> testOllama(QString baseURL, HttpClient* http) {
    const OllamaAddress address = ollamaServerAddress(baseURL);
    if (address.error)
        throw UserFacingError(*address.error);
    QString base = address.value;
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    HttpRequest request;
    request.url = QUrl(base + QStringLiteral("/api/tags"));
    request.timeoutMs = timeouts().ollamaMs;
    request.deadlineMs = timeouts().ollamaMs;
    request.followRedirects = false;
    // Needed because ollamaServerAddress accepts http addresses as well as https.
    request.allowPlainHttp = true;
    request.maxBodyBytes = 8 * 1024 * 1024;
    HttpClient& client = http ? *http : HttpClient::shared();
    const HttpResponse response = co_await client.send(std::move(request));
    if (!response.isSuccess())
        throw UserFacingError(statusText(response.status));
}
} // namespace ProviderConnectionProbes
