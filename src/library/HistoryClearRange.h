#pragma once

#include "history/HistorySessionSummary.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

// The time ranges history can be cleared by, in the order the popover lists them.
enum class HistoryClearRange { lastHour, today, todayAndYesterday, lastSevenDays, lastThirtyDays, all };

namespace HistoryClearRanges {
QList<HistoryClearRange> all();
QString rawValue(HistoryClearRange range);
std::optional<HistoryClearRange> fromRawValue(const QString& raw);
QString title(HistoryClearRange range);
// The earliest creation time the range removes (inclusive); nothing for all history. The hour and
// day ranges are fixed durations; "Today" and "Today and yesterday" start at local midnight in zone.
std::optional<QDateTime> cutoff(HistoryClearRange range, const QDateTime& now, const QTimeZone& zone);
// The captures of the snapshot the range removes: exactly these are deleted when the user confirms,
// so the number on the button is the number removed, whatever was captured meanwhile.
QStringList sessionIDs(HistoryClearRange range, const QList<HistorySessionSummary>& summaries, const QDateTime& now,
                       const QTimeZone& zone);
// "Clear 1 Screenshot", "Clear 3 Screenshots", "Clear 0 Screenshots".
QString confirmTitle(int count);
} // namespace HistoryClearRanges
