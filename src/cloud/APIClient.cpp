#include "cloud/APIClient.h"

#include "core/Analytics.h"
#include "core/DeviceIdentity.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

namespace {
constexpr int shortTimeoutMs = 15'000;
constexpr int transferTimeoutMs = 60'000;

// What the cloud answered could not be read as the record we expect. The key is named so that a
// report from a user points at the field.
[[noreturn]] void throwUnreadable(const char* record, const QString& key) {
    throw UserFacingError(QStringLiteral("The answer from Glintframe Cloud could not be read (%1: \"%2\" is missing or "
                                         "of the wrong type).")
                              .arg(QString::fromLatin1(record), key));
}

QJsonObject parseObject(const QByteArray& body, const char* record) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw UserFacingError(QStringLiteral("The answer from Glintframe Cloud could not be read (%1 is not a JSON "
                                             "object).")
                                  .arg(QString::fromLatin1(record)));
    return doc.object();
}

QString requiredString(const QJsonObject& o, const char* key, const char* record) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        throwUnreadable(record, QString::fromLatin1(key));
    return v.toString();
}

std::optional<QString> optionalString(const QJsonObject& o, const char* key, const char* record) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throwUnreadable(record, QString::fromLatin1(key));
    return v.toString();
}

qint64 requiredInteger(const QJsonObject& o, const char* key, const char* record) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        throwUnreadable(record, QString::fromLatin1(key));
    const double d = v.toDouble();
    const qint64 i = v.toInteger(-1);
    if (double(i) != d)
        throwUnreadable(record, QString::fromLatin1(key));
    return i;
}

QJsonObject requiredObject(const QJsonObject& o, const char* key, const char* record) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isObject())
        throwUnreadable(record, QString::fromLatin1(key));
    return v.toObject();
}

CloudStorageUsage decodeStorage(const QJsonObject& o) {
    const char* r = "storage";
    return {requiredInteger(o, "used_bytes", r), requiredInteger(o, "limit_bytes", r),
            requiredInteger(o, "remaining_bytes", r)};
}

CloudScreenshot decodeScreenshot(const QJsonObject& o) {
    const char* r = "screenshot";
    CloudScreenshot s;
    s.id = requiredString(o, "id", r);
    s.name = requiredString(o, "name", r);
    s.visibility = optionalString(o, "visibility", r);
    s.content_type = requiredString(o, "content_type", r);
    s.size_bytes = requiredInteger(o, "size_bytes", r);
    s.width = requiredInteger(o, "width", r);
    s.height = requiredInteger(o, "height", r);
    s.created_at = requiredString(o, "created_at", r);
    s.share_url = optionalString(o, "share_url", r);
    s.image_url = requiredString(o, "image_url", r);
    s.thumbnail_url = optionalString(o, "thumbnail_url", r);
    return s;
}

struct UploadTarget {
    QString uploadId;
    QString uploadUrl;
    QList<QPair<QByteArray, QByteArray>> headers;
};

UploadTarget decodeTarget(const QByteArray& body) {
    const char* r = "upload target";
    const QJsonObject o = parseObject(body, r);
    UploadTarget t;
    t.uploadId = requiredString(o, "upload_id", r);
    t.uploadUrl = requiredString(o, "upload_url", r);
    requiredString(o, "expires_at", r);
    const QJsonObject headers = requiredObject(o, "headers", r);
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (!it.value().isString())
            throwUnreadable(r, QStringLiteral("headers.") + it.key());
        t.headers.append(HttpHeader(it.key().toUtf8(), it.value().toString().toUtf8()));
    }
    return t;
}

QString osVersion() {
    // The kernel release is what identifies a Linux system's version across distributions.
    return QSysInfo::kernelVersion();
}
} // namespace

APIClient::APIClient(std::optional<QString> sessionToken)
    : APIClient(Endpoints::url(Endpoints::Name::CloudApi), DeviceIdentity::deviceID(), DeviceIdentity::hostName(),
                std::move(sessionToken)) {}

