/*
 * Turns a clearing range into the texts, the cutoff time and the list of session ids that go with
 * it. The caller passes in the current time and the zone, so the results depend on the arguments
 * alone. sessionIDs gets its limit from cutoff and filters the given summaries by it, while
 * fromRawValue runs rawValue backwards by trying each range in the list from all().
 */
#include "library/HistoryClearRange.h"

namespace HistoryClearRanges {

QList<HistoryClearRange> all() {
    return {HistoryClearRange::lastHour,      HistoryClearRange::today,          HistoryClearRange::todayAndYesterday,
            HistoryClearRange::lastSevenDays, HistoryClearRange::lastThirtyDays, HistoryClearRange::all};
}

// fromRawValue compares against these exact strings, so changing one makes text written with the
// old spelling parse to nothing.
QString rawValue(HistoryClearRange range) {
    switch (range) {
    case HistoryClearRange::lastHour:
        return QStringLiteral("lastHour");
    case HistoryClearRange::today:
        return QStringLiteral("today");
    case HistoryClearRange::todayAndYesterday:
        return QStringLiteral("todayAndYesterday");
    case HistoryClearRange::lastSevenDays:
        return QStringLiteral("lastSevenDays");
    case HistoryClearRange::lastThirtyDays:
        return QStringLiteral("lastThirtyDays");
    case HistoryClearRange::all:
        break;
    }
    return QStringLiteral("all");
}

std::optional<HistoryClearRange> fromRawValue(const QString& raw) {
    for (HistoryClearRange range : all()) {
        if (rawValue(range) == raw)
            return range;
    }
    return std::nullopt;
}

QString title(HistoryClearRange range) {
    switch (range) {
    case HistoryClearRange::lastHour:
        return QStringLiteral("Last hour");
    case HistoryClearRange::today:
        return QStringLiteral("Today");
    case HistoryClearRange::todayAndYesterday:
        return QStringLiteral("Today and yesterday");
    case HistoryClearRange::lastSevenDays:
        return QStringLiteral("Last 7 days");
    case HistoryClearRange::lastThirtyDays:
        return QStringLiteral("Last 30 days");
    case HistoryClearRange::all:
        break;
    }
    return QStringLiteral("All history");
}

std::optional<QDateTime> cutoff(HistoryClearRange range, const QDateTime& now, const QTimeZone& zone) {
    // The calendar day is taken in zone: 23:30 UTC on 1 May is already 2 May at UTC+2, so "today"
    // starts at 22:00 UTC on 1 May.
    const QDate today = now.toTimeZone(zone).date();
    switch (range) {
    case HistoryClearRange::lastHour:
        return now.addSecs(-3600);
    case HistoryClearRange::lastSevenDays:
        return now.addSecs(-604800);
    case HistoryClearRange::lastThirtyDays:
        return now.addSecs(-2592000);
    case HistoryClearRange::today:
        return today.startOfDay(zone);
    case HistoryClearRange::todayAndYesterday:
        // Goes back one calendar day rather than 24 hours, so a day lengthened or shortened by a
        // clock change still counts whole.
        return today.addDays(-1).startOfDay(zone);
    case HistoryClearRange::all:
        break;
    }
    return std::nullopt;
}

QStringList sessionIDs(HistoryClearRange range, const QList<HistorySessionSummary>& summaries, const QDateTime& now,
                       const QTimeZone& zone) {
    const std::optional<QDateTime> from = cutoff(range, now, zone);
    QStringList ids;
    for (const HistorySessionSummary& summary : summaries) {
        // Without a cutoff every session passes. The ids keep the order of the summaries.
        if (!from || summary.session.createdAt >= *from)
            ids << summary.session.id;
    }
    return ids;
}

QString confirmTitle(int count) {
    return count == 1 ? QStringLiteral("Clear 1 Screenshot") : QStringLiteral("Clear %1 Screenshots").arg(count);
}

} // namespace HistoryClearRanges
