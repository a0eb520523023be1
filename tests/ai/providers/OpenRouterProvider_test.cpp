/*
 * Checks the OpenRouter client at two levels: the parser that turns single stream lines into
 * events, and the provider that sends requests, reads streamed answers and handles keys. Parser
 * tests pass lines straight in and collect what the callback receives. Network tests register a
 * reply on a loopback server, run the call to its end, then compare the events, the error and the
 * recorded request. The provider finds that server through the environment, so the fake has to
 * exist before a request starts and outlive it.
 */
#include "AnswerStreamReader.h"
#include "FakeHttpServer.h"
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "ai/providers/OpenRouterChunkParser.h"
#include "ai/providers/OpenRouterProvider.h"
#include "platform/ImageEncoder.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// OpenRouter's API on loopback: GLINTFRAME_ENDPOINT_OPENROUTER points at the fake for the test's life.
struct OpenRouterFake {
    FakeHttpServer server;
    OpenRouterFake() {
        // The /api/v1 suffix is part of the endpoint and must agree with the paths registered on
        // the server, such as /api/v1/chat/completions and /api/v1/auth/key.
        qputenv("GLINTFRAME_ENDPOINT_OPENROUTER", (server.baseUrl().toString() + "/api/v1").toUtf8());
        // The streaming test expects this address back in the http-referer header.
        qputenv("GLINTFRAME_ENDPOINT_WEB_SITE", "https://site.example.com");
    }
    // The destructor body runs before the server member is destroyed, so the variables are gone
    // before the address they name stops answering, and later tests in the process do not inherit
    // them.
    ~OpenRouterFake() {
        qunsetenv("GLINTFRAME_ENDPOINT_OPENROUTER");
        qunsetenv("GLINTFRAME_ENDPOINT_WEB_SITE");
    }
    // Registers the reply to the next chat requests. A positive chunkSize cuts the body into
    // pieces with the delay passed along, while 0 leaves it whole. The content type is
    // text/event-stream for error replies too, so only the status and the body tell a failure
    // apart.
    void answer(int status, const QByteArray& body, int chunkSize = 0,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        FakeHttpServer::Response response{status, {}, body, {}, QStringLiteral("text/event-stream")};
        if (chunkSize > 0)
            response.chunks = FakeHttpServer::chunked(body, chunkSize, delay);
        server.on("POST", "/api/v1/chat/completions", response);
    }
    // Needs at least one recorded request, because constLast on an empty list is not allowed; call
    // it after the stream has been read. A body that is not a JSON object comes back as an empty
    // object.
    QJsonObject lastBody() const { return QJsonDocument::fromJson(server.requests().constLast().body).object(); }
};

// Builds one server-sent event, ended by a blank line. The compact form matters: indented JSON
// would spread one object over several lines, and the parser takes one line at a time.
QByteArray line(const QJsonObject& o) {
    return "data: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n\n";
}
// Nests one field the way a streamed chunk does: delta("content", "A ") gives
// {"choices":[{"delta":{"content":"A "}}]}.
QJsonObject delta(const char* key, const char* text) {
    return {{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{key, text}}}}}}};
}
AIStreamEvent text(const char* t) {
    return AIStreamEvent::makeText(QString::fromUtf8(t));
}

} // namespace

