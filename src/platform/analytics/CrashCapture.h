#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

// Crash capture: fatal signals (SEGV, BUS, FPE, ILL, ABRT) write a small protobuf report into a
// per-user 0600 file and let the process die as it would have. At the next start the report is read
// back and handed to the analytics client as one "$exception" event, then deleted.
namespace CrashCapture {
// Installs the handlers once; keeps the previous run's report aside for sendPendingReport.
void install();
// Hands the previous run's report to send (if any) and forgets it. Answers whether one was sent.
bool sendPendingReport(const std::function<void(const QString&, const QVariantMap&)>& send);

QString reportPath();        // the file the handler writes into
QString pendingReportPath(); // the previous run's report
// Encodes a report the way the handler does (tests and the handler share this).
QByteArray encodeReport(int signal, qint64 timeUnixMs, const QList<quint64>& frames);
// Reads a report into event properties; empty when the bytes are not a report.
QVariantMap decodeReport(const QByteArray& bytes);
} // namespace CrashCapture
