#pragma once

#include "platform/HttpClient.h"
#include "platform/analytics/OtlpSpan.h"

#include <QList>
#include <QUrl>
#include <QVariantMap>
#include <qcorotask.h>

// Sends spans to an OTLP/HTTP collector as gzip-compressed JSON (ExportTraceServiceRequest).
class OtlpExporter {
public:
    struct Config {
        QUrl endpoint;
        QList<HttpHeader> headers;
        int timeoutMs = 10'000;
        QVariantMap resourceAttributes;
        QString scopeName = QStringLiteral("glintframe");
    };

    explicit OtlpExporter(Config config);
    const Config& config() const { return config_; }

    // The uncompressed JSON body of one export.
    QByteArray encode(const QList<OtlpSpan>& spans) const;
    // Answers whether the collector accepted the batch; never throws.
    QCoro::Task<bool> exportSpans(QList<OtlpSpan> spans);

private:
    Config config_;
};
