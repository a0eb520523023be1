#pragma once

#include "platform/CancellationToken.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>
#include <functional>
#include <memory>
#include <qcorotask.h>

class QNetworkAccessManager;

using HttpHeader = QPair<QByteArray, QByteArray>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<HttpHeader> headers;
    QByteArray body;
    // The longest wait without progress. A streamed answer progresses with every byte and a body going up
    // with every byte sent; an answer read in one piece only with every progressBytes that arrive, so a
    // server that drips a byte now and then cannot hold the request open.
    int timeoutMs = 30'000;
    // The longest a request answered in one piece may take in all, however its answer trickles in.
    // Streamed answers (streamLines) have none: they end by silence, their cap or the user's stop;
    // an error status turns them into a request answered in one piece again.
    int deadlineMs = 5 * 60'000;
    // Larger bodies end the request with an error; error bodies are cut at 64 KiB regardless.
    qint64 maxBodyBytes = 16 * 1024 * 1024;
    // Streamed answers: one line longer than this (or than maxBodyBytes) ends the request with an error.
    // The stream as a whole
    // has no byte bound here (its reader bounds what it keeps), so a fast stream never fails for speed.
    qint64 maxLineBytes = 4 * 1024 * 1024;
    int maxRedirects = 5;
    // Off: a redirect comes back as the answer itself (a check that must not be sent elsewhere).
    // On, a redirect to another origin is still only followed by a GET without credentials, and then
    // without the headers that identify this computer; anything else comes back as the answer.
    bool followRedirects = true;
    // For servers the user names that take no credentials (a model server on the local network):
    // plain http to any host. Everything else is https, or http on loopback only.
    bool allowPlainHttp = false;
};

struct HttpResponse {
    int status = 0;
    QList<HttpHeader> headers;
    QByteArray body;
    QUrl finalUrl;
    // Case-insensitive lookup; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool isSuccess() const { return status >= 200 && status < 300; }
};

// One traced request: told about the response headers, then ended once.
class HttpTraceSpan {
public:
    virtual ~HttpTraceSpan() = default;
    virtual void responseReceived(int status, const QList<HttpHeader>& headers) = 0;
    virtual void end(bool failed) = 0;
};

// Decides per request whether it is traced; may add headers to the request it traces.
class HttpInstrumentation {
public:
    virtual ~HttpInstrumentation() = default;
    virtual std::unique_ptr<HttpTraceSpan> begin(QNetworkRequest& request, const QByteArray& method) = 0;
};

// The one way the program makes HTTP requests: redirects are followed by hand (https only, or http on
// loopback; a body or a credential never goes to another origin), every request has a time-out, bodies
// are size-capped, and a response can be read line by line as it arrives. Network failures, time-outs,
// oversized bodies and header values holding control characters throw UserFacingError; HTTP error
// statuses (3xx that are not followed included) are returned (with a capped body).
class HttpClient {
public:
    static HttpClient& shared();
    HttpClient();
    ~HttpClient();

    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken token = {});
    // Calls onLine for each complete line of a successful response body (line feed removed, a trailing
    // carriage return too), including a last line without a line feed. An error status delivers no
    // lines; its capped body is in the response. afterLines, when given, runs after the lines of each
    // piece read from the network (a reader may gather what one piece brought into one event).
    QCoro::Task<HttpResponse> streamLines(HttpRequest request, std::function<void(const QByteArray&)> onLine,
                                          CancellationToken token = {}, std::function<void()> afterLines = {});

    static void setInstrumentation(std::shared_ptr<HttpInstrumentation> instrumentation);
    static std::shared_ptr<HttpInstrumentation> instrumentation();

    static constexpr qint64 errorBodyCap = 64 * 1024;
    // What the network thread may hold for one reply before it waits for us to read: the memory a
    // request costs stays near its cap whatever the server sends.
    static constexpr qint64 readBufferBytes = 256 * 1024;
    // What an answer read in one piece must bring within each time-out to count as answering.
    static constexpr qint64 progressBytes = 1024;
    // Headers sent only to the origin they were made for: credentials and what identifies this computer.
    static bool isOriginBoundHeader(const QByteArray& name);

private:
    QCoro::Task<HttpResponse> run(HttpRequest request, std::function<void(const QByteArray&)> onLine,
                                  std::function<void()> afterLines, CancellationToken token);
    QNetworkAccessManager* manager();
    std::unique_ptr<QNetworkAccessManager> manager_;
};
