/*
 * Asks the cloud for the storage figures and uploads a screenshot. An upload takes three requests
 * in a fixed order: the first gets a target address, an id and headers, the second puts the bytes
 * at that address, and the third reports completion under that id. Each request goes through
 * sendChecked with the caller's token, and an exception from any step leaves the later steps
 * undone.
 */
#include "cloud/APIClient.h"

#include "app/Analytics.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/TraceLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {
constexpr int shortTimeoutMs = 15'000;
// The longer limit serves the transfer of the image bytes and also the storage usage request; the
// small JSON requests of an upload use the shorter one.
constexpr int transferTimeoutMs = 60'000;

// The storage host's headers are the server's to choose, except those that frame the request or carry
// our credentials: HTTP itself sets those, and a listed one could smuggle a second request or a token.
bool isAcceptableUploadHeader(const QByteArray& name, const QByteArray& value) {
    static const QList<QByteArray> reserved{"host",       "content-length", "transfer-encoding",
                                            "connection", "authorization",  "proxy-authorization",
                                            "cookie",     "upgrade",        "te",
                                            "keep-alive", "trailer",        "expect"};
    // The name is lowered before the lookup because header names ignore case: "Content-Length" is
    // refused just like "content-length".
    if (name.isEmpty() || reserved.contains(name.toLower()))
        return false;
    // Only printable ASCII without space or colon passes. Where char is signed, a byte such as
    // 0xE9 is -23 and fails the first test; where it is unsigned, it is 233 and fails the second.
    for (const char c : name)
        if (c <= ' ' || c >= 127 || c == ':')
            return false;
    // A line break would end this header and start another. Other bytes are allowed, and so is an
    // empty value.
    for (const char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}
} // namespace

// The figures come as the "storage" object beside the screenshot list. Only that object is read,
// so the list is limited to one entry.
QCoro::Task<CloudStorageUsage> APIClient::getStorageUsage(CancellationToken token) const {
    QUrl url = endpoint(QStringLiteral("v1/screenshots"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("1"));
    url.setQuery(query);
    // Status 0 marks an error raised here, with no HTTP answer behind it.
    if (!url.isValid())
        throw APIClientResponseError(0, QStringLiteral("Unable to build cloud storage request"));
    HttpRequest request;
    request.url = url;
    request.timeoutMs = transferTimeoutMs;
    applyHeaders(request, QStringLiteral("anon"));
    const HttpResponse response = co_await sendChecked(std::move(request), token);
    const QJsonObject body = CloudRecords::parseObject(response.body, "storage usage");
    co_return CloudRecords::decodeStorage(CloudRecords::requiredObject(body, "storage", "storage usage"));
}

// The arguments are taken by value because the coroutine outlives the call and reads them after
// its waits. The client itself is not copied, so it must stay alive until the upload ends.
QCoro::Task<CloudScreenshotUploadResponse> APIClient::uploadScreenshot(QByteArray bytes, QString fileName,
                                                                       QString contentType, int width, int height,
                                                                       QString visibility,
                                                                       CancellationToken token) const {
    // 1. The upload target.
    QJsonObject body;
    body.insert(QStringLiteral("name"), fileName);
    body.insert(QStringLiteral("content_type"), contentType);
    // The size is announced before the bytes are moved into the second request, after which the
    // array no longer holds the image.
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
    const HttpResponse started = co_await sendChecked(std::move(start), token);
    const CloudScreenshotUploadTarget target =
        CloudRecords::decodeUploadTarget(CloudRecords::parseObject(started.body, "upload target"));

    // 2. The bytes, straight to the storage address. It must be secure: the image goes nowhere else.
    const QUrl uploadUrl(target.upload_url, QUrl::StrictMode);
    if (target.upload_url.isEmpty() || !uploadUrl.isValid() || uploadUrl.isRelative() ||
        !Endpoints::isAcceptable(uploadUrl))
        throw APIClientResponseError(0, QStringLiteral("Upload service returned an invalid URL"));
    // applyHeaders is not called for this request: the storage host gets only the headers listed
    // with the target that pass the filter.
    HttpRequest put;
    put.method = "PUT";
    put.url = uploadUrl;
    put.timeoutMs = transferTimeoutMs;
    for (const auto& [name, value] : target.headers) {
        // A refused header does not stop the upload. Only its name is traced, cut to 64 bytes and
        // percent-encoded so that odd bytes cannot break up the log line.
        if (isAcceptableUploadHeader(name, value))
            put.headers.append(HttpHeader(name, value));
        else
            debugTrace(QStringLiteral("[Glintframe] cloud: upload header %1 left out")
                           .arg(QString::fromLatin1(name.left(64).toPercentEncoding())));
    }
    put.body = std::move(bytes);
    co_await sendChecked(std::move(put), token);

    // 3. Completion. The id comes from the server: it stays one path segment whatever it holds.
    HttpRequest complete;
    complete.method = "POST";
    // Percent encoding covers the slash too: an id "a/b" is written as "a%2Fb" and adds no path
    // level.
    complete.url =
        endpoint(QStringLiteral("v1/screenshots/uploads/") +
                 QString::fromLatin1(QUrl::toPercentEncoding(target.upload_id)) + QStringLiteral("/complete"));
    complete.timeoutMs = shortTimeoutMs;
    complete.headers.append(HttpHeader("Content-Type", "application/json"));
    applyHeaders(complete, QString());
    // The id in the path says which upload is meant, so the body is an empty JSON object.
    complete.body = QByteArrayLiteral("{}");
    const HttpResponse completed = co_await sendChecked(std::move(complete), token);
    co_return CloudRecords::decodeUploadResponse(CloudRecords::parseObject(completed.body, "upload"));
}
