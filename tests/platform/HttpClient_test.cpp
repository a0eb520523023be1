#include "FakeHttpServer.h"
#include "ProcessMemory.h"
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

TEST(HttpClientRedirects, NoBodyOrCredentialGoesToAnotherOrigin) {
    struct Case {
        const char* name;
        int status;
        bool otherOrigin;
        QByteArray method;
        bool withCredentials;
        bool followed;
        QString finalMethod;
        bool bodyKept;
    };
    const Case cases[] = {
        {"302 on the same origin", 302, false, "GET", true, true, "GET", false},
        {"302 to another origin with credentials comes back", 302, true, "GET", true, false, "", false},
        {"302 to another origin without credentials", 302, true, "GET", false, true, "GET", false},
        {"307 keeps the method and body", 307, false, "POST", true, true, "POST", true},
        {"307 to another origin comes back", 307, true, "POST", false, false, "", false},
        {"308 to another origin comes back", 308, true, "POST", true, false, "", false},
        {"303 turns a POST into a GET", 303, false, "POST", true, true, "GET", false},
        {"301 with a POST to another origin comes back", 301, true, "POST", false, false, "", false},
    };
    FakeHttpServer first, second;
    FakeHttpServer::Response done;
    done.body = "done";
    for (FakeHttpServer* server : {&first, &second}) {
        server->on("GET", "/end", done);
        server->on("POST", "/end", done);
    }
    // What identifies this computer goes only to the origin it was addressed to, like the credentials.
    const QList<QByteArray> identifying{"x-device-id",  "x-platform",     "x-app-version",
                                        "x-os-version", "x-device-model", "x-analytics-distinct-id"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer& target = c.otherOrigin ? second : first;
        const int arrivedBefore = target.requestCount();
        first.on(QString::fromLatin1(c.method), "/start", FakeHttpServer::redirect(c.status, target.url("/end")));

        HttpRequest request = get(first.url("/start"));
        request.method = c.method;
        request.body = c.method == "POST" ? QByteArray("{\"a\":1}") : QByteArray();
        request.headers = {{"Content-Type", "application/json"}, {"X-Client", "linux"}};
        if (c.withCredentials)
            request.headers << HttpHeader("Authorization", "Bearer secret") << HttpHeader("Cookie", "session=abc")
                            << HttpHeader("X-Api-Key", "k");
        for (const QByteArray& name : identifying)
            request.headers << HttpHeader(name, "id");
        const Outcome outcome = run(request);
        ASSERT_TRUE(outcome.response) << outcome.error.toStdString();
        if (!c.followed) {
            EXPECT_EQ(outcome.response->status, c.status);
            EXPECT_FALSE(outcome.response->isSuccess());
            EXPECT_EQ(target.requestCount(), arrivedBefore) << "the other origin was contacted";
            continue;
        }
        EXPECT_EQ(outcome.response->body, QByteArray("done"));
        EXPECT_EQ(outcome.response->finalUrl, target.url("/end"));

        const auto arrived = target.requests().last();
        EXPECT_EQ(arrived.path, "/end");
        EXPECT_EQ(arrived.method, c.finalMethod);
        EXPECT_EQ(arrived.headers.contains("authorization"), c.withCredentials);
        EXPECT_EQ(arrived.headers.contains("cookie"), c.withCredentials);
        EXPECT_EQ(arrived.headers.contains("x-api-key"), c.withCredentials);
        for (const QByteArray& name : identifying)
            EXPECT_EQ(arrived.headers.contains(QString::fromLatin1(name)), !c.otherOrigin) << name.constData();
        EXPECT_EQ(arrived.headers.value("x-client"), "linux");
        EXPECT_EQ(arrived.body, c.bodyKept ? QByteArray("{\"a\":1}") : QByteArray());
    }
}

