#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// One finished span, as the OTLP exporter sends it.
struct OtlpSpan {
    QByteArray traceId; // 16 bytes
    QByteArray spanId;  // 8 bytes
    QString name;
    int kind = 3; // client
    qint64 startTimeUnixNano = 0;
    qint64 endTimeUnixNano = 0;
    QVariantMap attributes; // text, integer, floating point or Boolean values
    bool failed = false;

    static OtlpSpan start(const QString& name);
};
