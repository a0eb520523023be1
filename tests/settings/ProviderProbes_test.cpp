/*
 * Runs the OpenAI, Anthropic and Ollama connection checks against local fake HTTP servers and
 * compares both the verdict and the requests the servers recorded. The keyed checks find their
 * server through environment variables, while Ollama's takes the address as an argument. Each
 * check passes through one helper that waits for its task and turns the result into a string, so a
 * table row can state success as an empty text. The variables and the shortened time-outs outlast
 * a single check, so they have to be undone before another test runs.
 */
#include "FakeHttpServer.h"
#include "TempHome.h"
#include "ThreadSignal.h"
#include "WaitForTask.h"
#include "platform/UserFacingError.h"
#include "settings/ProviderConnectionProbes.h"

#include <QElapsedTimer>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {
// The probe's verdict: empty on success, else the text the pane shows in red.
QString outcome(QCoro::Task<> task) {
    // Only a UserFacingError becomes a text; any other exception passes on to the test instead of
    // being taken for a verdict.
    try {
        waitForTask(std::move(task));
        return {};
    } catch (const UserFacingError& error) {
        return error.message();
    }
}

// Points both keyed checks at its own server for as long as it lives. The variables belong to the
// whole process, so two of these must not overlap: the later one would take over the address, and
// the first to go would unset it for both.
struct ProbeServers {
    FakeHttpServer server;
    ProbeServers() {
        qputenv("GLINTFRAME_ENDPOINT_OPENAI", (server.baseUrl().toString() + "/v1").toUtf8());
        qputenv("GLINTFRAME_ENDPOINT_ANTHROPIC", (server.baseUrl().toString() + "/v1").toUtf8());
    }
    // Runs before the server member is destroyed, so the variables never name a server that is
    // gone. It also runs when an ASSERT leaves the test early.
    ~ProbeServers() {
        qunsetenv("GLINTFRAME_ENDPOINT_OPENAI");
        qunsetenv("GLINTFRAME_ENDPOINT_ANTHROPIC");
    }
};
} // namespace

// What the OpenAI and Anthropic checks say for each answer of the model list.
TEST(ProviderProbes, KeyedChecksReadStatusAndErrorMessage) {
    struct Case {
        int status;
        QByteArray body;
        QString contentType;
        QString expected;
    };
    // The rows fix an order of precedence: a 2xx succeeds whatever its body, 401 gives a fixed
    // text even though the server sent its own, and other statuses show error.message if it is a
    // string. Otherwise the status is shown, so the number 42 as message gives "HTTP 400".
    const QList<Case> cases = {
        {200, "not json", QStringLiteral("text/plain"), QString()},
        {204, "", QStringLiteral("application/json"), QString()},
        {401, R"({"error":{"message":"Incorrect API key provided"}})", QStringLiteral("application/json"),
         QStringLiteral("Invalid API key")},
        {403, R"({"error":{"message":"Project not allowed"}})", QStringLiteral("application/json"),
         QStringLiteral("Project not allowed")},
        {429, R"({"type":"error","error":{"type":"rate_limit_error","message":"Slow down"}})",
         QStringLiteral("application/json"), QStringLiteral("Slow down")},
        {500, "<html><body>Bad gateway</body></html>", QStringLiteral("text/html"), QStringLiteral("HTTP 500")},
        {500, "", QStringLiteral("application/json"), QStringLiteral("HTTP 500")},
        {400, R"({"error":"plain string"})", QStringLiteral("application/json"), QStringLiteral("HTTP 400")},
        {400, R"({"error":{"message":42}})", QStringLiteral("application/json"), QStringLiteral("HTTP 400")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.status).arg(QString::fromUtf8(c.body)).toStdString());
        // A new server for each row starts with no recorded requests, which the count of two and
        // the indexes below rely on.
        ProbeServers servers;
        servers.server.on(QStringLiteral("GET"), QStringLiteral("/v1/models"),
                          FakeHttpServer::Response{c.status, {}, c.body, {}, c.contentType, {}});
        EXPECT_EQ(outcome(ProviderConnectionProbes::testOpenAI(QStringLiteral("sk-test"))), c.expected);
        EXPECT_EQ(outcome(ProviderConnectionProbes::testAnthropic(QStringLiteral("sk-ant"))), c.expected);
        const auto requests = servers.server.requests();
        // Stops here on a mismatch because the next lines index the list. Exactly two requests
        // also means that neither check retries, even after 429 or 500.
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[0].headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer sk-test"));
        EXPECT_EQ(requests[1].headers.value(QStringLiteral("x-api-key")), QStringLiteral("sk-ant"));
        EXPECT_EQ(requests[1].headers.value(QStringLiteral("anthropic-version")), QStringLiteral("2023-06-01"));
    }
}

