/*
 * Drives the analytics client against two loopback HTTP servers and checks what arrives there:
 * event batches, exported trace spans and the headers added to API requests. The fixture stores
 * the project key and server addresses before the base fixture sets up, so the client talks to
 * those servers from the start. Tests that send something record events or make requests, call
 * flush, wait until the ingestion server has seen a request, and then read the recorded bodies
 * back as JSON. The gzip helper is checked on its own, without the fixture.
 */
#include "ShellFixture.h"

#include "Eventually.h"
#include "FakeHttpServer.h"
#include "core/AppPreferences.h"
#include "platform/HttpClient.h"
#include "platform/analytics/Gzip.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QTest>

namespace {
// An ingestion service and the cloud API, both on loopback; the settings point at them.
struct AnalyticsTest : ShellFixture {
    // Both exist as soon as the fixture is constructed, so SetUp can already read their base URLs.
    FakeHttpServer ingestion, api;
    void SetUp() override {
        // The store, key, addresses and canned replies are set before the base SetUp, so whatever
        // it starts already sees the loopback servers.
        UserDefaults::setStandardForTesting(&store);
        store.setValue(Analytics::projectKeyKey, "phc_test_key");
        store.setValue(Analytics::ingestionAddressKey, ingestion.baseUrl().toString());
        qputenv("GLINTFRAME_ENDPOINT_CLOUD_API", api.baseUrl().toString().toUtf8());
        ingestion.on("POST", "/batch/", FakeHttpServer::Response{});
        ingestion.on("POST", "/i/v1/traces", FakeHttpServer::Response{});
        ShellFixture::SetUp();
    }
    void TearDown() override {
        // The base is torn down while the variable still points at the loopback API. Environment
        // variables are process-wide, so it must then be unset or it would reach later tests.
        ShellFixture::TearDown();
        qunsetenv("GLINTFRAME_ENDPOINT_CLOUD_API");
    }
    HttpResponse get(const QUrl& url) {
        HttpRequest request;
        request.url = url;
        auto task = HttpClient::shared().send(request);
        // Blocks until the reply is in, which is why callers can look at the server's recorded
        // requests directly after get returns.
        return QCoro::waitFor(task);
    }
    QList<FakeHttpServer::Request> requestsTo(const FakeHttpServer& server, const QString& path) {
        // Events and traces go to the same server, so tests separate them by exact path. Arrival
        // order is kept, and no match gives an empty list.
        QList<FakeHttpServer::Request> found;
        for (const auto& r : server.requests())
            if (r.path == path)
                found << r;
        return found;
    }
};
} // namespace

TEST(GzipTest, CompressedBodiesRoundTrip) {
    // 20 bytes repeated 50 times give 1000 very repetitive bytes, so the packed form is shorter
    // even with the gzip header and trailer.
    const QByteArray text = QByteArray("{\"resourceSpans\":[]}").repeated(50);
    const QByteArray packed = Gzip::compress(text);
    // These two bytes open every gzip stream; a bare zlib stream would not have them.
    EXPECT_TRUE(packed.startsWith("\x1f\x8b"));
    EXPECT_LT(packed.size(), text.size());
    EXPECT_EQ(Gzip::decompress(packed), text);
    // Input that is not gzip yields nullopt instead of being passed through. The trace test relies
    // on this when it falls back to the body as received.
    EXPECT_EQ(Gzip::decompress(text), std::nullopt);
}

// Checks the switched-off state at three places: a recorded event, the tracking headers, and
// tracing of a real request.
TEST_F(AnalyticsTest, OffMeansNoRequestNoHeadersNoSpans) {
    store.setValue(AppPreferences::anonymousAnalyticsEnabledKey, false);
    Analytics::track("app launched");
    QNetworkRequest request(api.url("/v1/session"));
    Analytics::addTrackingHeaders(request, api.baseUrl());
    EXPECT_FALSE(request.hasRawHeader(Analytics::distinctIdHeader));
    EXPECT_FALSE(Analytics::shouldTrace(api.url("/v1/session"), api.baseUrl()));
    api.on("GET", "/v1/session", FakeHttpServer::Response{});
    get(api.url("/v1/session"));
    Analytics::flush();
    // The request itself still reaches the API while analytics is off; only the trace header is
    // left out.
    EXPECT_TRUE(api.requests().first().headers.value("traceparent").isEmpty());
    // Switched on again, a later event is sent: once it has arrived, whatever the switched-off time would
    // have sent has arrived too. Only the later event may be there.
    store.setValue(AppPreferences::anonymousAnalyticsEnabledKey, true);
    Analytics::track("capture started");
    Analytics::flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ingestion.requestCount() > 0; }, 30000)) << "nothing was sent";
    // The wait above ends at the first request, so queued work gets a chance to run before the
    // events are counted.
    ASSERT_TRUE(Eventually::queuedWorkRan());
    QStringList sent;
    // Collects from all batches, so an unwanted event is found even if it was sent in a request of
    // its own.
    for (const auto& request : requestsTo(ingestion, QStringLiteral("/batch/")))
        for (const QJsonValue event : QJsonDocument::fromJson(request.body).object()["batch"].toArray())
            sent << event.toObject()["event"].toString();
    EXPECT_EQ(sent, QStringList{QStringLiteral("capture started")});
}

