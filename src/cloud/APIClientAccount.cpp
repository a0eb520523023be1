/*
 * Carries out the account calls: trading a one-time token for a session, reading the session's
 * account, signing out and fetching the quota. Each builds a request, awaits sendChecked, which
 * throws on a refused status, and decodes what comes back through CloudRecords. Nothing is stored
 * in the client: a new session token is only returned, and it takes a new APIClient to use it.
 */
#include "cloud/APIClient.h"

#include "platform/HttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int requestTimeoutMs = 60'000;

// Without a token the value is "Bearer " with nothing after it; the request is still sent and the
// server decides.
QByteArray bearer(const std::optional<QString>& token) {
    return "Bearer " + token.value_or(QString()).toUtf8();
}
} // namespace

QCoro::Task<CloudAuthCredentials> APIClient::exchangeOneTimeToken(QString oneTimeToken, CancellationToken token) const {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint(QStringLiteral("v1/auth/one-time-token/verify"));
    request.timeoutMs = requestTimeoutMs;
    request.headers = {{"Content-Type", "application/json"}, {"Origin", webSiteOrigin()}};
    // Building the body as a JSON document escapes quotes and backslashes in the token, which
    // joining strings would not.
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("token"), oneTimeToken}}).toJson(QJsonDocument::Compact);
    const HttpResponse response = co_await sendChecked(std::move(request), token);

    // The body must decode even when the header carries the token.
    const QJsonObject body = CloudRecords::parseObject(response.body, "sign-in");
    const QJsonObject session = CloudRecords::requiredObject(body, "session", "sign-in");
    const QString bodyToken = CloudRecords::requiredString(session, "token", "session").trimmed();
    const CloudAuthUser user = CloudRecords::decodeUser(CloudRecords::requiredObject(body, "user", "sign-in"));
    const QString headerToken = QString::fromUtf8(response.header("set-auth-token")).trimmed();
    // Both tokens are trimmed first, so a header of only white space counts as missing and the
    // body's token is used.
    const QString sessionToken = headerToken.isEmpty() ? bodyToken : headerToken;
    // Status 0 marks a failure found here, after the server had already answered with success.
    if (sessionToken.isEmpty())
        throw APIClientResponseError(0, QStringLiteral("Sign-in did not return a session"));
    // The token goes into a header of every later request: a line break in it would add headers there.
    for (const QChar c : sessionToken)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            throw APIClientResponseError(0, QStringLiteral("Sign-in returned a session that cannot be used"));
    co_return CloudAuthCredentials{sessionToken, user};
}

QCoro::Task<std::optional<CloudAuthUser>> APIClient::fetchSession(CancellationToken token) const {
    HttpRequest request;
    // No method is set, so the request uses HttpRequest's default, as fetchQuota does.
    request.url = endpoint(QStringLiteral("v1/auth/get-session"));
    request.timeoutMs = requestTimeoutMs;
    request.headers = {{"Authorization", bearer(sessionToken_)}};
    const HttpResponse response = co_await sendChecked(std::move(request), token);
    // "No session" is the JSON literal null. White space around it means the same: a server that ends its
    // body with a line feed has not told us about an account.
    if (response.body.trimmed() == "null")
        co_return std::nullopt;
    // Reached only once null is ruled out, since that literal is not an object and has no "user"
    // to require.
    const QJsonObject body = CloudRecords::parseObject(response.body, "session");
    co_return CloudRecords::decodeUser(CloudRecords::requiredObject(body, "user", "session"));
}

QCoro::Task<> APIClient::signOut(CancellationToken token) const {
    QString origin = baseURL_.toString(QUrl::FullyEncoded);
    while (origin.startsWith(QLatin1Char('/')))
        origin.remove(0, 1);
    // Strips every closing slash, so a base address written with one or without gives the same
    // Origin value.
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint(QStringLiteral("v1/auth/sign-out"));
    request.timeoutMs = requestTimeoutMs;
    request.headers = {
        {"Content-Type", "application/json"}, {"Origin", origin.toUtf8()}, {"Authorization", bearer(sessionToken_)}};
    request.body = QByteArrayLiteral("{}");
    // The answer's body is ignored; returning normally means the status was a success. Dropping
    // the stored token is left to the caller.
    co_await sendChecked(std::move(request), token);
}

QCoro::Task<QuotaResponse> APIClient::fetchQuota(CancellationToken token) const {
    HttpRequest request;
    request.url = endpoint(QStringLiteral("v1/quota"));
    request.timeoutMs = requestTimeoutMs;
    // Unlike the calls above, this one also works without a session: "anon" then takes the token's
    // place, and the device id header still tells the server which installation asks.
    applyHeaders(request, QStringLiteral("anon"));
    const HttpResponse response = co_await sendChecked(std::move(request), token);
    co_return CloudRecords::decodeQuota(CloudRecords::parseObject(response.body, "quota"));
}
