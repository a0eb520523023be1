/*
 * Runs an httplib server on its own thread and answers from a table of routes. Catch-all handlers
 * pass requests to handle(), which records each one, looks up its Handler and sends the Response
 * as a whole body, a list of chunks or pieces pulled from a source. The routes, the recorded
 * requests and the interruption count are shared with the test's thread under mutex_. The wait
 * functions poll those counts while processing Qt events, so a client living in the test's thread
 * can go on working.
 */
#include "FakeHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <httplib.h>

namespace {
// Only the method is normalised: "get" and "GET" with /a both give "GET /a", while the path stays
// case-sensitive.
QString key(const QString& method, const QString& path) {
    return method.toUpper() + QLatin1Char(' ') + path;
}
} // namespace

FakeHttpServer::FakeHttpServer() : server_(std::make_unique<httplib::Server>()) {
    auto dispatch = [this](const char* method) {
        return [this, method](const httplib::Request& req, httplib::Response& res) { handle(method, &req, &res); };
    };
    server_->Get(".*", dispatch("GET"));
    server_->Post(".*", dispatch("POST"));
    server_->Put(".*", dispatch("PUT"));
    server_->Delete(".*", dispatch("DELETE"));
    server_->Patch(".*", dispatch("PATCH"));
    // One request per connection: an idle keep-alive connection would hold stop() for its whole time-out.
    server_->set_keep_alive_max_count(1);
    server_->set_keep_alive_timeout(1);
    // Binding before the thread starts means the port is known when the constructor returns and is
    // not written again, so it is read without the lock.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the loop has started would leave the thread listening for ever.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the poll's interval
}

FakeHttpServer::~FakeHttpServer() {
    // stop() makes the listening call return, which lets the join end. The join must come before
    // the members go, as the handlers use this object.
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

QUrl FakeHttpServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_));
}

QUrl FakeHttpServer::url(const QString& path) const {
    // A missing leading slash is added, so "a" and "/a" give the same URL.
    return QUrl(baseUrl().toString() + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path));
}

void FakeHttpServer::on(const QString& method, const QString& path, Response response) {
    on(method, path, [response](const Request&) { return response; });
}

void FakeHttpServer::on(const QString& method, const QString& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.insert(key(method, path), std::move(handler));
}

QList<FakeHttpServer::Request> FakeHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

FakeHttpServer::Response FakeHttpServer::redirect(int status, const QUrl& target) {
    Response response;
    response.status = status;
    response.headers.insert(QStringLiteral("Location"), target.toString(QUrl::FullyEncoded));
    response.body = "{}";
    return response;
}

FakeHttpServer::Response FakeHttpServer::generated(int status, qint64 total, QByteArray piece,
                                                   std::chrono::milliseconds pause,
                                                   std::shared_ptr<std::atomic<qint64>> sent, QByteArray tail) {
    Response response;
    response.status = status;
    response.contentType = QStringLiteral("application/octet-stream");
    // The source is copied along with its Response, so its state sits behind shared pointers. A
    // second request to the same route therefore continues from the counts the first one left.
    auto tailSent = std::make_shared<std::atomic<bool>>(false);
    response.source = [=] {
        // The total is checked before each piece and pieces go out whole: with total 8 and pieces
        // of 4, two pieces are sent and the third call moves on to the tail.
        if (total >= 0 && *sent >= total) {
            // The exchange lets the tail out once; the call after it gets the empty piece that
            // ends the body.
            if (tail.isEmpty() || tailSent->exchange(true))
                return QByteArray();
            *sent += tail.size();
            return tail;
        }
        if (pause.count() > 0) // the pace the test asked of this server
            std::this_thread::sleep_for(pause);
        *sent += piece.size();
        return piece;
    };
    return response;
}

QList<FakeHttpServer::Chunk> FakeHttpServer::chunked(const QByteArray& body, int size,
                                                     std::chrono::milliseconds delay) {
    QList<Chunk> chunks;
    // A body of 10 bytes with size 4 gives pieces of 4, 4 and 2. The size must be above 0 for the
    // loop to advance. An empty body gives an empty list, which handle() answers as a plain body.
    for (qsizetype at = 0; at < body.size(); at += size)
        chunks.append(Chunk{body.mid(at, size), delay});
    return chunks;
}