TEST_F(AnalyticsTest, EventsCarryTheCommonPropertiesWhichWin) {
    // "platform" collides with a common property and must come out as "linux", while
    // "capture_type" collides with nothing and keeps the caller's value.
    Analytics::track("capture started", {{"platform", "macos"}, {"capture_type", "area"}});
    Analytics::flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ingestion.requestCount() > 0; }, 30000)) << "nothing was sent";
    // Traces would go to this same server, so a count of one also shows that no export was sent
    // alongside the event batch.
    ASSERT_EQ(ingestion.requestCount(), 1);
    const QJsonObject body = QJsonDocument::fromJson(ingestion.requests().first().body).object();
    EXPECT_EQ(body["api_key"].toString(), "phc_test_key");
    const QJsonObject event = body["batch"].toArray().first().toObject();
    EXPECT_EQ(event["event"].toString(), "capture started");
    const QJsonObject props = event["properties"].toObject();
    EXPECT_EQ(props["platform"].toString(), "linux");
    EXPECT_EQ(props["capture_type"].toString(), "area");
    EXPECT_EQ(props["app_version"].toString(), GLINTFRAME_VERSION);
    EXPECT_EQ(props["environment"].toString(), "production");
    // Checked only for being present, since the test sets no identifier of its own.
    EXPECT_FALSE(props["distinct_id"].toString().isEmpty());
}

TEST_F(AnalyticsTest, TrackingHeadersGoToTheApiOriginOnly) {
    // Nothing is sent to this address; the test only inspects the request objects.
    const QUrl base("http://localhost:1");
    // Tracking headers and tracing both need the API's scheme, host (in any case) and port.
    const struct {
        // The rejected localhost rows each differ from the base in one respect: port 2, the https
        // scheme, or no port, which for http means 80 and not 1.
        const char* url;
        bool tracked;
    } rows[] = {
        {"HTTP://LocalHost:1/v1/x", true},  {"http://LOCALHOST:1/a", true},
        {"http://localhost:2/v1/x", false}, {"https://localhost:1/v1/x", false},
        {"http://localhost/v1/x", false},   {"https://openrouter.ai/api/v1/chat", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        QNetworkRequest request{QUrl(QString::fromLatin1(row.url))};
        Analytics::addTrackingHeaders(request, base);
        // Comparing "has a value" with the flag checks both directions: the header is there on
        // tracked rows and missing on the others.
        EXPECT_EQ(!request.rawHeader(Analytics::distinctIdHeader).isEmpty(), row.tracked);
        EXPECT_EQ(!request.rawHeader(Analytics::sessionIdHeader).isEmpty(), row.tracked);
        EXPECT_EQ(Analytics::shouldTrace(QUrl(QString::fromLatin1(row.url)), base), row.tracked);
    }
}

TEST_F(AnalyticsTest, ApiSpansAreNamedFromTheRouteAndExportedAsGzipJson) {
    // Without tracing there would be no spans to wait for, so the test stops here instead of
    // running into the timeout.
    ASSERT_TRUE(Analytics::isTracingSetUp());
    FakeHttpServer::Response routed;
    // The reply supplies the route template, so the span for /v1/captures/42 is named with ":id"
    // and not with the concrete number. The reply to /v1/plain has no such header, and its span
    // gets the generic name "POST API request".
    routed.headers.insert("X-Glintframe-Route", "/v1/captures/:id");
    api.on("GET", "/v1/captures/42", routed);
    api.on("POST", "/v1/plain", FakeHttpServer::Response{});
    get(api.url("/v1/captures/42"));
    {
        HttpRequest post;
        post.method = "POST";
        post.url = api.url("/v1/plain");
        post.body = "{}";
        auto task = HttpClient::shared().send(post);
        QCoro::waitFor(task);
    }
    // A third server on another port stands for a foreign origin. Its request must carry no trace
    // header and must not produce a span.
    FakeHttpServer other;
    other.on("GET", "/x", FakeHttpServer::Response{});
    get(other.url("/x"));
    EXPECT_TRUE(other.requests().first().headers.value("traceparent").isEmpty());
    EXPECT_FALSE(api.requests().first().headers.value("traceparent").isEmpty());

    Analytics::flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsTo(ingestion, "/i/v1/traces").isEmpty(); }, 30000))
        << "no traces were sent";
    const auto exports = requestsTo(ingestion, "/i/v1/traces");
    // Both spans are expected in one export, so flush must not send them separately.
    ASSERT_EQ(exports.size(), 1);
    EXPECT_EQ(exports[0].headers.value("content-encoding"), "gzip");
    EXPECT_EQ(exports[0].headers.value("authorization"), "Bearer phc_test_key");
    // The fake server inflates gzip request bodies itself; the header shows what was on the wire.
    const QByteArray json = Gzip::decompress(exports[0].body).value_or(exports[0].body);
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonObject resource = root["resourceSpans"].toArray().first().toObject();
    const QJsonArray spans = resource["scopeSpans"].toArray().first().toObject()["spans"].toArray();
    // Three requests were made, but only the two to the API count.
    ASSERT_EQ(spans.size(), 2);
    QStringList names;
    QString route;
    for (const QJsonValue& s : spans) {
        names << s["name"].toString();
        // A route attribute on the second span would overwrite the value from the first, so the
        // check on the route below also covers that span.
        for (const QJsonValue& a : s["attributes"].toArray())
            if (a["key"].toString() == "http.route")
                route = a["value"]["stringValue"].toString();
    }
    EXPECT_EQ(names, (QStringList{"GET /v1/captures/:id", "POST API request"}));
    EXPECT_EQ(route, "/v1/captures/:id");
    // Accumulated over all the attributes, so the service name may stand at any position in the
    // list.
    bool serviceNamed = false;
    for (const QJsonValue& a : resource["resource"]["attributes"].toArray())
        serviceNamed |= a["key"] == "service.name" && a["value"]["stringValue"] == "glintframe-linux";
    EXPECT_TRUE(serviceNamed);
}