// Gives each row a parser of its own, so that no row depends on what an earlier line left behind.
// The outcome is compared apart from the events, since a failed line and an ignored one both
// produce no events and differ only there.
TEST(OpenRouterChunks, LineTable) {
    struct Case {
        const char* what;
        QByteArray line;
        QList<AIStreamEvent> events;
        OpenRouterChunkParser::Outcome outcome;
    };
    using O = OpenRouterChunkParser::Outcome;
    // An empty content string still gives a text event, but usage with only unfamiliar keys gives
    // none. Where prompt_tokens is 12 and input_tokens is 20, 12 is expected, and the usage event
    // comes before the text of the same line. [1,2] is valid JSON and is passed over, whereas
    // {broken ends the stream as failed.
    const QList<Case> cases{
        {"text", "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}", {text("Hi")}, O::more},
        {"empty text", "data:{\"choices\":[{\"delta\":{\"content\":\"\"}}]}", {text("")}, O::more},
        {"reasoning",
         "data: {\"choices\":[{\"delta\":{\"reasoning\":\"hmm\"}}]}",
         {AIStreamEvent::makeReasoning("hmm")},
         O::more},
        {"usage before text, prompt_tokens wins",
         "data: {\"usage\":{\"prompt_tokens\":12,\"input_tokens\":20,\"completion_tokens\":3},"
         "\"choices\":[{\"delta\":{\"content\":\"x\"}}]}",
         {AIStreamEvent::makeUsage(AIUsage{12, 3, {}, {}}), text("x")},
         O::more},
        {"cost only",
         "data: {\"usage\":{\"cost\":0.0021}}",
         {AIStreamEvent::makeUsage(AIUsage{{}, {}, 0.0021, {}})},
         O::more},
        {"usage without known keys", "data: {\"usage\":{\"total\":3}}", {}, O::more},
        {"done with space", "data: [DONE]", {}, O::done},
        {"done without space", "data:[DONE]", {}, O::done},
        {"comment", ": OPENROUTER PROCESSING", {}, O::more},
        {"event line", "event: message", {}, O::more},
        {"blank", "", {}, O::more},
        {"JSON that is no object", "data: [1,2]", {}, O::more},
        {"mid-stream error", "data: {\"error\":{\"message\":\"Provider overloaded\",\"code\":502}}", {}, O::failed},
        {"not JSON", "data: {broken", {}, O::failed},
    };
    for (const Case& c : cases) {
        QList<AIStreamEvent> events;
        // The callback appends through a reference, so the list is declared first and outlives the
        // parser.
        OpenRouterChunkParser parser([&events](AIStreamEvent e) { events.append(e); });
        EXPECT_EQ(parser.handleLine(c.line), c.outcome) << c.what;
        EXPECT_EQ(events, c.events) << c.what;
    }
}

// Token counts and the key's request limit are read only when the number is an exact 64-bit integer.
TEST(OpenRouterProvider, NumbersAreReadOnlyWhenExactIntegers) {
    TempHome home;
    ScopedDefaults defaults;
    OpenRouterFake fake;
    // 9223372036854775808 is 2^63, one more than the largest qint64, and -1e19 lies below the
    // smallest, so both must read as absent instead of being clamped or wrapped. 1.5 is not
    // rounded, and -0 counts as the integer 0. The numbers are kept as text so that exactly this
    // spelling reaches the JSON.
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
        QList<AIStreamEvent> events;
        OpenRouterChunkParser parser([&events](AIStreamEvent e) { events.append(e); });
        // The cost guarantees a usage event even when the token count is refused. Without it a
        // refused count would leave usage with no known value, and there would be no event to look
        // at.
        const QByteArray line = QByteArray("data: {\"usage\":{\"prompt_tokens\":") + c.text + ",\"cost\":1}}";
        parser.handleLine(line);
        ASSERT_EQ(events.size(), 1) << c.text;
        EXPECT_EQ(events[0].usage.inputTokens, c.read) << c.text;

        // The path is registered anew on every pass, and the test relies on the newest reply being
        // the one served.
        fake.server.on(
            "GET", "/api/v1/auth/key",
            FakeHttpServer::Response{200, {}, QByteArray("{\"data\":{\"rate_limit\":{\"requests\":") + c.text + "}}}"});
        std::optional<OpenRouterKeyInfo> info;
        // The lambda is a coroutine that captures by reference, so it is kept in a named variable:
        // the closure and info must both stay alive until waitFor returns.
        auto check = [&]() -> QCoro::Task<> { info = co_await OpenRouterProvider::fetchKeyInfo(QStringLiteral("k")); };
        QCoro::waitFor(check());
        // A refused number must not spoil the whole reply: the key info is still there, and only
        // its request limit is absent.
        ASSERT_TRUE(info) << c.text;
        EXPECT_EQ(info->rateLimitRequests, c.read) << c.text;
    }
}

