#include "FakeHttpServer.h"
#include "platform/HttpClient.h"
#include "platform/UserFacingError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

namespace {
// What a request ended with: a response, or the text of the error shown to the user.
struct Outcome {
    std::optional<HttpResponse> response;
    QString error;
};

QCoro::Task<Outcome> attempt(HttpRequest request, std::function<void(const QByteArray&)> onLine,
                             CancellationToken token) {
    Outcome outcome;
    try {
        if (onLine)
            outcome.response = co_await HttpClient::shared().streamLines(std::move(request), std::move(onLine), token);
        else
            outcome.response = co_await HttpClient::shared().send(std::move(request), token);
    } catch (const UserFacingError& error) {
        outcome.error = error.message();
    }
    co_return outcome;
}

Outcome run(HttpRequest request, std::function<void(const QByteArray&)> onLine = {}, CancellationToken token = {}) {
    return QCoro::waitFor(attempt(std::move(request), std::move(onLine), std::move(token)));
}

HttpRequest get(const QUrl& url) {
    HttpRequest request;
    request.url = url;
    return request;
}

FakeHttpServer::Response redirectTo(int status, const QUrl& target) {
    FakeHttpServer::Response response;
    response.status = status;
    response.headers.insert("Location", target.toString());
    return response;
}

// A peer on the test's own thread that speaks raw bytes: the test decides when each part of the
// answer goes out, so it can wait for the client to react between two parts, or send nonsense.
class RawHttpPeer {
public:
    std::function<void(QTcpSocket*)> onRequest;

    RawHttpPeer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            sockets_ << socket;
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                const bool complete = received->contains("\r\n\r\n");
                *received += socket->readAll();
                if (!complete && received->contains("\r\n\r\n") && onRequest)
                    onRequest(socket);
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/raw").arg(server_.serverPort())); }

    static void startChunked(QTcpSocket* socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
    }
    static void chunk(QTcpSocket* socket, const QByteArray& data) {
        socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
        socket->flush();
    }
    static void endChunked(QTcpSocket* socket) {
        socket->write("0\r\n\r\n");
        socket->flush();
    }

private:
    QTcpServer server_;
    QList<QPointer<QTcpSocket>> sockets_;
};
} // namespace

TEST(HttpClientRedirects, CredentialsStayWithTheirOriginAndMethodsFollowTheStatus) {
    struct Case {
        const char* name;
        int status;
        bool otherOrigin;
        QByteArray method;
        bool credentialsKept;
        QString finalMethod;
        bool bodyKept;
    };
    const Case cases[] = {
        {"302 on the same origin", 302, false, "GET", true, "GET", false},
        {"302 to another origin", 302, true, "GET", false, "GET", false},
        {"307 keeps the method and body", 307, false, "POST", true, "POST", true},
        {"308 to another origin keeps the body, not the credentials", 308, true, "POST", false, "POST", true},
        {"303 turns a POST into a GET", 303, false, "POST", true, "GET", false},
        {"301 turns a POST into a GET", 301, true, "POST", false, "GET", false},
    };
    FakeHttpServer first, second;
    FakeHttpServer::Response done;
    done.body = "done";
    for (FakeHttpServer* server : {&first, &second}) {
        server->on("GET", "/end", done);
        server->on("POST", "/end", done);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer& target = c.otherOrigin ? second : first;
        first.on(QString::fromLatin1(c.method), "/start", redirectTo(c.status, target.url("/end")));

        HttpRequest request = get(first.url("/start"));
        request.method = c.method;
        request.body = c.method == "POST" ? QByteArray("{\"a\":1}") : QByteArray();
        request.headers = {{"Authorization", "Bearer secret"},
                           {"Cookie", "session=abc"},
                           {"X-Api-Key", "k"},
                           {"X-Device-Id", "device-1"},
                           {"Content-Type", "application/json"},
                           {"X-Client", "linux"}};
        const Outcome outcome = run(request);
        ASSERT_TRUE(outcome.response) << outcome.error.toStdString();
        EXPECT_EQ(outcome.response->body, QByteArray("done"));
        EXPECT_EQ(outcome.response->finalUrl, target.url("/end"));

        const auto arrived = target.requests().last();
        EXPECT_EQ(arrived.path, "/end");
        EXPECT_EQ(arrived.method, c.finalMethod);
        EXPECT_EQ(arrived.headers.contains("authorization"), c.credentialsKept);
        EXPECT_EQ(arrived.headers.contains("cookie"), c.credentialsKept);
        EXPECT_EQ(arrived.headers.contains("x-api-key"), c.credentialsKept);
        EXPECT_EQ(arrived.headers.contains("x-device-id"), c.credentialsKept);
        EXPECT_EQ(arrived.headers.value("x-client"), "linux");
        EXPECT_EQ(arrived.body, c.bodyKept ? QByteArray("{\"a\":1}") : QByteArray());
    }
}