TEST(HttpClientHeaders, ValuesWithControlCharactersAreNeverSent) {
    FakeHttpServer server;
    server.on("GET", "/x", FakeHttpServer::Response{});
    for (const QByteArray& value :
         {QByteArray("tok\r\nX-Injected: 1"), QByteArray("tok\nX"), QByteArray("a\0b", 3), QByteArray("a\x7f")}) {
        HttpRequest request = get(server.url("/x"));
        request.headers = {{"Authorization", "Bearer " + value}};
        const Outcome outcome = run(request);
        EXPECT_FALSE(outcome.response);
        EXPECT_EQ(outcome.error,
                  "The request to 127.0.0.1 was not sent: a header holds characters that cannot be sent.");
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(HttpClientRedirects, EndlessRedirectsStopAtTheLimit) {
    FakeHttpServer server;
    server.on("GET", "/loop", FakeHttpServer::redirect(302, server.url("/loop")));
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
        server.on("GET", "/start", FakeHttpServer::redirect(302, QUrl(QString::fromLatin1(location))));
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
    // The peer takes the first 12 MiB of the body slowly (16 KiB a tick, at most about 1.6 MB/s), so sending
    // takes well over the time-out while bytes keep going up the whole time; then it takes the rest as fast
    // as it comes. The peer reads on this thread, so the time-out is long enough that a busy machine's
    // pause between two of its reads is not taken for silence; a slower machine only makes sending longer.
    // The fast rest is larger than what the loopback's buffers hold (a few MiB), so the client's last
    // bytes go up once the peer reads fast: with a small rest the client was done while the peer, still
    // taking the slow part, had megabytes left in the buffers, and on a busy machine the wait for the
    // answer after the last byte went up then lasted longer than the time-out. The fast part reads what
    // has arrived (a read of the body's whole size made a buffer that large at every tick, which a
    // sanitized build on a busy machine took seconds over).
    constexpr qint64 bodySize = 32 * 1024 * 1024, slowPart = 12 * 1024 * 1024;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTimer reader;
    qint64 received = 0;
    QByteArray head;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        socket->setReadBufferSize(16 * 1024);
        auto take = [&, socket] {
            QByteArray data = received < slowPart ? socket->read(16 * 1024) : socket->readAll();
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
    // The slow part alone lasts at least 7.7 s (768 ticks of 10 ms): well over this, which a busy machine's
    // pause of a second or two between reads does not reach.
    request.timeoutMs = 4000;
    const Outcome outcome = run(request);
    ASSERT_TRUE(outcome.response) << outcome.error.toStdString() << " after " << received << " bytes";
    EXPECT_EQ(outcome.response->body, "ok");
    EXPECT_EQ(received, bodySize);
}

namespace {} // namespace

TEST(HttpClientLimits, AHugeAnswerEndsAtTheCapWithoutBeingHeldInMemory) {
    FakeHttpServer server;
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    constexpr qint64 gib = qint64(1) << 30;
    server.on("GET", "/huge", FakeHttpServer::generated(200, gib, QByteArray(64 * 1024, 'x'), {}, sent));

    const qint64 before = ProcessMemory::kb("VmRSS");
    const bool peakReset = ProcessMemory::resetPeak();
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = run(get(server.url("/huge")));
    const qint64 elapsedMs = clock.elapsed();
    const qint64 peak = ProcessMemory::kb("VmHWM");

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
    server.on("GET", "/endless", FakeHttpServer::generated(500, -1, QByteArray(16 * 1024, 'e'), {}, sent));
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
    // 2 KiB every 100 ms is progress enough for the time-out, and never ends.
    FakeHttpServer server;
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    const QByteArray piece(2048, 'x');
    server.on("GET", "/drip", FakeHttpServer::generated(200, -1, piece, std::chrono::milliseconds(100), sent));
    server.on("GET", "/drip-error", FakeHttpServer::generated(503, -1, piece, std::chrono::milliseconds(100), sent));
    for (const char* path : {"/drip", "/drip-error"}) {
        SCOPED_TRACE(path);
        HttpRequest request = get(server.url(path));
        request.timeoutMs = 1000;
        request.deadlineMs = 1500;
        request.maxBodyBytes = qint64(1) << 30;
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

TEST(HttpClientLimits, AByteNowAndThenIsNoAnswer) {
    // A byte every 200 ms restarted the silence time-out for ever; an answer read in one piece must bring
    // more than that within each time-out. A stream's lines are progress of their own.
    FakeHttpServer server;
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    server.on("GET", "/drip", FakeHttpServer::generated(200, -1, "x", std::chrono::milliseconds(200), sent));
    server.on("GET", "/drip-error", FakeHttpServer::generated(503, -1, "x", std::chrono::milliseconds(200), sent));
    for (const char* path : {"/drip", "/drip-error"}) {
        SCOPED_TRACE(path);
        HttpRequest request = get(server.url(path));
        request.timeoutMs = 1000;
        request.deadlineMs = 60'000;
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome =
            QByteArray(path) == "/drip-error" ? run(request, [](const QByteArray&) {}) : run(request);
        EXPECT_EQ(outcome.error, "The server at 127.0.0.1 did not answer in time.");
        EXPECT_LT(clock.elapsed(), 5000);
    }
}

TEST(HttpClientStreams, AFastStreamOfShortLinesIsReadWhole) {
    // Two million 7-byte lines as fast as the loopback carries them: the stream is never "too large"
    // because the reader lags, and only an incomplete line is ever held.
    FakeHttpServer server;
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    QByteArray piece;
    for (int i = 0; i < 8192; ++i)
        piece += "line-x\n";
    constexpr qint64 lines = 2'000'000;
    const qint64 total = lines * 7;
    // Whole pieces up to the total, the rest as the tail.
    const qint64 wholePieces = total / piece.size();
    server.on("GET", "/lines",
              FakeHttpServer::generated(200, wholePieces * piece.size(), piece, {}, sent,
                                        piece.left(total - wholePieces * piece.size())));
    qint64 received = 0;
    bool allSame = true;
    const Outcome outcome = run(get(server.url("/lines")), [&](const QByteArray& line) {
        ++received;
        allSame = allSame && line == "line-x";
    });
    ASSERT_TRUE(outcome.response) << outcome.error.toStdString();
    EXPECT_EQ(received, lines);
    EXPECT_TRUE(allSame);
}

TEST(HttpClientStreams, OneLineOverItsCapEndsTheStream) {
    FakeHttpServer server;
    for (const QByteArray& method : {QByteArray("GET"), QByteArray("POST")}) {
        SCOPED_TRACE(method.constData());
        auto sent = std::make_shared<std::atomic<qint64>>(0);
        // About 64 MB/s: the bound is what ends it, not how far the network layer reads ahead.
        server.on(QString::fromLatin1(method), "/long",
                  FakeHttpServer::generated(200, qint64(1) << 30, QByteArray(64 * 1024, 'y'),
                                            std::chrono::milliseconds(1), sent));
        HttpRequest request = get(server.url("/long"));
        request.method = method;
        request.body = method == "POST" ? QByteArray("{}") : QByteArray();
        request.maxLineBytes = 1024 * 1024;
        const Outcome outcome = run(request, [](const QByteArray&) {});
        EXPECT_EQ(outcome.error, "The answer from 127.0.0.1 was too large.");
        EXPECT_LT(sent->load(), 16 * 1024 * 1024) << "the client went on reading after the cap";
    }
}