APIClient::APIClient(QUrl baseURL, QString deviceId, std::optional<QString> deviceName,
                     std::optional<QString> sessionToken, HttpClient* http)
    : baseURL_(std::move(baseURL)), deviceId_(std::move(deviceId)), deviceName_(std::move(deviceName)),
      sessionToken_(std::move(sessionToken)), http_(http ? http : &HttpClient::shared()) {}

const QList<QPair<QByteArray, QByteArray>>& APIClient::commonHeaders() {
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
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        const QJsonValue error = o.value(QLatin1String("error"));
        const QJsonValue text = o.value(QLatin1String("message"));
        // A key of the wrong type makes the whole body unreadable, as a strict decoder would.
        const bool errorOk = error.isUndefined() || error.isNull() || error.isString();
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
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + encodedPath, QUrl::TolerantMode);
    return url;
}

QCoro::Task<CloudScreenshotUploadResponse> APIClient::uploadScreenshot(QByteArray bytes, QString fileName,
                                                                       QString contentType, int width, int height,
                                                                       QString visibility,
                                                                       CancellationToken token) const {
    // 1. The upload target.
    QJsonObject body;
    body.insert(QStringLiteral("name"), fileName);
    body.insert(QStringLiteral("content_type"), contentType);
    body.insert(QStringLiteral("size_bytes"), qint64(bytes.size()));
    body.insert(QStringLiteral("width"), width);
    body.insert(QStringLiteral("height"), height);
    body.insert(QStringLiteral("visibility"), visibility);
    HttpRequest start;
    start.method = "POST";
    start.url = endpoint(QStringLiteral("v1/screenshots/uploads"));
    start.timeoutMs = shortTimeoutMs;
    start.headers.append(HttpHeader("Content-Type", "application/json"));
    applyHeaders(start, QString());
    start.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    Analytics::addTrackingHeaders(start, baseURL_);
    const HttpResponse started = co_await http_->send(std::move(start), token);
    makeResponseError(started);
    const UploadTarget target = decodeTarget(started.body);

    // 2. The bytes, straight to the storage address. It must be secure: the image goes nowhere else.
    const QUrl uploadUrl(target.uploadUrl, QUrl::StrictMode);
    if (target.uploadUrl.isEmpty() || !uploadUrl.isValid() || uploadUrl.isRelative() ||
        !Endpoints::isAcceptable(uploadUrl))
        throw APIClientResponseError(0, QStringLiteral("Upload service returned an invalid URL"));
    HttpRequest put;
    put.method = "PUT";
    put.url = uploadUrl;
    put.timeoutMs = transferTimeoutMs;
    for (const auto& header : target.headers)
        put.headers.append(header);
    put.body = std::move(bytes);
    Analytics::addTrackingHeaders(put, baseURL_);
    const HttpResponse transferred = co_await http_->send(std::move(put), token);
    makeResponseError(transferred);

    // 3. Completion. The id comes from the server: it stays one path segment whatever it holds.
    HttpRequest complete;
    complete.method = "POST";
    complete.url =
        endpoint(QStringLiteral("v1/screenshots/uploads/") +
                 QString::fromLatin1(QUrl::toPercentEncoding(target.uploadId)) + QStringLiteral("/complete"));
    complete.timeoutMs = shortTimeoutMs;
    complete.headers.append(HttpHeader("Content-Type", "application/json"));
    applyHeaders(complete, QString());
    complete.body = QByteArrayLiteral("{}");
    Analytics::addTrackingHeaders(complete, baseURL_);
    const HttpResponse completed = co_await http_->send(std::move(complete), token);
    makeResponseError(completed);
    const QJsonObject o = parseObject(completed.body, "upload");
    co_return CloudScreenshotUploadResponse{decodeScreenshot(requiredObject(o, "screenshot", "upload")),
                                            decodeStorage(requiredObject(o, "storage", "upload"))};
}