TEST(HttpClientRedirects, EndlessRedirectsStopAtTheLimit) {
    FakeHttpServer server;
    server.on("GET", "/loop", redirectTo(302, server.url("/loop")));
    HttpRequest request = get(server.url("/loop"));
    request.maxRedirects = 3;
    const Outcome outcome = run(request);
    EXPECT_FALSE(outcome.response);
    EXPECT_EQ(outcome.error, "Too many redirects from 127.0.0.1.");
    EXPECT_EQ(server.requestCount(), 4);
}

TEST(HttpClientRedirects, UnsafeTargetsAreRefusedBeforeAnyContact) {
    FakeHttpServer server;
    for (const char* location : {"http://example.com/plain", "file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        SCOPED_TRACE(location);
        server.on("GET", "/start", redirectTo(302, QUrl(QString::fromLatin1(location))));
        const Outcome outcome = run(get(server.url("/start")));
        EXPECT_FALSE(outcome.response);
        EXPECT_TRUE(outcome.error.contains("is not allowed")) << outcome.error.toStdString();
    }
}

TEST(HttpClientLimits, ErrorBodiesAreCappedAndReturned) {
    FakeHttpServer server;
    FakeHttpServer::Response failure;
    failure.status = 500;
    failure.body = QByteArray(200 * 1024, 'e');
    server.on("GET", "/fail", failure);

    const Outcome plain = run(get(server.url("/fail")));
    ASSERT_TRUE(plain.response) << plain.error.toStdString();
    EXPECT_EQ(plain.response->status, 500);
    EXPECT_EQ(plain.response->body.size(), HttpClient::errorBodyCap);

    QList<QByteArray> lines;
    const Outcome streamed = run(get(server.url("/fail")), [&](const QByteArray& line) { lines << line; });
    ASSERT_TRUE(streamed.response) << streamed.error.toStdString();
    EXPECT_EQ(streamed.response->status, 500);
    EXPECT_EQ(streamed.response->body.size(), HttpClient::errorBodyCap);
    EXPECT_TRUE(lines.isEmpty());
}

TEST(HttpClientLimits, OversizedAnswersEndWithAClearError) {
    FakeHttpServer server;
    FakeHttpServer::Response big;
    big.body = QByteArray(5000, 'x');
    server.on("GET", "/big", big);
    HttpRequest request = get(server.url("/big"));
    request.maxBodyBytes = 1000;
    EXPECT_EQ(run(request).error, "The answer from 127.0.0.1 was too large.");

    // A streamed line that never ends is bounded the same way.
    int lines = 0;
    EXPECT_EQ(run(request, [&](const QByteArray&) { ++lines; }).error, "The answer from 127.0.0.1 was too large.");
    EXPECT_EQ(lines, 0);
}

TEST(HttpClientLimits, ASilentServerTimesOut) {
    RawHttpPeer peer; // reads the request and never answers
    HttpRequest request = get(peer.url());
    request.timeoutMs = 200;
    EXPECT_EQ(run(request).error, "The server at 127.0.0.1 did not answer in time.");
}

TEST(HttpClientLimits, TheTimeOutCountsSilenceNotTheLengthOfAStream) {
    // A long answer that keeps arriving is not cut off: only a pause longer than the time-out is.
    RawHttpPeer peer;
    QTimer ticker;
    int sent = 0;
    peer.onRequest = [&](QTcpSocket* socket) {
        RawHttpPeer::startChunked(socket);
        QObject::connect(&ticker, &QTimer::timeout, socket, [&, socket] {
            if (++sent <= 8) {
                RawHttpPeer::chunk(socket, "tick " + QByteArray::number(sent) + "\n");
                return;
            }
            ticker.stop();
            RawHttpPeer::endChunked(socket);
        });
        ticker.start(100);
    };
    HttpRequest request = get(peer.url());
    request.timeoutMs = 400;
    QList<QByteArray> lines;
    const Outcome outcome = run(request, [&](const QByteArray& line) { lines << line; });
    ASSERT_TRUE(outcome.response) << outcome.error.toStdString();
    EXPECT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.last(), "tick 8");
}

