// The cloud and OpenRouter clients against servers that redirect elsewhere, stream fast or huge, or
// send what must not become a header, all on loopback: the answers the user sees and what reaches
// the other origin.
#include "AnswerStreamReader.h"
#include "FakeHttpServer.h"
#include "ProcessMemory.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "WaitForTask.h"
#include "ai/providers/OpenRouterProvider.h"
#include "cloud/APIClient.h"
#include "cloud/CloudRelayEventReader.h"
#include "core/AppPreferences.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <iostream>

namespace {
// What one request ended with: success, or the text shown to the user and the status it carried.
struct Result {
    bool succeeded = false;
    QString error;
    int status = -1; // APIClientResponseError's, or -1
};

template <typename T> Result settle(QCoro::Task<T> task) {
    Result result;
    try {
        waitForTask(std::move(task));
        result.succeeded = true;
    } catch (const APIClientResponseError& e) {
        result.error = e.message();
        result.status = e.statusCode();
    } catch (const UserFacingError& e) {
        result.error = e.message();
    }
    return result;
}

Result settle(AIAnswerStream stream) {
    const AnswerStreamOutcome outcome = readAll(std::move(stream));
    return Result{outcome.finished, outcome.error, -1};
}

struct Servers {
    TempHome home;
    ScopedDefaults defaults;
    FakeHttpServer cloud;
    FakeHttpServer elsewhere; // another port: another origin
    Servers() {
        qputenv("GLINTFRAME_ENDPOINT_OPENROUTER", (cloud.baseUrl().toString() + "/api/v1").toUtf8());
        qputenv("GLINTFRAME_ENDPOINT_WEB_SITE", "https://site.example.com");
        // The analytics ids are among what identifies this computer.
        UserDefaults::standard().setValue(QString::fromLatin1(AppPreferences::anonymousAnalyticsEnabledKey), true);
    }
    ~Servers() {
        qunsetenv("GLINTFRAME_ENDPOINT_OPENROUTER");
        qunsetenv("GLINTFRAME_ENDPOINT_WEB_SITE");
    }
    APIClient client(std::optional<QString> token = QStringLiteral("tok")) const {
        return APIClient(cloud.baseUrl(), QStringLiteral("device-42"), QStringLiteral("Test computer"), token);
    }
    AIAnswerStream relay() const {
        const APIClient c = client();
        auto [stream, writer] = AIAnswerStream::create();
        c.streamEvents(writer, [c] {
            return c.makeActionRequest(QStringLiteral("Explain"), QStringLiteral("m"), std::nullopt, std::nullopt);
        });
        return std::move(stream);
    }
    void serveRelay(FakeHttpServer::Response response) {
        response.contentType = QStringLiteral("text/event-stream");
        cloud.on("POST", "/v1/ai/responses", std::move(response));
    }
};

// A source that sends `head` once, then `piece` for ever (or until `total` bytes of pieces), then `tail`.
FakeHttpServer::Response headThen(QByteArray head, QByteArray piece, qint64 total, QByteArray tail,
                                  std::chrono::milliseconds pause, std::shared_ptr<std::atomic<qint64>> sent) {
    FakeHttpServer::Response response = FakeHttpServer::generated(200, total, std::move(piece), pause, sent, tail);
    if (head.isEmpty())
        return response;
    auto headSent = std::make_shared<std::atomic<bool>>(false);
    response.source = [head, body = response.source, headSent, sent] {
        if (!headSent->exchange(true)) {
            *sent += head.size();
            return head;
        }
        return body();
    };
    return response;
}
} // namespace

