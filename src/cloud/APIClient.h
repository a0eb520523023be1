#pragma once

#include "platform/CancellationToken.h"
#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcorotask.h>

class HttpClient;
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

struct CloudStorageUsage {
    qint64 used_bytes = 0;
    qint64 limit_bytes = 0;
    qint64 remaining_bytes = 0;
};

// One stored screenshot; only the fields the program reads, plus those the service always sends.
struct CloudScreenshot {
    QString id;
    QString name;
    std::optional<QString> visibility;
    QString content_type;
    qint64 size_bytes = 0;
    qint64 width = 0;
    qint64 height = 0;
    QString created_at;
    std::optional<QString> share_url;
    QString image_url;
    std::optional<QString> thumbnail_url;
};

struct CloudScreenshotUploadResponse {
    CloudScreenshot screenshot;
    CloudStorageUsage storage;
};

// The program's client of its own cloud service: where it is, which device asks and with which session.
// An immutable value; make a fresh one from the stored token whenever one is needed.
class APIClient {
public:
    // The cloud service of this build with this installation's device id and name.
    explicit APIClient(std::optional<QString> sessionToken);
    APIClient(QUrl baseURL, QString deviceId, std::optional<QString> deviceName, std::optional<QString> sessionToken,
              HttpClient* http = nullptr);

    const QUrl& baseURL() const { return baseURL_; }
    const QString& deviceId() const { return deviceId_; }
    const std::optional<QString>& deviceName() const { return deviceName_; }
    bool hasSessionToken() const { return sessionToken_.has_value(); }

    // Sends the image to the cloud in three steps: ask for an upload target, PUT the bytes to the
    // address the service named (with only the headers it listed), then mark the upload complete.
    // visibility is "link" or "private". Throws APIClientResponseError for refused requests and an
    // unusable upload address, UserFacingError for transport failures and unreadable answers.
    QCoro::Task<CloudScreenshotUploadResponse> uploadScreenshot(QByteArray bytes, QString fileName, QString contentType,
                                                                int width, int height, QString visibility,
                                                                CancellationToken token = {}) const;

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

private:
    QUrl baseURL_;
    QString deviceId_;
    std::optional<QString> deviceName_;
    std::optional<QString> sessionToken_;
    HttpClient* http_;
};