TEST(HttpClientStreams, LinesArriveWhileTheAnswerIsStillComing) {
    // The rest of the answer is sent only once the client has handed on the first line: a client that
    // waited for the whole body would never see it and time out.
    RawHttpPeer peer;
    QPointer<QTcpSocket> connection;
    peer.onRequest = [&](QTcpSocket* socket) {
        connection = socket;
        RawHttpPeer::startChunked(socket);
        RawHttpPeer::chunk(socket, "data: first\r\nda");
    };
    QList<QByteArray> lines;
    HttpRequest request = get(peer.url());
    request.timeoutMs = 3000;
    const Outcome outcome = run(request, [&](const QByteArray& line) {
        lines << line;
        if (line == "data: first" && connection) {
            RawHttpPeer::chunk(connection, "ta: second\n\n");
            RawHttpPeer::chunk(connection, "last without a line feed");
            RawHttpPeer::endChunked(connection);
        }
    });
    ASSERT_TRUE(outcome.response) << outcome.error.toStdString();
    EXPECT_EQ(lines, (QList<QByteArray>{"data: first", "data: second", "", "last without a line feed"}));
}

TEST(HttpClientStreams, AMalformedAnswerGivesAClearError) {
    RawHttpPeer peer;
    peer.onRequest = [](QTcpSocket* socket) {
        socket->write("this is not HTTP at all\r\n\r\n");
        socket->flush();
        socket->disconnectFromHost();
    };
    HttpRequest request = get(peer.url());
    request.timeoutMs = 3000;
    const Outcome outcome = run(request);
    EXPECT_FALSE(outcome.response);
    EXPECT_EQ(outcome.error.toStdString(), "The server at 127.0.0.1 closed the connection without a proper answer.");
}

TEST(HttpClientStreams, CancellingEndsAWaitingRequest) {
    RawHttpPeer peer;
    CancellationToken token;
    QTimer::singleShot(50, [token] { token.cancel(); });
    HttpRequest request = get(peer.url());
    request.timeoutMs = 10'000;
    EXPECT_EQ(run(request, {}, token).error, "The request was cancelled.");
}

TEST(HttpClientLimits, ALargeBodyStillGoingUpIsNotSilence) {
    // The peer takes the first 8 MiB of the body slowly (about 6 MB/s), so sending takes well over the
    // time-out while bytes keep going up the whole time; then it takes the rest as fast as it comes.
    constexpr qint64 bodySize = 16 * 1024 * 1024, slowPart = 8 * 1024 * 1024;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTimer reader;
    qint64 received = 0;
    QByteArray head;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        socket->setReadBufferSize(64 * 1024);
        auto take = [&, socket] {
            QByteArray data = socket->read(received < slowPart ? 64 * 1024 : bodySize);
            if (!head.contains("\r\n\r\n")) {
                head += data;
                const qsizetype end = head.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                data = head.mid(end + 4);
            }
            received += data.size();
            if (received >= slowPart)
                socket->setReadBufferSize(0);
            if (received >= bodySize) {
                reader.stop();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                socket->flush();
            }
        };
        QObject::connect(&reader, &QTimer::timeout, socket, take);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, take] {
            if (received >= slowPart)
                take();
        });
        reader.start(10);
    });
    HttpRequest request;
    request.method = "PUT";
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/upload").arg(server.serverPort()));
    request.body = QByteArray(bodySize, 'x');
    request.timeoutMs = 500;
    const Outcome outcome = run(request);
    ASSERT_TRUE(outcome.response) << outcome.error.toStdString() << " after " << received << " bytes";
    EXPECT_EQ(outcome.response->body, "ok");
    EXPECT_EQ(received, bodySize);
}

