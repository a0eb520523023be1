#pragma once

#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QVariantMap>

struct HttpRequest;

// The one door for usage events and request tracing. Everything here checks the user's
// `anonymous_analytics_enabled` setting at the moment of use. The project key and the ingestion
// address are settings (empty by default); while either is empty the client sends nothing.
namespace Analytics {
inline constexpr const char* projectKeyKey = "analytics_project_key";
inline constexpr const char* ingestionAddressKey = "analytics_ingestion_address";
inline constexpr const char* distinctIdHeader = "X-ANALYTICS-DISTINCT-ID";
inline constexpr const char* sessionIdHeader = "X-ANALYTICS-SESSION-ID";
inline constexpr const char* routeHeader = "X-Glintframe-Route";

// Sets up the event client (with crash capture) and tracing, once per run.
void configure();
bool isConfigured();
bool isTracingSetUp();
// Records one event with the common properties (which win over same-named ones).
void track(const QString& event, const QVariantMap& properties = {});
QVariantMap commonProperties();
// Adds the two tracking headers when analytics is on and the request goes to the API's scheme, host and
// port.
void addTrackingHeaders(QNetworkRequest& request, const QUrl& apiBaseURL);
void addTrackingHeaders(HttpRequest& request, const QUrl& apiBaseURL);
// A request is traced only when analytics is on and it goes to the API's scheme, host and port.
bool shouldTrace(const QUrl& url, const QUrl& apiBaseURL);
// "<ingestion address>/i/v1/traces"; invalid when the address is not set or not acceptable.
QUrl tracesEndpoint();
QVariantMap resourceAttributes();
// Exports queued spans and events now (tests and shut-down).
void flush();
// Tests start from an unconfigured state.
void resetForTesting();
} // namespace Analytics