TEST(OpenRouterProvider, StreamsAnAnswerWithAnImageEventByEvent) {
    TempHome home;
    ScopedDefaults defaults;
    OpenRouterFake fake;
    // Mixes reasoning, text in two deltas, a comment line as keep-alive, usage and the end marker,
    // with both LF and CRLF line ends. The text behind [DONE] must not turn up among the events.
    const QByteArray body =
        line(delta("reasoning", "Looking")) + line(delta("content", "A ")) + ": keep-alive\r\n\r\n" +
        line(delta("content", "cat.")) +
        line({{"usage", QJsonObject{{"prompt_tokens", 9}, {"completion_tokens", 2}, {"cost", 0.5}}}}) +
        "data: [DONE]\r\n\r\n" + line(delta("content", "never read"));
    fake.answer(200, body, 5); // pieces of 5 bytes: lines and CRLF split everywhere
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QByteArray png = ImageEncoder::encode(image, {}).value();
    // The blanks and the line break around the key must be gone from the authorization header
    // checked below; a line break cannot stand inside a header value.
    OpenRouterProvider provider(QStringLiteral(" sk-or-v1-abc \n"));
    const AnswerStreamOutcome outcome = readAll(provider.streamResponse(
        png, QStringLiteral("What is it?"), QStringLiteral("openai/gpt-x"), AIReasoningEffort::xhigh));
    EXPECT_TRUE(outcome.finished) << outcome.error.toStdString();
    // The deltas "A " and "cat." are compared as the single text "A cat.", so the check does not
    // hang on where the text was cut.
    EXPECT_EQ(outcome.joinedEvents(), (QList<AIStreamEvent>{AIStreamEvent::makeReasoning("Looking"), text("A cat."),
                                                            AIStreamEvent::makeUsage(AIUsage{9, 2, 0.5, {}})}));

    const auto request = fake.server.requests().constLast();
    EXPECT_EQ(request.headers.value("authorization"), QStringLiteral("Bearer sk-or-v1-abc"));
    EXPECT_EQ(request.headers.value("x-title"), QStringLiteral("Glintframe Linux"));
    EXPECT_EQ(request.headers.value("http-referer"), QStringLiteral("https://site.example.com"));
    const QJsonObject sent = fake.lastBody();
    EXPECT_EQ(sent.value("model").toString(), QStringLiteral("openai/gpt-x"));
    EXPECT_TRUE(sent.value("stream").toBool());
    // The effort travels as an object holding its name. The next test passes no effort and expects
    // the whole member to be missing.
    EXPECT_EQ(sent.value("reasoning").toObject(), (QJsonObject{{"effort", "xhigh"}}));
    const QJsonArray content = sent.value("messages").toArray().at(0).toObject().value("content").toArray();
    // Stops the test unless both parts are there, since the lines below index them. The text part
    // comes before the image part.
    ASSERT_EQ(content.size(), 2);
    EXPECT_EQ(content[0].toObject(), (QJsonObject{{"type", "text"}, {"text", "What is it?"}}));
    EXPECT_EQ(content[1].toObject().value("image_url").toObject().value("url").toString(),
              QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
}

TEST(OpenRouterProvider, ImagesOfOtherTypesAreSentAsPNGAndPlainMessagesAsText) {
    TempHome home;
    ScopedDefaults defaults;
    OpenRouterFake fake;
    fake.answer(200, "data: [DONE]\n\n");
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The TIFF stands for a type that has to be converted to PNG, and the JPEG below for one that
    // keeps its own type.
    const QByteArray tiff = ImageEncoder::encode(image, {ImageEncoder::Format::tiff, 1.0, false, {}}).value();
    const QByteArray jpeg = ImageEncoder::encode(image, {ImageEncoder::Format::jpeg, 0.8, false, {}}).value();
    using R = AIProviderMessageRole;
    OpenRouterProvider provider(QStringLiteral("k"));
    // Covers both shapes of content: a message without an image is sent as a plain string, and one
    // with an image as an array of parts. The empty text of the TIFF message still gets its own
    // text part, so the image stays at index 1.
    readAll(provider.streamChat({{R::system, "Be brief", {}}, {R::user, "", tiff}, {R::user, "and this", jpeg}},
                                QStringLiteral("m"), std::nullopt));
    const QJsonObject sent = fake.lastBody();
    EXPECT_FALSE(sent.contains("reasoning"));
    const QJsonArray messages = sent.value("messages").toArray();
    EXPECT_EQ(messages[0].toObject(), (QJsonObject{{"role", "system"}, {"content", "Be brief"}}));
    const QJsonArray tiffParts = messages[1].toObject().value("content").toArray();
    EXPECT_EQ(tiffParts[0].toObject(), (QJsonObject{{"type", "text"}, {"text", ""}}));
    const QString tiffURL = tiffParts[1].toObject().value("image_url").toObject().value("url").toString();
    ASSERT_TRUE(tiffURL.startsWith("data:image/png;base64,"));
    // "data:image/png;base64," is 22 characters long, so mid(22) leaves just the base64 data.
    // Decoding it shows that the bytes themselves were converted and not only the label.
    EXPECT_TRUE(QByteArray::fromBase64(tiffURL.mid(22).toLatin1()).startsWith("\x89PNG"));
    EXPECT_TRUE(messages[2]
                    .toObject()
                    .value("content")
                    .toArray()[1]
                    .toObject()
                    .value("image_url")
                    .toObject()
                    .value("url")
                    .toString()
                    .startsWith("data:image/jpeg;base64,"));
}

TEST(OpenRouterProvider, FailuresCarryTheDomainCodeAndText) {
    TempHome home;
    ScopedDefaults defaults;
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        int code;
        QString message;
        QString textBefore;
    };
    // The 401 body has a line break inside its JSON, so an error body has to be read whole and not
    // line by line. The gateway page is not JSON, so the message is built from the status. The
    // last row fails after a 200 reply: the code stays 200, and the text that came before the
    // error must still be delivered.
    const QList<Case> cases{
        {"rate limited", 429, "{\"error\":{\"message\":\"Slow down\"}}", 429, "Slow down", ""},
        {"refused key, split over lines", 401, "{\"error\":\n{\"message\":\"No auth credentials found\"}}", 401,
         "No auth credentials found", ""},
        {"gateway page", 502, "<html>bad gateway</html>", 502, "OpenRouter error (HTTP 502)", ""},
        {"mid-stream error", 200,
         line(delta("content", "partial")) + "data: {\"error\":{\"message\":\"Provider returned error\"}}\n\n", 200,
         "Provider returned error", "partial"},
    };
    for (const Case& c : cases) {
        // Made inside the loop, so each row has its own server, and the variables of one fake are
        // unset before the next one sets them.
        OpenRouterFake fake;
        fake.answer(c.status, c.body);
        OpenRouterProvider provider(QStringLiteral("k"));
        const AnswerStreamOutcome outcome =
            readAll(provider.streamResponse(std::nullopt, QStringLiteral("p"), QStringLiteral("m"), std::nullopt));
        EXPECT_EQ(outcome.error, c.message) << c.what;
        EXPECT_EQ(outcome.text(), c.textBefore) << c.what;
        ASSERT_TRUE(outcome.rethrow) << c.what;
        try {
            // The outcome's error holds only the message, so the exception is thrown again to
            // check its type and its code.
            outcome.rethrow();
        } catch (const OpenRouterError& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
            EXPECT_EQ(OpenRouterError::domain(), QStringLiteral("OpenRouter"));
        } catch (...) {
            ADD_FAILURE() << c.what << ": not an OpenRouter error";
        }
    }
}

