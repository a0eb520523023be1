/*
 * Exercises the cloud relay client at three levels: the event parser alone, the requests as built,
 * and whole streams against a fake HTTP server. Parser tests push bytes through a
 * CloudRelayEventReader and compare the events and the error it leaves. Request tests build an
 * HttpRequest and inspect it without sending it. Stream tests register a response first, then
 * relay one action request and read the answer to its end, to its failure, or until the reader
 * stops early.
 */
#include "AnswerStreamReader.h"
#include "FakeHttpServer.h"
#include "SlowEventStream.h"
#include "cloud/APIClient.h"
#include "cloud/CloudRelayEventReader.h"
#include "platform/HttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Passing std::nullopt as the token gives a signed-out client, while leaving the argument out
// gives one signed in with "tok". The request tests use both to compare the Authorization headers.
APIClient clientFor(const FakeHttpServer& server, std::optional<QString> token = QStringLiteral("tok")) {
    return APIClient(server.baseUrl(), QStringLiteral("device-42"), std::nullopt, std::move(token));
}

// Relays one action request against the fake and reads the stream (stopping after stopAfter events).
AnswerStreamOutcome relay(const FakeHttpServer& server, int stopAfter = -1) {
    const APIClient client = clientFor(server);
    auto [stream, writer] = AIAnswerStream::create();
    // The lambda holds its own copy of client, so building the request does not depend on this
    // function's local variable.
    client.streamEvents(writer, [client] {
        return client.makeActionRequest(QStringLiteral("Describe"), QStringLiteral("gpt-x"), std::nullopt,
                                        std::nullopt);
    });
    { [[maybe_unused]] auto handedOver = std::move(writer); }
    // The block above moved writer into a local that died at its closing brace, so this function
    // keeps no writer of its own while it reads. A negative stopAfter, the default, is what the
    // tests use to read the stream to its end.
    return readAll(std::move(stream), stopAfter);
}

// Collects events through the reader's callback while feeding the body in pieces of chunkSize
// bytes. chunkSize must be positive, since the loop advances by it. A body of 17 bytes with
// chunkSize 7 arrives as 7, 7 and 3 bytes.
QList<AIStreamEvent> parse(const QByteArray& body, int chunkSize, std::optional<QString>* error = nullptr) {
    QList<AIStreamEvent> events;
    CloudRelayEventReader reader([&events](AIStreamEvent e) { events.append(e); });
    for (qsizetype at = 0; at < body.size(); at += chunkSize)
        reader.feed(QByteArrayView(body).sliced(at, std::min<qsizetype>(chunkSize, body.size() - at)));
    // Tells the reader that no more bytes will come. A body that ends in "data: b" without a
    // newline depends on this, because until then the line could still grow.
    reader.finish();
    // Read only after finish(), so an error found in the last unfinished event is included.
    if (error)
        *error = reader.error();
    return events;
}

AIStreamEvent text(const char* t) {
    return AIStreamEvent::makeText(QString::fromUtf8(t));
}

} // namespace

