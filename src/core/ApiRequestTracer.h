#pragma once

#include "platform/HttpClient.h"

#include <QUrl>
#include <functional>

class BatchSpanProcessor;

// Traces requests to the program's own cloud API: one client span per request, named after the
// method until the response names the route, with the tracking headers copied into attributes and the
// W3C trace context sent along. Bodies are never recorded.
class ApiRequestTracer final : public HttpInstrumentation {
public:
    ApiRequestTracer(BatchSpanProcessor* processor, std::function<QUrl()> apiBaseURL);
    std::unique_ptr<HttpTraceSpan> begin(QNetworkRequest& request, const QByteArray& method) override;

private:
    BatchSpanProcessor* processor_;
    std::function<QUrl()> apiBaseURL_;
};