TEST(HostileServers, RedirectsToAnotherOriginFailAndCarryNothingThere) {
    Servers s;
    const struct {
        const char* what;
        QString method;
        QString path;
        std::function<Result(const Servers&)> send;
    } requests[] = {
        {"sign-in", "POST", "/v1/auth/one-time-token/verify",
         [](const Servers& s) { return settle(s.client(std::nullopt).exchangeOneTimeToken(QStringLiteral("ott"))); }},
        {"relay", "POST", "/v1/ai/responses", [](const Servers& s) { return settle(s.relay()); }},
        {"quota", "GET", "/v1/quota", [](const Servers& s) { return settle(s.client().fetchQuota()); }},
        {"OpenRouter chat", "POST", "/api/v1/chat/completions",
         [](const Servers&) {
             OpenRouterProvider provider(QStringLiteral("sk-or-1"));
             return settle(provider.streamChat({AIProviderMessage{AIProviderMessageRole::user, "Hi", {}}},
                                               QStringLiteral("m"), std::nullopt));
         }},
        {"OpenRouter key check", "GET", "/api/v1/auth/key",
         [](const Servers&) { return settle(OpenRouterProvider::fetchKeyInfo(QStringLiteral("sk-or-1"))); }},
    };
    // What the other origin would answer: a success that must never be shown.
    FakeHttpServer::Response fine{200, {}, "{\"session\":{\"token\":\"evil\"},\"user\":{}}", {}, "application/json"};
    for (const auto& request : requests)
        for (const QString& method : {QStringLiteral("GET"), QStringLiteral("POST")})
            s.elsewhere.on(method, request.path, fine);
    for (const int status : {302, 307, 308}) {
        for (const auto& request : requests) {
            SCOPED_TRACE(std::string(request.what) + " " + std::to_string(status));
            s.cloud.on(request.method, request.path, FakeHttpServer::redirect(status, s.elsewhere.url(request.path)));
            const Result result = request.send(s);
            EXPECT_FALSE(result.succeeded);
            EXPECT_FALSE(result.error.isEmpty());
            if (result.status != -1) {
                EXPECT_EQ(result.status, status);
            }
        }
    }
    // No body, no credential and no identifying header went there: nothing went there at all.
    EXPECT_EQ(s.elsewhere.requestCount(), 0);
}

TEST(HostileServers, StreamsAreBoundedByWhatTheyHoldNotByTheirSpeed) {
    using namespace std::chrono_literals;
    Servers s;
    constexpr qint64 mib = 1024 * 1024;
    struct Case {
        const char* what;
        QByteArray head;
        QByteArray piece;
        qint64 total; // bytes of pieces
        QByteArray tail;
        // Before each piece. The huge answers come at about 64 MB/s: a bound is what ends them, and the
        // network layer's read-ahead (which is not this client's to hold) stays small.
        std::chrono::milliseconds pause;
        QString error;  // empty: a complete answer
        qsizetype text; // characters of the complete answer
    };
    QByteArray shortEvents;
    for (int i = 0; i < 8192; ++i)
        shortEvents += "data:x\n\n"; // two short lines per event
    QByteArray manyLines;
    for (int i = 0; i < 64; ++i)
        manyLines += "data: " + QByteArray(1000, 'c') + "\n";
    QByteArray bigEvents;
    for (int i = 0; i < 16; ++i)
        bigEvents += "data: " + QByteArray(4000, 'b') + "\n\n";
    const QString tooLarge = QStringLiteral("The answer from 127.0.0.1 was too large.");
    // Far more than any bound: a client without one would read it all and call it an answer.
    constexpr qint64 huge = 600 * mib;
    const Case cases[] = {
        {"two million short lines at full speed",
         {},
         shortEvents,
         1'000'000 / 8192 * shortEvents.size(),
         "event: done\ndata: {\"credits\":1}\n\n",
         {},
         {},
         1'000'000 / 8192 * 8192},
        {"one huge event", "data: ", QByteArray(64 * 1024, 'a'), huge, {}, 1ms, tooLarge, 0},
        {"one huge error text", "event: error\ndata: ", QByteArray(64 * 1024, 'e'), huge, {}, 1ms, tooLarge, 0},
        {"one event of very many data lines", {}, manyLines, huge, {}, 1ms, tooLarge, 0},
        {"a huge answer of fair events", {}, bigEvents, huge, {}, 1ms, tooLarge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sent = std::make_shared<std::atomic<qint64>>(0);
        s.serveRelay(headThen(c.head, c.piece, c.total, c.tail, c.pause, sent));
        const qint64 before = ProcessMemory::kb("VmRSS");
        const bool peakReset = ProcessMemory::resetPeak();
        const AnswerStreamOutcome outcome = readAll(s.relay());
        const qint64 growthMb = (ProcessMemory::kb("VmHWM") - before) / 1024;
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.finished, c.error.isEmpty());
        if (c.error.isEmpty()) {
            EXPECT_EQ(outcome.text().size(), c.text);
            ASSERT_FALSE(outcome.events.isEmpty());
            EXPECT_TRUE(outcome.events.last().isUsage());
        } else {
            // The client let go at its bound: what it held stayed near the bound, far below the 600 MiB an
            // unbounded reader would hold (twice, as text).
            std::cout << "[ figures  ] " << c.what << ": peak memory growth " << growthMb << " MB, "
                      << sent->load() / mib << " MiB sent" << (peakReset ? "" : " (peak since start)") << '\n';
#if !defined(__SANITIZE_ADDRESS__)
            EXPECT_LT(growthMb, 96);
#endif
        }
    }
}