// Each body must give the same events and the same error however it is cut up, so a failure at
// only one chunk size points to state lost between two feed() calls rather than to a parsing rule.
TEST(CloudRelayEvents, ParsingTable) {
    struct Case {
        const char* what;
        QByteArray body;
        QList<AIStreamEvent> events;
        std::optional<QString> error;
    };
    // An empty error means the body parses without failing. Where an error event carries data, it
    // also ends the answer: in "error prefers message" the text "b" that follows is not expected.
    // An error event without data leaves the stream running, so "on" still arrives.
    const QList<Case> cases{
        {"two data lines make one text", "data: Hello\ndata: world\n\n", {text("Hello\nworld")}, {}},
        {"one leading space removed only", "data:  x\n\n", {text(" x")}, {}},
        {"no blank lines between events", "event: delta\ndata: a\nevent: delta\ndata: b", {text("a"), text("b")}, {}},
        {"CRLF line ends", "event: delta\r\ndata: a\r\n\r\ndata: b\r\n\r\n", {text("a"), text("b")}, {}},
        {"data before any event is text, JSON stays text", "data: {\"x\":1}\n\n", {text("{\"x\":1}")}, {}},
        {"done with usage",
         "event: done\ndata: {\"input_tokens\":10,\"output_tokens\":20,\"cost\":0.001,\"credits\":3}\n\n",
         {AIStreamEvent::makeUsage(AIUsage{10, 20, 0.001, 3})},
         {}},
        {"done with cost only",
         "event: done\ndata: {\"cost\":0.5}\n\n",
         {AIStreamEvent::makeUsage(AIUsage{{}, {}, 0.5, {}})},
         {}},
        {"fractional and string numbers are absent",
         "event: done\ndata: {\"input_tokens\":10.5,\"credits\":\"3\"}\n\n",
         {},
         {}},
        {"done with nothing usable then more text", "event: done\ndata: {}\n\ndata: after\n\n", {text("after")}, {}},
        {"error prefers message",
         "data: a\n\nevent: error\ndata: {\"message\":\"M\",\"error\":\"E\"}\n\ndata: b\n\n",
         {text("a")},
         QStringLiteral("M")},
        {"error with an error string", "event: error\ndata: {\"error\":\"E\"}\n\n", {}, QStringLiteral("E")},
        {"error whose error is an object",
         "event: error\ndata: {\"error\":{\"x\":1}}\n\n",
         {},
         QStringLiteral("Request failed")},
        {"error in plain text", "event: error\ndata: quota exceeded\n\n", {}, QStringLiteral("quota exceeded")},
        {"error without data is ignored", "event: error\n\ndata: on\n\n", {text("on")}, {}},
        {"comments and ids change nothing", ": ping\nid: 7\nretry: 10\ndata: x\n\n", {text("x")}, {}},
    };
    for (const Case& c : cases) {
        // Whole, in 1-byte pieces (splitting CRLF and every line), and in 7-byte pieces.
        for (int chunk : {int(c.body.size()), 1, 7}) {
            // Declared inside the loop so that an error from one chunk size cannot be mistaken for
            // the result of the next.
            std::optional<QString> error;
            EXPECT_EQ(parse(c.body, chunk, &error), c.events) << c.what << " chunk " << chunk;
            EXPECT_EQ(error, c.error) << c.what << " chunk " << chunk;
        }
    }
}

// The rejected values are a fraction and numbers outside the range of qint64: 9223372036854775808
// is one more than its maximum, and -1e19 lies below its minimum of about -9.22e18. They must come
// back as absent, not rounded or clamped.
TEST(CloudRelayEvents, UsageNumbersAreReadOnlyWhenExactIntegers) {
    const struct {
        const char* text;
        std::optional<qint64> read;
    } cases[] = {{"1e300", std::nullopt},
                 {"-1e19", std::nullopt},
                 {"9223372036854775808", std::nullopt},
                 {"1.5", std::nullopt},
                 {"-0", 0},
                 {"2", 2}};
    for (const auto& c : cases) {
        // The fixed cost keeps the usage present even when the token count is rejected, so the two
        // outcomes can be told apart. For "1.5" the parsed text is {"cost":1,"input_tokens":1.5},
        // which gives a usage whose inputTokens is empty.
        const auto usage =
            CloudRelayEventReader::parseUsage(QByteArray(QByteArray("{\"cost\":1,\"input_tokens\":") + c.text + "}"));
        // Must be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(usage) << c.text;
        EXPECT_EQ(usage->inputTokens, c.read) << c.text;
    }
}

