#pragma once

#include "ai/providers/AIProviderMessage.h"
#include "ai/providers/AIReasoningEffort.h"
#include "ai/providers/AIStreamEvent.h"
#include "ai/providers/AnswerStream.h"
#include "cloud/CloudRecords.h"
#include "platform/CancellationToken.h"
#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcorotask.h>

class HttpClient;
class QJsonArray;
struct HttpRequest;
struct HttpResponse;

// A failed cloud request: the HTTP status (0 when the failure happened here) and the text shown to the
// user.
class APIClientResponseError : public UserFacingError {
public:
    APIClientResponseError(int statusCode, const QString& message)
        : UserFacingError(message), statusCode_(statusCode) {}
    int statusCode() const noexcept { return statusCode_; }

private:
    int statusCode_;
};

// What ends a relayed AI answer: the server's message.
class APIClientStreamError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// The program's client of its own cloud service: where it is, which device asks and with which session.
// An immutable value; make a fresh one from the stored token whenever one is needed.
//
// The relay yields the plain stream values of ai/providers (AnswerStream, AIStreamEvent,
// AIProviderMessage): those headers hold no provider, so the cloud stays below the providers.
class APIClient {
public:
    // The cloud service of this build with this installation's device id and name.
    explicit APIClient(std::optional<QString> sessionToken);
    APIClient(QUrl baseURL, QString deviceId, std::optional<QString> deviceName, std::optional<QString> sessionToken,
              HttpClient* http = nullptr);

    const QUrl& baseURL() const { return baseURL_; }
    const QString& deviceId() const { return deviceId_; }
    const std::optional<QString>& deviceName() const { return deviceName_; }
    const std::optional<QString>& sessionToken() const { return sessionToken_; }
    bool hasSessionToken() const { return sessionToken_.has_value(); }

    // --- Account (sign-in, session, sign-out). Transport failures throw UserFacingError; refused
    // requests APIClientResponseError; unreadable answers UserFacingError naming the key.

    // Trades the one-time token from the web site for a session token (the "set-auth-token" header when
    // it holds one, else the body's) and the account. Sends no credential of its own.
    QCoro::Task<CloudAuthCredentials> exchangeOneTimeToken(QString oneTimeToken, CancellationToken token = {}) const;
    // The account of this client's session; none when the server answers null (no session).
    QCoro::Task<std::optional<CloudAuthUser>> fetchSession(CancellationToken token = {}) const;
    QCoro::Task<> signOut(CancellationToken token = {}) const;
    QCoro::Task<QuotaResponse> fetchQuota(CancellationToken token = {}) const;

    // --- Storage.
    QCoro::Task<CloudStorageUsage> getStorageUsage(CancellationToken token = {}) const;
    // Sends the image to the cloud in three steps: ask for an upload target, PUT the bytes to the
    // address the service named (with only the headers it listed), then mark the upload complete.
    // visibility is "link" or "private".
    QCoro::Task<CloudScreenshotUploadResponse> uploadScreenshot(QByteArray bytes, QString fileName, QString contentType,
                                                                int width, int height, QString visibility,
                                                                CancellationToken token = {}) const;

    // --- AI relay.
    HttpRequest makeActionRequest(const QString& prompt, const QString& model, const std::optional<QByteArray>& image,
                                  std::optional<AIReasoningEffort> effort) const;
    HttpRequest makeChatRequest(const QList<AIProviderMessage>& messages, const QString& model,
                                std::optional<AIReasoningEffort> effort) const;
    // Builds, sends and reads one relay request into the writer, and returns at once. The writer's stream
    // ends normally when the answer ends, or with the builder's, the transport's or an
    // APIClientStreamError. Stopping the stream aborts the request.
    void streamEvents(AnswerStream<AIStreamEvent>::Writer writer, std::function<HttpRequest()> buildRequest) const;

    // --- Rules every request shares.

    // "Authorization" (the session token, or the fallback when there is none), the device id, the platform
    // and the common headers, each replacing an earlier value of the same name.
    void applyHeaders(HttpRequest& request, const QString& fallback) const;
    // Headers that describe this build and computer; empty values are left out. Computed once per run.
    static const QList<QPair<QByteArray, QByteArray>>& commonHeaders();
    // Throws APIClientResponseError unless the status is 2xx. The message is the error body's "error", else
    // its "message", else "Request failed".
    static void makeResponseError(const HttpResponse& response);
    // base URL + "/" + path, for a path that is already percent-encoded.
    QUrl endpoint(const QString& encodedPath) const;
    // The web site's origin that the sign-in exchange names.
    static QByteArray webSiteOrigin();

private:
    HttpRequest makeRelayRequest(const QString& kind, const QJsonArray& messages, const QString& model,
                                 std::optional<AIReasoningEffort> effort) const;
    QCoro::Task<HttpResponse> sendChecked(HttpRequest request, CancellationToken token) const;

    QUrl baseURL_;
    QString deviceId_;
    std::optional<QString> deviceName_;
    std::optional<QString> sessionToken_;
    HttpClient* http_;
};