// A redirect is reported, never followed: the key stays with the host it was typed for.
TEST(ProviderProbes, RedirectIsNotFollowedAndKeyGoesNowhereElse) {
    ProbeServers servers;
    FakeHttpServer elsewhere;
    // Answers 200, so a check that followed the redirect would come back empty instead of "HTTP
    // 302".
    elsewhere.on(QStringLiteral("GET"), QStringLiteral("/v1/models"),
                 FakeHttpServer::Response{200, {}, "{}", {}, {}, {}});
    servers.server.on(
        QStringLiteral("GET"), QStringLiteral("/v1/models"),
        FakeHttpServer::Response{302,
                                 {{QStringLiteral("Location"), elsewhere.url(QStringLiteral("/v1/models")).toString()}},
                                 "",
                                 {},
                                 {},
                                 {}});
    EXPECT_EQ(outcome(ProviderConnectionProbes::testOpenAI(QStringLiteral("sk-secret"))), QStringLiteral("HTTP 302"));
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

// Ollama: one trailing slash of the base goes, the body is never read, any other status is "HTTP n".
TEST(ProviderProbes, OllamaTagsAddressAndStatus) {
    FakeHttpServer server;
    server.on(QStringLiteral("GET"), QStringLiteral("/api/tags"),
              FakeHttpServer::Response{200, {}, "anything", {}, {}, {}});
    // "/base//" loses one slash and becomes "/base/"; adding "/api/tags" gives "/base//api/tags".
    // The body has the shape the keyed checks read a message from, so "HTTP 404" rather than
    // "nope" shows it is ignored.
    server.on(QStringLiteral("GET"), QStringLiteral("/base//api/tags"),
              FakeHttpServer::Response{404, {}, R"({"error":{"message":"nope"}})", {}, {}, {}});
    const QString base = server.baseUrl().toString();
    EXPECT_EQ(outcome(ProviderConnectionProbes::testOllama(base)), QString());
    EXPECT_EQ(outcome(ProviderConnectionProbes::testOllama(base + QStringLiteral("/"))), QString());
    EXPECT_EQ(outcome(ProviderConnectionProbes::testOllama(base + QStringLiteral("/base//"))),
              QStringLiteral("HTTP 404"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].path, QStringLiteral("/api/tags"));
    EXPECT_EQ(requests[1].path, QStringLiteral("/api/tags"));
    EXPECT_EQ(requests[2].path, QStringLiteral("/base//api/tags"));
}

// Only http and https with a host are stored; Qt would also fetch file:, qrc: and data: addresses.
TEST(ProviderProbes, OllamaAddressTable) {
    struct Case {
        QString typed;
        QString value;
        bool accepted;
    };
    // Outer white space is trimmed but a trailing slash is kept in the value. "localhost:11434" is
    // refused because a URL parser takes "localhost" for the scheme; blank input means the default
    // address.
    const QList<Case> cases = {
        {QStringLiteral("http://192.168.1.20:11434"), QStringLiteral("http://192.168.1.20:11434"), true},
        {QStringLiteral("  https://ollama.example.org/\n"), QStringLiteral("https://ollama.example.org/"), true},
        {QStringLiteral("file:///etc/passwd"), QString(), false},
        {QStringLiteral("qrc:/app/AppIcon.svg"), QString(), false},
        {QStringLiteral("data:text/plain,hi"), QString(), false},
        {QStringLiteral("localhost:11434"), QString(), false},
        {QStringLiteral("http://"), QString(), false},
        {QString(), QStringLiteral("http://localhost:11434"), true},
        {QStringLiteral(" \r\n"), QStringLiteral("http://localhost:11434"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const auto address = ProviderConnectionProbes::ollamaServerAddress(c.typed);
        EXPECT_EQ(!address.error, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(address.value, c.value);
        }
    }
    // The check itself refuses such an address too, even when the caller has not validated it
    // first.
    EXPECT_FALSE(outcome(ProviderConnectionProbes::testOllama(QStringLiteral("file:///etc/passwd"))).isEmpty());
}

// A server that never answers ends the check with a time-out, for the keyed checks and Ollama alike;
// the waits are the documented 8 s and 6 s unless a test shortens them.
TEST(ProviderProbes, SilentServerTimesOut) {
    EXPECT_EQ(ProviderConnectionProbes::timeouts().keyedMs, 8'000);
    EXPECT_EQ(ProviderConnectionProbes::timeouts().ollamaMs, 6'000);
    ProbeServers servers;
    // Silent until the test has its outcomes (a bound keeps a failing test from hanging): a check can only
    // end by its own time-out.
    const auto done = std::make_shared<ThreadSignal>();
    // Holds the signal by shared pointer because the servers, declared earlier, are destroyed
    // after this test's own pointer.
    const auto silent = [done](const FakeHttpServer::Request&) {
        done->waitFor(std::chrono::seconds(30));
        return FakeHttpServer::Response{200, {}, "{}", {}, {}, {}};
    };
    servers.server.on(QStringLiteral("GET"), QStringLiteral("/v1/models"), silent);
    servers.server.on(QStringLiteral("GET"), QStringLiteral("/api/tags"), silent);
    ProviderConnectionProbes::setTimeoutsForTesting(ProviderConnectionProbes::Timeouts{300, 200});
    struct Case {
        const char* what;
        // A function rather than a task, since tasks cannot be copied into the list and each check
        // should start only when its row runs.
        std::function<QCoro::Task<>()> check;
    };
    const QString base = servers.server.baseUrl().toString();
    const QList<Case> cases = {
        {"OpenAI", [] { return ProviderConnectionProbes::testOpenAI(QStringLiteral("sk-test")); }},
        {"Anthropic", [] { return ProviderConnectionProbes::testAnthropic(QStringLiteral("sk-ant")); }},
        {"Ollama", [base] { return ProviderConnectionProbes::testOllama(base); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = outcome(c.check());
        EXPECT_TRUE(text.contains(QStringLiteral("did not answer in time")) ||
                    text.contains(QStringLiteral("took too long")))
            << text.toStdString();
    }
    done->raise();
    // Back to the defaults, or later tests would run with the short waits. The loop uses EXPECT,
    // which does not return, so a failing row still gets here.
    ProviderConnectionProbes::setTimeoutsForTesting(std::nullopt);
    EXPECT_EQ(ProviderConnectionProbes::timeouts().keyedMs, 8'000);
}