// The server only supplies a base URL here. Nothing is sent, so the checks read the HttpRequest
// exactly as the client built it.
TEST(CloudRelayRequest, BodiesAndHeaders) {
    FakeHttpServer server;
    const APIClient signedOut = clientFor(server, std::nullopt);
    HttpRequest action =
        signedOut.makeActionRequest(QStringLiteral("P"), QStringLiteral("m1"), std::nullopt, std::nullopt);
    EXPECT_EQ(action.method, QByteArray("POST"));
    EXPECT_EQ(action.url.path(), QStringLiteral("/v1/ai/responses"));
    // If the body were not a JSON object, this would be an empty object and the checks for "kind"
    // and "model" would fail.
    QJsonObject body = QJsonDocument::fromJson(action.body).object();
    EXPECT_EQ(body.value("kind").toString(), QStringLiteral("action"));
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("m1"));
    // No effort given means the key is left out altogether, which differs from
    // AIReasoningEffort::none further down, sent as the string "none".
    EXPECT_FALSE(body.contains("reasoning_effort"));
    const QJsonObject only = body.value("messages").toArray().at(0).toObject();
    // Comparing the whole object also proves that no image key is present when no image was
    // passed.
    EXPECT_EQ(only, (QJsonObject{{"role", "user"}, {"content", "P"}}));
    // Compares names without regard to case, as HTTP does, and returns the first match. A missing
    // header gives an empty array, so an expectation on its value fails.
    auto header = [](const HttpRequest& r, const QByteArray& name) {
        for (const auto& [n, v] : r.headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return QByteArray();
    };
    // A signed-out request still carries a bearer value, the fixed word "anon".
    EXPECT_EQ(header(action, "Authorization"), QByteArray("Bearer anon"));
    EXPECT_EQ(header(action, "X-Platform"), QByteArray("linux"));
    EXPECT_EQ(header(action, "Content-Type"), QByteArray("application/json"));

    action =
        signedOut.makeActionRequest(QString(), QStringLiteral("m1"), QByteArray("\x01\x02"), AIReasoningEffort::none);
    body = QJsonDocument::fromJson(action.body).object();
    EXPECT_EQ(body.value("reasoning_effort").toString(), QStringLiteral("none"));
    // The two bytes 01 02 encode to "AQI=": the six-bit groups 0, 16 and 8 give A, Q and I, and
    // one "=" pads the result.
    EXPECT_EQ(body.value("messages").toArray().at(0).toObject().value("image_base64").toString(),
              QStringLiteral("AQI="));
    EXPECT_EQ(body.value("messages").toArray().at(0).toObject().value("content").toString(), QString());

    using R = AIProviderMessageRole;
    // Only the user message has an image, so the checks below can show that it stays with its own
    // message and that the other two gain no image key.
    const HttpRequest chat = clientFor(server).makeChatRequest(
        {{R::system, "S", {}}, {R::user, "Q", QByteArray("img")}, {R::assistant, "A", {}}}, QStringLiteral("m2"),
        AIReasoningEffort::xhigh);
    body = QJsonDocument::fromJson(chat.body).object();
    EXPECT_EQ(body.value("kind").toString(), QStringLiteral("chat"));
    EXPECT_EQ(body.value("reasoning_effort").toString(), QStringLiteral("xhigh"));
    const QJsonArray messages = body.value("messages").toArray();
    // Stops the test before the three indexed reads below if a message is missing.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].toObject(), (QJsonObject{{"role", "system"}, {"content", "S"}}));
    EXPECT_EQ(messages[1].toObject().value("image_base64").toString(),
              QString::fromLatin1(QByteArray("img").toBase64()));
    EXPECT_FALSE(messages[2].toObject().contains("image_base64"));
    EXPECT_EQ(header(chat, "Authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(QJsonDocument::fromJson(clientFor(server).makeChatRequest({}, "m", std::nullopt).body)
                  .object()
                  .value("messages")
                  .toArray()
                  .size(),
              0);
}

TEST(CloudRelayStream, StreamsEventsAcrossChunksAndEndsAfterTheBody) {
    FakeHttpServer server;
    const QByteArray body =
        "data: Hel\r\n\r\ndata: lo\r\n\r\nevent: done\r\ndata: {\"input_tokens\":4,\"credits\":1}\r\n\r\n";
    FakeHttpServer::Response response;
    response.contentType = QStringLiteral("text/event-stream");
    response.chunks = FakeHttpServer::chunked(body, 3);
    server.on("POST", "/v1/ai/responses", response);
    const AnswerStreamOutcome outcome = relay(server);
    EXPECT_TRUE(outcome.finished) << outcome.error.toStdString();
    // The server sends "Hel" and "lo" as separate events. Comparing the joined events makes them
    // one "Hello", so the result does not depend on how the text was grouped on its way.
    EXPECT_EQ(outcome.joinedEvents(),
              (QList<AIStreamEvent>{text("Hello"), AIStreamEvent::makeUsage(AIUsage{4, {}, {}, 1})}));
    // value(0) gives an empty request if none arrived, so the header checks fail instead of
    // reading past the end of the list.
    const auto request = server.requests().value(0);
    EXPECT_EQ(request.headers.value("authorization"), QStringLiteral("Bearer tok"));
    EXPECT_EQ(request.headers.value("x-device-id"), QStringLiteral("device-42"));
}

// Covers both ways a relay can fail: an HTTP error status, whose body supplies the text, and an
// error event inside a 200 stream. Both must end in the same exception type.
TEST(CloudRelayStream, FailuresEndWithTheServersText) {
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        QString contentType;
        QString error;
        QString textBefore;
    };
    // In the case spread over lines, no single line is the whole JSON object, so the message can
    // be found only once the lines are taken together. An empty body falls back to "Request
    // failed".
    const QList<Case> cases{
        {"402 prefers message", 402, "{\"error\":\"E\",\"message\":\"Out of credits\"}", "application/json",
         "Out of credits", ""},
        {"500 empty body", 500, "", "text/plain", "Request failed", ""},
        {"plain text body", 503, "Service unavailable", "text/plain", "Service unavailable", ""},
        {"JSON spread over lines", 400, "{\n\"message\":\n\"bad model\"\n}\n", "application/json", "bad model", ""},
        {"error event mid-stream", 200,
         "data: partial\n\nevent: error\ndata: {\"message\":\"Overloaded\"}\n\ndata: x\n\n", "text/event-stream",
         "Overloaded", "partial"},
    };
    for (const Case& c : cases) {
        FakeHttpServer server;
        server.on("POST", "/v1/ai/responses", FakeHttpServer::Response{c.status, {}, c.body, {}, c.contentType});
        const AnswerStreamOutcome outcome = relay(server);
        EXPECT_EQ(outcome.error, c.error) << c.what;
        // Text received before the failure is kept: the last case still yields "partial", while
        // the "x" after the error event must not appear.
        EXPECT_EQ(outcome.text(), c.textBefore) << c.what;
        // Checked first because the next line calls it.
        ASSERT_TRUE(outcome.rethrow) << c.what;
        EXPECT_THROW(outcome.rethrow(), APIClientStreamError) << c.what;
    }
}

// Stopping is the reader's own choice, so it must be reported as cancelled with no error text, and
// it must also reach the server as a closed connection.
TEST(CloudRelayStream, AReaderThatStopsClosesTheRequestAndSeesNoProviderError) {
    FakeHttpServer server;
    server.on("POST", "/v1/ai/responses", slowEventStream("piece ", 400, 64));
    // The limit of 1 makes the reader stop after the first event, which is why exactly one event
    // is expected below.
    const AnswerStreamOutcome outcome = relay(server, 1);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.error.isEmpty());
    EXPECT_EQ(outcome.events.size(), 1);
    EXPECT_TRUE(server.waitForInterruptedStreams(1)) << "the connection stayed open after the reader stopped";
}