TEST(OpenRouterProvider, AReaderThatStopsClosesTheRequest) {
    TempHome home;
    ScopedDefaults defaults;
    OpenRouterFake fake;
    QByteArray body;
    for (int i = 0; i < 300; ++i)
        body += line(delta("content", "w"));
    // Each event is 47 bytes long, so 300 of them make 14100 bytes, or 221 pieces of up to 64
    // bytes. At 5 ms apiece the stream runs for about a second, long enough for the reader to
    // leave while data is still coming.
    fake.answer(200, body, 64, std::chrono::milliseconds(5));
    OpenRouterProvider provider(QStringLiteral("k"));
    // The final argument makes the reader give up early, so the outcome is cancelled and carries
    // no error text.
    const AnswerStreamOutcome outcome =
        readAll(provider.streamResponse(std::nullopt, QStringLiteral("p"), QStringLiteral("m"), std::nullopt), 2);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.error.isEmpty());
    // Stopping must reach the connection and not just the caller: the server has to see one stream
    // broken off before its body was fully sent.
    EXPECT_TRUE(fake.server.waitForInterruptedStreams(1));
}

TEST(OpenRouterProvider, KeysAreTrimmedCheckedAndStored) {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    // A line break inside the key is removed as well as the blanks around it, so a key that was
    // wrapped over two lines still comes out whole.
    EXPECT_EQ(OpenRouterProvider::normalizedKey(QStringLiteral("  sk-or\n-v1 \t")), QStringLiteral("sk-or-v1"));
    // The refused keys are one that is blank once trimmed, one with a control character inside,
    // and a null string. The escape \x01 ends before "or" because o is not a hexadecimal digit.
    for (const QString& bad : {QStringLiteral("   \n"), QStringLiteral("sk\x01or"), QString()}) {
        try {
            OpenRouterProvider::saveKey(bad);
            ADD_FAILURE() << "accepted a bad key";
        } catch (const OpenRouterError& e) {
            EXPECT_EQ(e.code(), 400);
        }
    }
    // Checked before the first valid save, so it proves that a refused key leaves nothing in the
    // store.
    EXPECT_TRUE(secrets.items.isEmpty());
    OpenRouterProvider::saveKey(QStringLiteral(" sk-or-1 \n"));
    EXPECT_EQ(secrets.items.value("openrouter_key"), QByteArray("sk-or-1"));
    // Written to the store directly, past saveKey, to show that storedKey trims on reading as
    // well.
    secrets.items.insert("openrouter_key", " sk-or-2\n");
    EXPECT_EQ(OpenRouterProvider::storedKey(), QStringLiteral("sk-or-2"));
}

