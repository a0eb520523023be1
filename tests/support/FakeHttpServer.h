#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

// A scripted HTTP server on 127.0.0.1 (a free port), running on its own thread. Routes answer with a
// fixed response or with chunks sent one after another (for streamed bodies such as server-sent
// events); every request is recorded.
class FakeHttpServer {
public:
    struct Request {
        QString method;
        QString path; // without the query
        QString query;
        QMap<QString, QString> headers; // names in lower case
        QByteArray body;
    };
    struct Chunk {
        QByteArray data;
        std::chrono::milliseconds delayBefore{0};
    };
    struct Response {
        int status = 200;
        QMap<QString, QString> headers;
        QByteArray body;
        // When not empty the body is sent chunked, chunk by chunk, and `body` is ignored.
        QList<Chunk> chunks;
        QString contentType = QStringLiteral("application/json");
        // When set, the body is sent chunked from this source, called on the server's thread for each
        // next piece until it answers an empty one or the client has gone: for endless or huge answers.
        std::function<QByteArray()> source;
    };
    using Handler = std::function<Response(const Request&)>;

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const { return port_; }
    QUrl baseUrl() const; // http://127.0.0.1:<port>
    QUrl url(const QString& path) const;

    // method "GET", "POST", … ; path matched exactly. A later route for the same pair replaces it.
    void on(const QString& method, const QString& path, Response response);
    void on(const QString& method, const QString& path, Handler handler);

    // A redirect to `target` (absolute: another server's URL makes it another origin).
    static Response redirect(int status, const QUrl& target);
    // An answer of `total` bytes (endless when total < 0) sent from a source as fast as the client takes
    // it, in pieces of `piece` bytes with `pause` before each, then `tail`. `sent` counts what went out
    // (the tail included): how far a client read before it let go. The type is one the server does not
    // compress, so what arrives is exactly what the source gives.
    static Response generated(int status, qint64 total, QByteArray piece, std::chrono::milliseconds pause,
                              std::shared_ptr<std::atomic<qint64>> sent, QByteArray tail = {});
    // The body cut into pieces of `size` bytes (the last may be shorter), each sent after `delay`.
    static QList<Chunk> chunked(const QByteArray& body, int size, std::chrono::milliseconds delay = {});
    // Chunked answers whose client went away before the last piece (a reader that stopped early).
    int interruptedStreams() const;
    // Waits (processing Qt events) until n chunked answers were cut short or timeout passes.
    bool waitForInterruptedStreams(int n, int timeoutMs = 30000) const;

    QList<Request> requests() const;
    int requestCount() const;
    // Waits (processing Qt events) until at least n requests arrived or timeout passes.
    bool waitForRequests(int n, int timeoutMs = 30000) const;

private:
    void handle(const std::string& method, const void* req, void* res);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    QMap<QString, Handler> routes_;
    QList<Request> requests_;
    int interrupted_ = 0;
};
