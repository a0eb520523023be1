#include "platform/HttpClient.h"

#include "platform/Endpoints.h"
#include "platform/LineSplitter.h"
#include "platform/UserFacingError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <qcorosignal.h>

namespace {
std::shared_ptr<HttpInstrumentation> g_instrumentation;

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// A value with a line break would end its header and start another: the server (or a stored token it
// once sent) must not be able to add headers to our requests.
bool isSendableHeaderValue(const QByteArray& value) {
    for (const char c : value)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            return false;
    return true;
}

// What the reply's callbacks fill in while the coroutine waits.
struct ReplyState {
    QByteArray body;
    LineSplitter lines;
    qint64 sinceProgress = 0; // bytes of a one-piece answer since the time-out last started again
    bool tooLarge = false;
    bool timedOut = false;
    bool deadlinePassed = false;
    bool errorBodyCut = false;
    bool success = false;
    qint64 cap = 0;
    std::function<void(const QByteArray&)> onLine;

    explicit ReplyState(qint64 maxLineBytes) : lines(maxLineBytes) {}

    // False when a line went over its cap.
    bool emitLines(QByteArrayView chunk) {
        return lines.feed(chunk, [this](QByteArrayView line) { onLine(line.toByteArray()); });
    }
    void finishLines() {
        lines.finish([this](QByteArrayView line) { onLine(line.toByteArray()); });
    }
};
// One piece of the answer: counts as progress, is kept (or split into lines) within its bounds. False
// when the request was ended by a bound.
bool takePiece(ReplyState& state, QNetworkReply* reply, const QByteArray& chunk, QTimer& timer,
               const std::function<void()>& afterLines) {
    const bool streaming = state.onLine && state.success;
    // A stream progresses with every piece; an answer read in one piece only with enough of them.
    state.sinceProgress += chunk.size();
    if (streaming || state.sinceProgress >= HttpClient::progressBytes) {
        state.sinceProgress = 0;
        timer.start();
    }
    if (!streaming && state.body.size() + chunk.size() > state.cap) {
        if (!state.success) {
            // An error body is kept up to its cap; the rest is not waited for.
            state.body.append(chunk.left(state.cap - state.body.size()));
            state.errorBodyCut = true;
            reply->abort();
            return false;
        }
        state.tooLarge = true;
        reply->abort();
        return false;
    }
    if (!streaming) {
        state.body.append(chunk);
        return true;
    }
    // Only the line still incomplete is held, so a fast stream of short lines costs no memory however
    // far the reader lags; one line over its cap ends the request.
    if (!state.emitLines(chunk)) {
        state.tooLarge = true;
        reply->abort();
        return false;
    }
    if (afterLines)
        afterLines();
    return true;
}
} // namespace

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpClient& HttpClient::shared() {
    static HttpClient* client = new HttpClient;
    return *client;
}

bool HttpClient::isOriginBoundHeader(const QByteArray& name) {
    const QByteArray lower = name.toLower();
    // The device id, platform, versions and model are no secrets, but together they identify this
    // computer: they go only where they were addressed, like the credentials.
    return lower == "authorization" || lower == "cookie" || lower == "proxy-authorization" ||
           lower.startsWith("x-api-key") || lower.startsWith("x-analytics-") || lower.startsWith("x-device-") ||
           lower == "x-platform" || lower.startsWith("x-app-") || lower == "x-os-version";
}

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