int FakeHttpServer::interruptedStreams() const {
    std::lock_guard lock(mutex_);
    return interrupted_;
}

bool FakeHttpServer::waitForInterruptedStreams(int n, int timeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    // The count is tested before the clock, so a count already reached succeeds even with a
    // time-out of 0.
    while (interruptedStreams() < n) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2); // the poll's interval
    }
    return true;
}

int FakeHttpServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return int(requests_.size());
}

bool FakeHttpServer::waitForRequests(int n, int timeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    while (requestCount() < n) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2); // the poll's interval
    }
    return true;
}

void FakeHttpServer::handle(const std::string& method, const void* rawReq, void* rawRes) {
    // The header only forward-declares httplib's server, so the request and response arrive as
    // void pointers; these casts must match what dispatch passes.
    const auto& req = *static_cast<const httplib::Request*>(rawReq);
    auto& res = *static_cast<httplib::Response*>(rawRes);
    Request recorded;
    recorded.method = QString::fromStdString(method);
    recorded.path = QString::fromStdString(req.path);
    QStringList queryParts;
    for (const auto& [k, v] : req.params)
        queryParts << QString::fromStdString(k) + QLatin1Char('=') + QString::fromStdString(v);
    // The query is rebuilt from the parameters httplib parsed, so escapes are already decoded and
    // the text can differ from what the client sent.
    recorded.query = queryParts.join(QLatin1Char('&'));
    // The map holds one value per name, so for a repeated header the last one visited stays.
    for (const auto& [k, v] : req.headers)
        recorded.headers.insert(QString::fromStdString(k).toLower(), QString::fromStdString(v));
    recorded.body = QByteArray::fromStdString(req.body);

    Handler handler;
    {
        // The request is recorded before the route is known, so unrouted ones count too. The
        // handler is copied out and called after the lock is released: it may be slow, or may
        // itself call on() or requests(), which take the same mutex.
        std::lock_guard lock(mutex_);
        requests_.append(recorded);
        handler = routes_.value(key(recorded.method, recorded.path));
    }
    if (!handler) {
        res.status = 404;
        res.set_content("{\"error\":\"no route\"}", "application/json");
        return;
    }
    const Response response = handler(recorded);
    res.status = response.status;
    for (auto it = response.headers.begin(); it != response.headers.end(); ++it)
        res.set_header(it.key().toStdString(), it.value().toStdString());
    // A source wins over chunks, and chunks win over the plain body.
    if (response.source) {
        res.set_chunked_content_provider(response.contentType.toStdString(),
                                         [source = response.source](size_t, httplib::DataSink& sink) {
                                             for (;;) {
                                                 const QByteArray piece = source();
                                                 if (piece.isEmpty())
                                                     break;
                                                 if (!sink.write(piece.constData(), size_t(piece.size())))
                                                     return false;
                                             }
                                             sink.done();
                                             return true;
                                         });
        return;
    }
    if (response.chunks.isEmpty()) {
        res.set_content(response.body.toStdString(), response.contentType.toStdString());
        return;
    }
    // The provider runs after this function has returned, so it needs its own hold on the chunks.
    auto chunks = std::make_shared<QList<Chunk>>(response.chunks);
    res.set_chunked_content_provider(
        response.contentType.toStdString(), [this, chunks](size_t, httplib::DataSink& sink) {
            for (const Chunk& c : *chunks) {
                if (c.delayBefore.count() > 0) // the pace the test asked of this server
                    std::this_thread::sleep_for(c.delayBefore);
                // Tested after the pause, so a client that left during it is noticed before the
                // next write. Returning false makes httplib abandon the answer.
                if (!sink.is_writable() || !sink.write(c.data.constData(), size_t(c.data.size()))) {
                    std::lock_guard lock(mutex_);
                    ++interrupted_;
                    return false;
                }
            }
            sink.done();
            return true;
        });
}
