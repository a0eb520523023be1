/*
 * Reads the analytics settings, starts the event client and request tracing from them, and gates
 * events and tracking headers on the user's preference at each call. configure must run before
 * track, which drops events until then. The configured flag, span processor and tracer are shared
 * by the whole process; the tracer is also handed to the HTTP client, which ties its teardown to a
 * fixed order.
 */
#include "core/Analytics.h"

#include "core/ApiRequestTracer.h"
#include "core/AppPreferences.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"
#include "platform/analytics/AnalyticsClient.h"
#include "platform/analytics/BatchSpanProcessor.h"
#include "platform/analytics/CrashCapture.h"

#include <QPointer>

namespace {
bool g_configured = false;
// A guarded pointer, so it turns null by itself when resetForTesting deletes the processor.
QPointer<BatchSpanProcessor> g_processor;
std::shared_ptr<ApiRequestTracer> g_tracer;

// A missing setting reads as an empty string, and surrounding spaces are dropped.
QString setting(const char* key) {
    return AppPreferences::defaults().stringValue(QString::fromLatin1(key)).value_or(QString()).trimmed();
}

// An unacceptable address becomes an invalid URL, which also keeps tracing from being set up.
QUrl ingestionAddress() {
    const QUrl url(setting(Analytics::ingestionAddressKey));
    return Endpoints::isAcceptable(url) ? url : QUrl();
}

int defaultPort(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool sameHost(const QUrl& url, const QUrl& base) {
    // Without the empty check, two URLs that both lack a host would match.
    return !url.host().isEmpty() && url.host().toLower() == base.host().toLower();
}

// The ids go where the API is, not to another service that shares its host name.
bool sameOrigin(const QUrl& url, const QUrl& base) {
    return url.isValid() && base.isValid() && url.scheme().toLower() == base.scheme().toLower() &&
           sameHost(url, base) && defaultPort(url) == defaultPort(base);
}

// Does nothing if a tracer exists or no valid endpoint is set; in the second case the HTTP client
// keeps running without instrumentation.
void setUpTracing() {
    if (g_tracer)
        return;
    const QUrl endpoint = Analytics::tracesEndpoint();
    if (!endpoint.isValid())
        return;
    OtlpExporter::Config config;
    config.endpoint = endpoint;
    config.headers = {{"Authorization", "Bearer " + setting(Analytics::projectKeyKey).toUtf8()}};
    config.timeoutMs = 10'000;
    config.resourceAttributes = Analytics::resourceAttributes();
    BatchSpanProcessor::Limits limits;
    limits.scheduleDelayMs = 1000;
    limits.exportTimeoutMs = 10'000;
    // A full queue of 2048 spans takes 64 exports of 32 to empty.
    limits.maxQueueSize = 2048;
    limits.maxExportBatchSize = 32;
    g_processor = new BatchSpanProcessor(std::make_unique<OtlpExporter>(config), limits);
    // The tracer holds a plain pointer to the processor, so the processor has to outlive its use.
    // The API address is passed as a function, to be looked up when asked for.
    g_tracer = std::make_shared<ApiRequestTracer>(g_processor.data(),
                                                  [] { return Endpoints::url(Endpoints::Name::CloudApi); });
    HttpClient::setInstrumentation(g_tracer);
}
} // namespace

namespace Analytics {
void configure() {
    // A later call returns at once, so it doesn't pick up a changed key or address.
    if (g_configured)
        return;
    AnalyticsClientConfig config;
    config.projectKey = setting(projectKeyKey);
    config.host = ingestionAddress();
    config.captureCrashes = true;
    AnalyticsClient::shared().setup(config);
    CrashCapture::install();
    g_configured = true;
    setUpTracing();
    // A crash of the previous run is reported now that the client can send it.
    CrashCapture::sendPendingReport([](const QString& event, const QVariantMap& properties) {
        // The preference is read when the report is delivered. The report goes straight to the
        // client, without the common properties that track adds.
        if (AppPreferences::anonymousAnalyticsEnabled())
            AnalyticsClient::shared().capture(event, properties);
    });
}

bool isConfigured() {
    return g_configured;
}
bool isTracingSetUp() {
    return g_tracer != nullptr;
}

// The build number may be undefined at compile time, but the version must be defined. An empty
// value of either is reported as "unknown".
QVariantMap commonProperties() {
#ifdef GLINTFRAME_BUILD
    const QString build = QStringLiteral(GLINTFRAME_BUILD);
#else
    const QString build = QStringLiteral("unknown");
#endif
    const QString version = QStringLiteral(GLINTFRAME_VERSION);
    return {{QStringLiteral("platform"), QStringLiteral("linux")},
            {QStringLiteral("app_version"), version.isEmpty() ? QStringLiteral("unknown") : version},
            {QStringLiteral("app_build"), build.isEmpty() ? QStringLiteral("unknown") : build},
            {QStringLiteral("environment"), QStringLiteral("production")}};
}

void track(const QString& event, const QVariantMap& properties) {
    if (!AppPreferences::anonymousAnalyticsEnabled() || !g_configured)
        return;
    QVariantMap merged = properties;
    const QVariantMap common = commonProperties();
    // Inserting last replaces same-named entries: a caller's "platform" always ends up as "linux".
    for (auto it = common.begin(); it != common.end(); ++it)
        merged.insert(it.key(), it.value());
    AnalyticsClient::shared().capture(event, merged);
}

void addTrackingHeaders(QNetworkRequest& request, const QUrl& apiBaseURL) {
    if (!AppPreferences::anonymousAnalyticsEnabled() || !sameOrigin(request.url(), apiBaseURL))
        return;
    const QString distinct = AnalyticsClient::shared().distinctId();
    // An empty id adds no header, instead of a header with no value.
    if (!distinct.isEmpty())
        request.setRawHeader(distinctIdHeader, distinct.toUtf8());
    const QString session = AnalyticsClient::shared().sessionId();
    if (!session.isEmpty())
        request.setRawHeader(sessionIdHeader, session.toUtf8());
}

void addTrackingHeaders(HttpRequest& request, const QUrl& apiBaseURL) {
    // Runs the other overload on a throwaway request, so both share one set of checks, then copies
    // over the headers it set. They are appended, so a second call on the same request would add
    // them twice.
    QNetworkRequest probe(request.url);
    addTrackingHeaders(probe, apiBaseURL);
    for (const QByteArray& name : {QByteArray(distinctIdHeader), QByteArray(sessionIdHeader)})
        if (probe.hasRawHeader(name))
            request.headers.append(HttpHeader(name, probe.rawHeader(name)));
}

bool shouldTrace(const QUrl& url, const QUrl& apiBaseURL) {
    return AppPreferences::anonymousAnalyticsEnabled() && sameOrigin(url, apiBaseURL);
}

QUrl tracesEndpoint() {
    QUrl base = ingestionAddress();
    if (!base.isValid() || base.isEmpty())
        return {};
    QString path = base.path();
    // Keeps a base path and joins with one slash: "/base" and "/base/" both give
    // "/base/i/v1/traces", and an empty path gives "/i/v1/traces".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    base.setPath(path + QStringLiteral("i/v1/traces"));
    return base;
}

QVariantMap resourceAttributes() {
    const QString version = QStringLiteral(GLINTFRAME_VERSION);
    return {{QStringLiteral("service.name"), QStringLiteral("glintframe-linux")},
            {QStringLiteral("service.version"), version.isEmpty() ? QStringLiteral("unknown") : version},
            {QStringLiteral("deployment.environment"), QStringLiteral("production")},
            {QStringLiteral("telemetry.sdk.language"), QStringLiteral("cpp")}};
}

void flush() {
    // The processor is null when tracing was never set up; events are still flushed.
    if (g_processor)
        g_processor->forceFlush();
    AnalyticsClient::shared().flush();
}

void resetForTesting() {
    g_configured = false;
    // The order matters: the HTTP client and this file let go of the tracer before the processor
    // it points to is deleted. Deleting a null pointer is harmless, so this also works when
    // tracing was never set up.
    HttpClient::setInstrumentation(nullptr);
    g_tracer.reset();
    delete g_processor.data();
    AnalyticsClient::shared().optIn();
}
} // namespace Analytics
