/*
 * Turns requests to the program's own API into trace spans. begin() filters by URL, starts a span
 * from the request's headers, stamps the trace context on the request and returns an object that
 * carries the span on. That object adds the status and route when the response headers come in,
 * and hands the span to the processor once, at end() or on destruction.
 */
#include "core/ApiRequestTracer.h"

#include "core/Analytics.h"
#include "platform/Clock.h"
#include "platform/analytics/BatchSpanProcessor.h"

#include <QPointer>

namespace {
class ApiSpan final : public HttpTraceSpan {
public:
    ApiSpan(OtlpSpan span, BatchSpanProcessor* processor) : span_(std::move(span)), processor_(processor) {}

    void responseReceived(int status, const QList<HttpHeader>& headers) override {
        // A status of zero or less is left out, so the attribute is absent when no real status
        // came in.
        if (status > 0)
            span_.attributes.insert(QStringLiteral("http.response.status_code"), status);
        for (const auto& [name, value] : headers) {
            if (name.compare(Analytics::routeHeader, Qt::CaseInsensitive) != 0)
                continue;
            const QString route = QString::fromUtf8(value);
            // The method is the first word of the current name: "POST API request" with the route
            // "/v1/items" becomes "POST /v1/items".
            const QString method = span_.name.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
            span_.name = (method.isEmpty() ? QStringLiteral("GET") : method) + QLatin1Char(' ') + route;
            span_.attributes.insert(QStringLiteral("http.route"), route);
            break;
        }
    }

    void end(bool) override {
        if (ended_)
            return;
        ended_ = true;
        // Milliseconds times 1,000,000 gives the nanoseconds the field holds, at millisecond
        // resolution.
        span_.endTimeUnixNano = Clock::shared().now().toMSecsSinceEpoch() * 1'000'000;
        // The guarded pointer is null once the processor has been destroyed; the span is then
        // dropped.
        if (processor_)
            processor_->onEnd(span_);
    }

    // A span given up without end() is still delivered; after end() the flag makes this do
    // nothing.
    ~ApiSpan() override { end(true); }

private:
    OtlpSpan span_;
    QPointer<BatchSpanProcessor> processor_;
    bool ended_ = false;
};
} // namespace

ApiRequestTracer::ApiRequestTracer(BatchSpanProcessor* processor, std::function<QUrl()> apiBaseURL)
    : processor_(processor), apiBaseURL_(std::move(apiBaseURL)) {}

std::unique_ptr<HttpTraceSpan> ApiRequestTracer::begin(QNetworkRequest& request, const QByteArray& method) {
    const QUrl url = request.url();
    // The base URL is asked for on every request, so a changed one applies from the next request
    // on. Null means the request goes untraced and its headers stay untouched.
    if (!Analytics::shouldTrace(url, apiBaseURL_()))
        return nullptr;
    const QString verb = method.isEmpty() ? QStringLiteral("GET") : QString::fromLatin1(method);
    OtlpSpan span = OtlpSpan::start(verb + QStringLiteral(" API request"));
    span.attributes.insert(QStringLiteral("http.request.method"), verb);
    const QByteArray distinct = request.rawHeader(Analytics::distinctIdHeader);
    if (!distinct.isEmpty())
        span.attributes.insert(QStringLiteral("analyticsDistinctId"), QString::fromUtf8(distinct));
    const QByteArray session = request.rawHeader(Analytics::sessionIdHeader);
    if (!session.isEmpty())
        span.attributes.insert(QStringLiteral("sessionId"), QString::fromUtf8(session));
    // The fields are version 00, trace id, span id and flags 01 (sampled). The ids are those of
    // the span kept here, which lets the server's spans join this trace.
    request.setRawHeader("traceparent", "00-" + span.traceId.toHex() + '-' + span.spanId.toHex() + "-01");
    return std::make_unique<ApiSpan>(std::move(span), processor_);
}