TEST(OpenRouterProvider, KeyCheck) {
    TempHome home;
    ScopedDefaults defaults;
    OpenRouterFake fake;
    struct Case {
        int status;
        QByteArray body;
        QString error;
        std::optional<QString> label;
    };
    // A 200 with an empty object still counts as an accepted key, just without a label. A 401
    // without a body gets a fixed text, the 403 passes on the server's own message, and the 500,
    // whose body is not JSON, names the status.
    const QList<Case> cases{
        {200,
         "{\"data\":{\"label\":\"main\",\"usage\":1.5,\"is_free_tier\":false,\"rate_limit\":{\"requests\":10,"
         "\"interval\":\"10s\"}}}",
         "", QStringLiteral("main")},
        {200, "{}", "", std::nullopt},
        {401, "", "Invalid API Key. Please check your credentials.", std::nullopt},
        {403, "{\"error\":{\"message\":\"Key disabled\"}}", "Key disabled", std::nullopt},
        {500, "oops", "OpenRouter returned HTTP 500", std::nullopt},
    };
    for (const Case& c : cases) {
        fake.server.on("GET", "/api/v1/auth/key", FakeHttpServer::Response{c.status, {}, c.body});
        QString error;
        std::optional<OpenRouterKeyInfo> info;
        auto check = [&]() -> QCoro::Task<> {
            try {
                // A local of the coroutine lives in its frame, so the key stays valid across the
                // co_await even if the callee holds only a reference.
                const QString key = QStringLiteral(" key ");
                info = co_await OpenRouterProvider::fetchKeyInfo(key);
            } catch (const OpenRouterError& e) {
                error = e.message();
            }
        };
        QCoro::waitFor(check());
        EXPECT_EQ(error, c.error) << c.status;
        // A fetch that throws leaves info empty, so the label is compared only for replies that
        // were read; the error comparison above covers the rest.
        if (info) {
            EXPECT_EQ(info->label, c.label);
        }
    }
    EXPECT_EQ(fake.server.requests().constLast().headers.value("authorization"), QStringLiteral("Bearer key"));
    // Taken before the blank key is tried: an unchanged count afterwards proves that the key is
    // refused before a request is sent.
    const int before = fake.server.requestCount();
    QString emptyError;
    auto empty = [&]() -> QCoro::Task<> {
        try {
            const QString blank = QStringLiteral("   ");
            co_await OpenRouterProvider::fetchKeyInfo(blank);
        } catch (const OpenRouterError& e) {
            emptyError = e.message();
        }
    };
    QCoro::waitFor(empty());
    EXPECT_EQ(emptyError, QStringLiteral("API Key cannot be empty."));
    EXPECT_EQ(fake.server.requestCount(), before);
}