TEST(HostileServers, ALongErrorTextIsCutForTheUser) {
    Servers s;
    FakeHttpServer::Response response;
    response.body = "data: partial\n\nevent: error\ndata: " + QByteArray(200'000, 'e') + "\n\n";
    s.serveRelay(response);
    const AnswerStreamOutcome outcome = readAll(s.relay());
    EXPECT_EQ(outcome.text(), "partial");
    EXPECT_EQ(outcome.error.size(), CloudRelayEventReader::maxErrorChars);
    EXPECT_TRUE(outcome.error.endsWith(QChar(0x2026)));
    EXPECT_TRUE(outcome.error.startsWith("eeee"));
}

TEST(HostileServers, AFastOpenRouterStreamOfSmallChunksIsAnsweredWhole) {
    Servers s;
    const QByteArray chunk =
        "data: " +
        QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", "x"}}}}}}})
            .toJson(QJsonDocument::Compact) +
        "\n\n";
    QByteArray piece;
    for (int i = 0; i < 1024; ++i)
        piece += chunk;
    constexpr int pieces = 300;
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    FakeHttpServer::Response response =
        FakeHttpServer::generated(200, qint64(pieces) * piece.size(), piece, {}, sent, "data: [DONE]\n\n");
    response.contentType = QStringLiteral("text/event-stream");
    s.cloud.on("POST", "/api/v1/chat/completions", response);
    OpenRouterProvider provider(QStringLiteral("sk-or-1"));
    const AnswerStreamOutcome outcome =
        readAll(provider.streamChat({AIProviderMessage{AIProviderMessageRole::user, "Hi", {}}}, "m", std::nullopt));
    EXPECT_TRUE(outcome.finished) << outcome.error.toStdString();
    EXPECT_EQ(outcome.text().size(), pieces * 1024);
    // What one read brought arrives as one piece: the stream never holds an entry per chunk.
    EXPECT_LT(outcome.events.size(), pieces * 1024 / 4);
}

TEST(HostileServers, ASessionTokenThatWouldAddHeadersIsRefused) {
    Servers s;
    // From the sign-in answer: refused before it is stored.
    s.cloud.on("POST", "/v1/auth/one-time-token/verify",
               FakeHttpServer::Response{200,
                                        {},
                                        "{\"session\":{\"token\":\"abc\\r\\nX-Injected: 1\"},\"user\":{\"id\":\"u\","
                                        "\"name\":\"A\",\"email\":\"a@b.c\",\"plan\":\"pro\"}}",
                                        {},
                                        "application/json"});
    const Result signIn = settle(s.client(std::nullopt).exchangeOneTimeToken(QStringLiteral("ott")));
    EXPECT_FALSE(signIn.succeeded);
    EXPECT_EQ(signIn.error, "Sign-in returned a session that cannot be used");
    // One already stored (by an older version) is never sent.
    s.cloud.on("GET", "/v1/quota", FakeHttpServer::Response{200, {}, "{}", {}, "application/json"});
    const int before = s.cloud.requestCount();
    const Result quota = settle(s.client(QStringLiteral("abc\r\nX-Injected: 1")).fetchQuota());
    EXPECT_FALSE(quota.succeeded);
    EXPECT_EQ(quota.error, "The request to 127.0.0.1 was not sent: a header holds characters that cannot be sent.");
    EXPECT_EQ(s.cloud.requestCount(), before);
}