QNetworkAccessManager* HttpClient::manager() {
    if (!manager_) {
        manager_ = std::make_unique<QNetworkAccessManager>();
        manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return manager_.get();
}

void HttpClient::setInstrumentation(std::shared_ptr<HttpInstrumentation> instrumentation) {
    g_instrumentation = std::move(instrumentation);
}

std::shared_ptr<HttpInstrumentation> HttpClient::instrumentation() {
    return g_instrumentation;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request, CancellationToken token) {
    auto response = co_await run(std::move(request), {}, {}, token);
    co_return response;
}

QCoro::Task<HttpResponse> HttpClient::streamLines(HttpRequest request, std::function<void(const QByteArray&)> onLine,
                                                  CancellationToken token, std::function<void()> afterLines) {
    auto response = co_await run(std::move(request), std::move(onLine), std::move(afterLines), token);
    co_return response;
}

QCoro::Task<HttpResponse> HttpClient::run(HttpRequest request, std::function<void(const QByteArray&)> onLine,
                                          std::function<void()> afterLines, CancellationToken token) {
    for (int hop = 0;; ++hop) {
        const bool plainHttpAllowed = request.allowPlainHttp && request.url.isValid() &&
                                      !request.url.host().isEmpty() &&
                                      request.url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
        if (!Endpoints::isAcceptable(request.url) && !plainHttpAllowed)
            throw UserFacingError(
                QStringLiteral("The address %1 is not allowed: only secure (https) addresses are used.")
                    .arg(request.url.host()));
        if (token.isCancelled())
            throw UserFacingError(QStringLiteral("The request was cancelled."));
        for (const auto& [name, value] : request.headers)
            if (!isSendableHeaderValue(name) || !isSendableHeaderValue(value))
                throw UserFacingError(
                    QStringLiteral("The request to %1 was not sent: a header holds characters that cannot be sent.")
                        .arg(request.url.host()));

        QNetworkRequest netRequest(request.url);
        netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        netRequest.setTransferTimeout(0);
        for (const auto& [name, value] : request.headers)
            netRequest.setRawHeader(name, value);
        std::unique_ptr<HttpTraceSpan> span;
        if (auto instr = g_instrumentation)
            span = instr->begin(netRequest, request.method);

        QNetworkReply* reply = request.body.isEmpty() && request.method == "GET"
                                   ? manager()->get(netRequest)
                                   : manager()->sendCustomRequest(netRequest, request.method, request.body);
        reply->setReadBufferSize(readBufferBytes);
        // A caller's tighter bound on the body bounds a streamed line too.
        auto state = std::make_shared<ReplyState>(std::min(request.maxLineBytes, request.maxBodyBytes));
        state->onLine = onLine;
        state->cap = request.maxBodyBytes;
        QPointer<QNetworkReply> guard(reply);

        // The overall deadline: a body that trickles in a byte at a time never lets the silence
        // time-out pass, so a request answered in one piece also ends at a fixed time.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply, [state, reply] {
            state->deadlinePassed = true;
            reply->abort();
        });
        if (!onLine)
            deadline.start(request.deadlineMs);

        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state, reply, &deadline, &request] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            state->success = status >= 200 && status < 300;
            if (!state->success) {
                state->cap = HttpClient::errorBodyCap;
                if (!deadline.isActive())
                    deadline.start(request.deadlineMs);
            }
            // A declared length over the cap is refused before a byte of it is read.
            bool known = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (state->success && !state->onLine && known && length > state->cap) {
                state->tooLarge = true;
                reply->abort();
            }
        });
        // The time-out measures silence: a long answer that keeps arriving (a streamed reply) goes on,
        // and so does a large body that is still going up.
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&timer](qint64 sent, qint64) {
            if (sent > 0)
                timer.start();
        });
        // Read in pieces of the read buffer's size: a burst the network layer read ahead is never copied
        // whole, and a bound is seen at the first piece beyond it.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [state, reply, &timer, &afterLines] {
            while (reply->bytesAvailable() > 0) {
                const QByteArray chunk = reply->read(readBufferBytes);
                if (chunk.isEmpty() || !takePiece(*state, reply, chunk, timer, afterLines))
                    return;
            }
        });
        QObject::connect(&timer, &QTimer::timeout, reply, [state, reply] {
            state->timedOut = true;
            reply->abort();
        });
        timer.start(request.timeoutMs);
        token.onCancel([guard] {
            if (guard)
                QMetaObject::invokeMethod(guard.data(), [guard] {
                    if (guard)
                        guard->abort();
                });
        });

        if (!reply->isFinished())
            co_await qCoro(reply, &QNetworkReply::finished);
        timer.stop();
        deadline.stop();

        HttpResponse response;
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.headers = reply->rawHeaderPairs();
        response.finalUrl = request.url;
        const QNetworkReply::NetworkError error = reply->error();
        const QString errorText = reply->errorString();
        reply->deleteLater();
        if (span)
            span->responseReceived(response.status, response.headers);

        // A success whose body broke off (the connection dropped, or it could not be decoded) is a
        // failure, not a shorter answer; an error status keeps what arrived of its body.
        const bool broken =
            error != QNetworkReply::NoError && !state->errorBodyCut && (response.status == 0 || response.isSuccess());
        if (state->timedOut || state->deadlinePassed || state->tooLarge || token.isCancelled() || broken) {
            if (span)
                span->end(true);
            if (token.isCancelled())
                throw UserFacingError(QStringLiteral("The request was cancelled."));
            if (state->timedOut)
                throw UserFacingError(
                    QStringLiteral("The server at %1 did not answer in time.").arg(request.url.host()));
            if (state->deadlinePassed)
                throw UserFacingError(
                    QStringLiteral("The server at %1 took too long to send its answer.").arg(request.url.host()));
            if (state->tooLarge)
                throw UserFacingError(QStringLiteral("The answer from %1 was too large.").arg(request.url.host()));
            if (error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError)
                throw UserFacingError(
                    QStringLiteral("The server at %1 sent an answer that could not be read.").arg(request.url.host()));
            // Also what a server that answers with something other than HTTP ends up as.
            if (error == QNetworkReply::RemoteHostClosedError)
                throw UserFacingError(QStringLiteral("The server at %1 closed the connection without a proper answer.")
                                          .arg(request.url.host()));
            throw UserFacingError(QStringLiteral("Could not reach %1: %2").arg(request.url.host(), errorText));
        }
        if (span)
            span->end(response.status >= 400);

        const bool redirect = response.status == 301 || response.status == 302 || response.status == 303 ||
                              response.status == 307 || response.status == 308;
        const QByteArray location = response.header("Location");
        const QUrl next = request.url.resolved(QUrl::fromEncoded(location));
        // Another origin gets neither a body nor a credential: a request that carries one comes back
        // with the redirect as its answer, which its caller reads as the failure it is.
        const bool crossOrigin = !sameOrigin(next, request.url);
        const bool carriesSomething =
            request.method != "GET" || !request.body.isEmpty() ||
            std::any_of(request.headers.cbegin(), request.headers.cend(), [](const HttpHeader& h) {
                const QByteArray lower = h.first.toLower();
                return lower == "authorization" || lower == "cookie" || lower == "proxy-authorization" ||
                       lower.startsWith("x-api-key");
            });
        if (!redirect || location.isEmpty() || !request.followRedirects || (crossOrigin && carriesSomething)) {
            if (state->onLine && state->success) {
                state->finishLines();
                if (afterLines)
                    afterLines();
            }
            response.body = std::move(state->body);
            co_return response;
        }
        if (hop >= request.maxRedirects)
            throw UserFacingError(QStringLiteral("Too many redirects from %1.").arg(request.url.host()));
        if (crossOrigin)
            request.headers.removeIf([](const HttpHeader& h) { return isOriginBoundHeader(h.first); });
        if (response.status == 303 ||
            ((response.status == 301 || response.status == 302) && request.method == "POST")) {
            request.method = "GET";
            request.body.clear();
            request.headers.removeIf([](const HttpHeader& h) {
                return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0 ||
                       h.first.compare("Content-Encoding", Qt::CaseInsensitive) == 0;
            });
        }
        request.url = next;
    }
}