namespace {
// A field of /proc/self/status in KiB (VmRSS, VmHWM), or -1.
qint64 processMemoryKb(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// An answer of `total` bytes (or endless with total < 0), sent as fast as the client takes it, in
// pieces of `piece` bytes with `pause` between them. Counts what went out.
FakeHttpServer::Response generated(int status, qint64 total, QByteArray piece, std::chrono::milliseconds pause,
                                   std::shared_ptr<std::atomic<qint64>> sent) {
    FakeHttpServer::Response response;
    response.status = status;
    // A type the fake server does not compress: what arrives is exactly what the source gives.
    response.contentType = QStringLiteral("application/octet-stream");
    response.source = [=] {
        if (total >= 0 && *sent >= total)
            return QByteArray();
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        *sent += piece.size();
        return piece;
    };
    return response;
}
} // namespace

TEST(HttpClientLimits, AHugeAnswerEndsAtTheCapWithoutBeingHeldInMemory) {
    FakeHttpServer server;
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    constexpr qint64 gib = qint64(1) << 30;
    server.on("GET", "/huge", generated(200, gib, QByteArray(64 * 1024, 'x'), {}, sent));

    const qint64 before = processMemoryKb("VmRSS");
    // Writing 5 starts the peak (VmHWM) afresh; where that is refused, the peak since start serves.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    const bool peakReset = clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
    clearRefs.close();
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = run(get(server.url("/huge")));
    const qint64 elapsedMs = clock.elapsed();
    const qint64 peak = processMemoryKb("VmHWM");

    EXPECT_EQ(outcome.error, "The answer from 127.0.0.1 was too large.");
    EXPECT_LT(sent->load(), gib / 4) << "the client went on reading after its cap";
    ASSERT_GT(before, 0);
    const qint64 growthMb = (peak - before) / 1024;
    std::cout << "[ figures  ] 1 GiB answer, 16 MiB cap: peak memory growth " << growthMb << " MB, "
              << sent->load() / 1024 << " KiB sent before the end, " << elapsedMs << " ms"
              << (peakReset ? "" : " (peak since start)") << '\n';
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine: the peak says nothing about the program there.
    (void)growthMb;
#else
    EXPECT_LT(growthMb, 64);
#endif
}

TEST(HttpClientLimits, AnEndlessErrorBodyIsCutAtItsCap) {
    FakeHttpServer server;
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    server.on("GET", "/endless", generated(500, -1, QByteArray(16 * 1024, 'e'), {}, sent));
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in one piece");
        HttpRequest request = get(server.url("/endless"));
        request.deadlineMs = 60'000;
        const Outcome outcome = streamed ? run(request, [](const QByteArray&) {}) : run(request);
        ASSERT_TRUE(outcome.response) << outcome.error.toStdString();
        EXPECT_EQ(outcome.response->status, 500);
        EXPECT_EQ(outcome.response->body.size(), HttpClient::errorBodyCap);
    }
}

TEST(HttpClientLimits, ATricklingAnswerEndsAtTheDeadline) {
    // A byte every 100 ms keeps the silence time-out from ever passing.
    FakeHttpServer server;
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    server.on("GET", "/drip", generated(200, -1, "x", std::chrono::milliseconds(100), sent));
    server.on("GET", "/drip-error", generated(503, -1, "x", std::chrono::milliseconds(100), sent));
    for (const char* path : {"/drip", "/drip-error"}) {
        SCOPED_TRACE(path);
        HttpRequest request = get(server.url(path));
        request.timeoutMs = 1000;
        request.deadlineMs = 1500;
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome =
            QByteArray(path) == "/drip-error" ? run(request, [](const QByteArray&) {}) : run(request);
        const qint64 elapsedMs = clock.elapsed();
        EXPECT_EQ(outcome.error, "The server at 127.0.0.1 took too long to send its answer.");
        std::cout << "[ figures  ] trickle " << path << ": ended after " << elapsedMs << " ms (deadline 1500 ms)\n";
        EXPECT_LT(elapsedMs, 6000);
    }
}
