/*
 * Turns spans into one OTLP JSON document, compresses it and posts it to the configured endpoint.
 * A span begins in OtlpSpan::start, which draws its ids and stamps the start; the caller fills in
 * the rest before exportSpans encodes the batch. The exporter's only state is its configuration,
 * which no method changes, so exports do not depend on each other.
 */
#include "platform/analytics/OtlpExporter.h"

#include "platform/Clock.h"
#include "platform/TraceLog.h"
#include "platform/UserFacingError.h"
#include "platform/analytics/Gzip.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

// endTimeUnixNano stays 0 and failed stays false until the caller sets them.
OtlpSpan OtlpSpan::start(const QString& name) {
    OtlpSpan span;
    span.name = name;
    span.traceId.resize(16);
    span.spanId.resize(8);
    QRandomGenerator* rng = QRandomGenerator::system();
    // fillRange counts 32-bit words, not bytes: 4 words fill the 16-byte trace id and 2 fill the
    // 8-byte span id. The counts must follow the resize calls above, or the fill runs past the
    // array.
    rng->fillRange(reinterpret_cast<quint32*>(span.traceId.data()), 4);
    rng->fillRange(reinterpret_cast<quint32*>(span.spanId.data()), 2);
    // The clock gives milliseconds, so the last six digits are zero: 1500 ms becomes 1500000000
    // ns.
    span.startTimeUnixNano = Clock::shared().now().toMSecsSinceEpoch() * 1'000'000;
    return span;
}

namespace {
// Chosen by the type the variant holds, not by its content: the text "5" stays a stringValue, the
// int 5 becomes intValue "5". Types not listed go through toString().
QJsonObject anyValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return {{QStringLiteral("boolValue"), value.toBool()}};
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // OTLP JSON carries 64-bit integers as decimal strings.
        return {{QStringLiteral("intValue"), QString::number(value.toLongLong())}};
    case QMetaType::Double:
        return {{QStringLiteral("doubleValue"), value.toDouble()}};
    default:
        return {{QStringLiteral("stringValue"), value.toString()}};
    }
}

QJsonArray attributes(const QVariantMap& map) {
    QJsonArray list;
    for (auto it = map.begin(); it != map.end(); ++it)
        list.append(QJsonObject{{QStringLiteral("key"), it.key()}, {QStringLiteral("value"), anyValue(it.value())}});
    return list;
}
} // namespace

OtlpExporter::OtlpExporter(Config config) : config_(std::move(config)) {}

QByteArray OtlpExporter::encode(const QList<OtlpSpan>& spans) const {
    QJsonArray spanList;
    for (const OtlpSpan& s : spans) {
        // OTLP JSON wants ids in hex, not the base64 usual for protobuf bytes, so 16 bytes become
        // 32 characters.
        QJsonObject span{{QStringLiteral("traceId"), QString::fromLatin1(s.traceId.toHex())},
                         {QStringLiteral("spanId"), QString::fromLatin1(s.spanId.toHex())},
                         {QStringLiteral("name"), s.name},
                         {QStringLiteral("kind"), s.kind},
                         {QStringLiteral("startTimeUnixNano"), QString::number(s.startTimeUnixNano)},
                         {QStringLiteral("endTimeUnixNano"), QString::number(s.endTimeUnixNano)},
                         {QStringLiteral("attributes"), attributes(s.attributes)}};
        // Code 2 is the OTLP error status; without a status the collector reads the span as unset,
        // not as a success.
        if (s.failed)
            span.insert(QStringLiteral("status"), QJsonObject{{QStringLiteral("code"), 2}});
        spanList.append(span);
    }
    const QJsonObject scopeSpans{{QStringLiteral("scope"), QJsonObject{{QStringLiteral("name"), config_.scopeName}}},
                                 {QStringLiteral("spans"), spanList}};
    // One resource and one scope wrap the whole batch, because both come from the configuration
    // and not from the spans.
    const QJsonObject resourceSpans{
        {QStringLiteral("resource"), QJsonObject{{QStringLiteral("attributes"), attributes(config_.resourceAttributes)}}},
        {QStringLiteral("scopeSpans"), QJsonArray{scopeSpans}}};
    const QJsonObject root{{QStringLiteral("resourceSpans"), QJsonArray{resourceSpans}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QCoro::Task<bool> OtlpExporter::exportSpans(QList<OtlpSpan> spans) {
    // Nothing to send counts as accepted, without a request.
    if (spans.isEmpty())
        co_return true;
    HttpRequest request;
    request.method = "POST";
    request.url = config_.endpoint;
    request.headers = config_.headers;
    request.headers.append(HttpHeader("Content-Type", "application/json"));
    request.headers.append(HttpHeader("Content-Encoding", "gzip"));
    request.body = Gzip::compress(encode(spans));
    request.timeoutMs = config_.timeoutMs;
    request.maxBodyBytes = 64 * 1024;
    request.maxRedirects = 0;
    try {
        const HttpResponse response = co_await HttpClient::shared().send(std::move(request));
        if (!response.isSuccess())
            debugTrace(QStringLiteral("[Glintframe] tracing: export refused status=%1").arg(response.status));
        // Nothing is retried here; on false the caller decides what becomes of the batch.
        co_return response.isSuccess();
    } catch (const UserFacingError&) {
        debugTrace(QStringLiteral("[Glintframe] tracing: export failed"));
    }
    co_return false;
}
