/*
 * Holds what the cloud requests have in common: who is asking, the shared headers, how addresses
 * are built and how a refusal becomes an exception. A request gets its address from endpoint and
 * its headers from applyHeaders or its builder, then goes through sendChecked, which sends it and
 * throws unless the status is a success. Callers of sendChecked therefore go straight to reading
 * the body.
 */
#include "cloud/APIClient.h"

#include "core/Analytics.h"
#include "core/DeviceIdentity.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOperatingSystemVersion>
#include <QSysInfo>

namespace {
QString osVersion() {
    // The kernel release is what identifies a Linux system's version across distributions.
    return QSysInfo::kernelVersion();
}
} // namespace

APIClient::APIClient(std::optional<QString> sessionToken)
    : APIClient(Endpoints::url(Endpoints::Name::CloudApi), DeviceIdentity::deviceID(), DeviceIdentity::hostName(),
                std::move(sessionToken)) {}

// A null http selects the shared client. The pointer is stored without taking ownership, so a
// client passed in must outlive this object and its requests.
APIClient::APIClient(QUrl baseURL, QString deviceId, std::optional<QString> deviceName,
                     std::optional<QString> sessionToken, HttpClient* http)
    : baseURL_(std::move(baseURL)), deviceId_(std::move(deviceId)), deviceName_(std::move(deviceName)),
      sessionToken_(std::move(sessionToken)), http_(http ? http : &HttpClient::shared()) {}

const QList<QPair<QByteArray, QByteArray>>& APIClient::commonHeaders() {
    // Filled once, on the first call, so the application version has to be set before then; a
    // later change would not be seen.
    static const QList<QPair<QByteArray, QByteArray>> headers = [] {
        QList<QPair<QByteArray, QByteArray>> all{
            {"X-App-Version", QCoreApplication::applicationVersion().toUtf8()},
#ifdef GLINTFRAME_BUILD
            {"X-App-Build", QByteArrayLiteral(GLINTFRAME_BUILD)},
#endif
            {"X-OS-Version", osVersion().toUtf8()},
            {"X-Device-Model", DeviceIdentity::machineName().toUtf8()},
        };
        all.removeIf([](const QPair<QByteArray, QByteArray>& h) { return h.second.isEmpty(); });
        return all;
    }();
    return headers;
}

void APIClient::applyHeaders(HttpRequest& request, const QString& fallback) const {
    // Removes before appending, comparing names without regard to case, so "x-platform" set
    // earlier does not go out beside "X-Platform". The fallback below stands in only for an absent
    // token; one that is present but empty is sent as it is.
    auto set = [&request](const QByteArray& name, const QByteArray& value) {
        request.headers.removeIf(
            [&name](const HttpHeader& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
        request.headers.append(HttpHeader(name, value));
    };
    set("Authorization", "Bearer " + sessionToken_.value_or(fallback).toUtf8());
    set("X-Device-Id", deviceId_.toUtf8());
    set("X-Platform", "linux");
    for (const auto& [name, value] : commonHeaders())
        set(name, value);
}

void APIClient::makeResponseError(const HttpResponse& response) {
    if (response.isSuccess())
        return;
    QString message = QStringLiteral("Request failed");
    // A body that is not a JSON object, such as an HTML page or nothing at all, leaves the general
    // message in place.
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        const QJsonValue error = o.value(QLatin1String("error"));
        const QJsonValue text = o.value(QLatin1String("message"));
        // A key of the wrong type makes the whole body unreadable, as a strict decoder would.
        const bool errorOk = error.isUndefined() || error.isNull() || error.isString();
        // For example, an "error" of 5 beside a readable "message" still gives "Request failed",
        // whereas a null "error" lets "message" through.
        const bool textOk = text.isUndefined() || text.isNull() || text.isString();
        if (errorOk && textOk) {
            if (error.isString())
                message = error.toString();
            else if (text.isString())
                message = text.toString();
        }
    }
    throw APIClientResponseError(response.status, message);
}

QUrl APIClient::endpoint(const QString& encodedPath) const {
    QUrl url = baseURL_;
    QString path = url.path(QUrl::FullyEncoded);
    // The slash is added only if missing: base paths "/api" and "/api/" both turn "v1/quota" into
    // "/api/v1/quota".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + encodedPath, QUrl::TolerantMode);
    return url;
}

QByteArray APIClient::webSiteOrigin() {
    const QUrl site = Endpoints::url(Endpoints::Name::WebSite);
    // What remains is the scheme, the host and any port.
    return site.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded)
        .toUtf8();
}

QCoro::Task<HttpResponse> APIClient::sendChecked(HttpRequest request, CancellationToken token) const {
    // A redirect comes back as an ordinary response and, not being 2xx, is thrown as an error
    // below, so the session token is not carried on to another address.
    request.followRedirects = false;
    Analytics::addTrackingHeaders(request, baseURL_);
    HttpResponse response = co_await http_->send(std::move(request), token);
    makeResponseError(response);
    co_return response;
}
