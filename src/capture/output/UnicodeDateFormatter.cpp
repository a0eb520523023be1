/*
 * Turns a date and a letter pattern into text, run by run. The format function at the end converts
 * the date to local time, copies quoted text and non-letters through, and hands each run of one
 * repeated letter to field(), which picks the value by letter and the style by run length. The
 * small helpers above it write padded numbers, UTC offsets, and month and weekday names. Nothing
 * is kept between calls, so the result depends on the arguments and the system's time zone.
 */
#include "capture/output/UnicodeDateFormatter.h"

#include <QTimeZone>
#include <cstdlib>

namespace UnicodeDateFormatter {
namespace {

// Digits 0-9, left-padded with zeros to `width`.
QString number(qint64 value, int width = 1) {
    // The width counts digits only, because the sign is put on after the padding: -5 with width 2
    // gives "-05". A value longer than the width is never cut.
    QString text = QString::number(std::llabs(value));
    if (text.size() < width)
        text.prepend(QString(width - text.size(), QLatin1Char('0')));
    return value < 0 ? QLatin1Char('-') + text : text;
}

// Writes the offset as sign, two-digit hours and minutes: 19800 seconds are 330 minutes, so
// "+0530", or "+05:30" with the colon. Seconds beyond a whole minute are dropped.
QString offsetText(int seconds, bool withColon, bool minutesOptional, bool zForZero) {
    if (seconds == 0 && zForZero)
        return QStringLiteral("Z");
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    // The sign is taken off before dividing, so that hours and minutes both stay positive and
    // number() adds no second minus: -12600 gives 210 minutes and "-0330".
    const int total = std::abs(seconds) / 60;
    const int hours = total / 60;
    const int minutes = total % 60;
    QString text = sign + number(hours, 2);
    if (minutesOptional && minutes == 0)
        return text;
    return text + (withColon ? QStringLiteral(":") : QString()) + number(minutes, 2);
}

// The long form always has two-digit hours and minutes, "GMT+05:00"; the short one drops the
// padding and zero minutes, "GMT+5" but "GMT+5:30". A zero offset is plain "GMT" in both.
QString localizedGmt(int seconds, bool longForm) {
    if (seconds == 0)
        return QStringLiteral("GMT");
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int total = std::abs(seconds) / 60;
    if (longForm)
        return QStringLiteral("GMT") + sign + number(total / 60, 2) + QLatin1Char(':') + number(total % 60, 2);
    QString text = QStringLiteral("GMT") + sign + number(total / 60);
    if (total % 60)
        text += QLatin1Char(':') + number(total % 60, 2);
    return text;
}

// The weekday counted from the locale's first day of the week: 1 for that day.
int localWeekday(const QDate& date, const QLocale& locale) {
    // Adding 7 keeps the left side of % from going negative. With Sunday (7) as the first day,
    // Wednesday (3) gives (3 - 7 + 7) % 7 + 1 = 4.
    return (date.dayOfWeek() - int(locale.firstDayOfWeek()) + 7) % 7 + 1;
}

// Run lengths other than 4 and 5 all fall back to the short name, so "E", "EE" and "EEE" read the
// same.
QString weekdayName(const QDate& date, int count, const QLocale& locale, bool standalone) {
    const QLocale::FormatType type = count == 4 ? QLocale::LongFormat
                                     : count == 5 ? QLocale::NarrowFormat
                                                  : QLocale::ShortFormat;
    return standalone ? locale.standaloneDayName(date.dayOfWeek(), type) : locale.dayName(date.dayOfWeek(), type);
}

QString monthText(int month, int count, const QLocale& locale, bool standalone) {
    if (count <= 2)
        return number(month, count);
    const QLocale::FormatType type = count == 3 ? QLocale::ShortFormat
                                     : count == 4 ? QLocale::LongFormat
                                                  : QLocale::NarrowFormat;
    // Some languages inflect a month name when it stands beside a day number, hence the separate
    // standalone form for 'L'.
    return standalone ? locale.standaloneMonthName(month, type) : locale.monthName(month, type);
}

QString field(QChar letter, int count, const QDateTime& local, const QLocale& locale) {
    const QDate date = local.date();
    const QTime time = local.time();
    const int offset = local.offsetFromUtc();
    switch (letter.unicode()) {
    case 'G':
        if (count == 4)
            return date.year() > 0 ? QStringLiteral("Anno Domini") : QStringLiteral("Before Christ");
        if (count == 5)
            return date.year() > 0 ? QStringLiteral("A") : QStringLiteral("B");
        return date.year() > 0 ? QStringLiteral("AD") : QStringLiteral("BC");
    case 'y':
        // The year loses its sign here because 'G' carries the era; 'u' below keeps the sign. Only
        // a run of two cuts the year: "yy" gives 05 for 2005, while "yyy" gives 2005.
        return count == 2 ? number(std::abs(date.year()) % 100, 2) : number(std::abs(date.year()), count);
    case 'u':
        return number(date.year(), count);
    case 'Y': {
        int weekYear = date.year();
        // weekNumber() follows ISO 8601 and overwrites weekYear with the year that owns the week,
        // which can differ from the calendar year around New Year: 1 January 2021 lies in week 53
        // of 2020, so "YYYY" gives 2020.
        date.weekNumber(&weekYear);
        return count == 2 ? number(weekYear % 100, 2) : number(weekYear, count);
    }
    case 'Q':
    case 'q': {
        // May gives (5 - 1) / 3 + 1 = 2. The result stays within 1 to 4, which the ordinals lookup
        // below depends on.
        const int quarter = (date.month() - 1) / 3 + 1;
        if (count <= 2)
            return number(quarter, count);
        if (count == 3)
            return QStringLiteral("Q") + number(quarter);
        static const char* const ordinals[] = {"1st", "2nd", "3rd", "4th"};
        return QString::fromLatin1(ordinals[quarter - 1]) + QStringLiteral(" quarter");
    }
    case 'M':
        return monthText(date.month(), count, locale, false);
    case 'L':
        return monthText(date.month(), count, locale, true);
    case 'w':
        return number(date.weekNumber(), count);
    case 'W': {
        // The number of days from the locale's first weekday to the 1st of the month. If that is
        // 3, days 1 to 4 fall in week 1, and day 5 gives (3 + 5 - 1) / 7 + 1 = 2.
        const int firstIndex = localWeekday(QDate(date.year(), date.month(), 1), locale) - 1;
        return number((firstIndex + date.day() - 1) / 7 + 1, count);
    }
    case 'd':
        return number(date.day(), count);
    case 'D':
        return number(date.dayOfYear(), count);
    case 'F':
        // Counts which occurrence of its weekday the day is in the month, whatever day weeks start
        // on: the 14th gives 2, the 15th gives 3.
        return number((date.day() - 1) / 7 + 1, count);
    case 'E':
        return weekdayName(date, count, locale, false);
    case 'e':
        return count <= 2 ? number(localWeekday(date, locale), count) : weekdayName(date, count, locale, false);
    case 'c':
        return count <= 2 ? number(localWeekday(date, locale), count) : weekdayName(date, count, locale, true);
    case 'a':
    case 'b':
    case 'B':
        return time.hour() < 12 ? locale.amText() : locale.pmText();
    case 'h':
        // The four hour letters differ at the wrap: midnight is 12 for 'h', 0 for 'H' and 'K', and
        // 24 for 'k'; noon is 12 for 'h', 'H' and 'k' but 0 for 'K'.
        return number(time.hour() % 12 == 0 ? 12 : time.hour() % 12, count);
    case 'H':
        return number(time.hour(), count);
    case 'K':
        return number(time.hour() % 12, count);
    case 'k':
        return number(time.hour() == 0 ? 24 : time.hour(), count);
    case 'm':
        return number(time.minute(), count);
    case 's':
        return number(time.second(), count);
    case 'S': {
        // A fraction of the second: the leading `count` digits of the milliseconds.
        QString fraction = number(time.msec(), 3);
        // Digits are cut, not rounded, and the padding to three comes first: 42 ms is "042", so
        // "SS" gives "04" and "SSSS" gives "0420".
        if (count < 3)
            return fraction.left(count);
        return fraction + QString(count - 3, QLatin1Char('0'));
    }
    case 'A':
        return number(time.msecsSinceStartOfDay(), count);
    case 'z':
        if (count == 4)
            return local.timeZone().displayName(local, QTimeZone::LongName, locale);
        return local.timeZoneAbbreviation();
    case 'Z':
        if (count == 4)
            return localizedGmt(offset, true);
        return count == 5 ? offsetText(offset, true, false, true) : offsetText(offset, false, false, false);
    case 'O':
        return localizedGmt(offset, count == 4);
    case 'X':
    case 'x': {
        const bool zForZero = letter == QLatin1Char('X');
        // A single letter leaves out zero minutes ("+05"); runs of 3 and 5 take the colon, the
        // others do not. Just the capital letter writes a zero offset as "Z".
        if (count == 1)
            return offsetText(offset, false, true, zForZero);
        return offsetText(offset, count == 3 || count == 5, false, zForZero);
    }
    case 'v':
    case 'V':
        if (count == 2 && letter == QLatin1Char('V'))
            return QString::fromUtf8(local.timeZone().id());
        return local.timeZoneAbbreviation();
    default:
        // Not a field: the letters stand for themselves.
        return QString(count, letter);
    }
}

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

} // namespace

QString format(const QDateTime& date, const QString& pattern, const QLocale& locale) {
    // All fields are read from the same instant in the system's zone, so a date given in UTC or
    // another zone does not print its own clock time.
    const QDateTime local = date.toLocalTime();
    QString out;
    const int n = int(pattern.size());
    for (int i = 0; i < n;) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            // '' is one quote; 'text' is text, with '' inside standing for one quote.
            if (i + 1 < n && pattern.at(i + 1) == QLatin1Char('\'')) {
                out += QLatin1Char('\'');
                i += 2;
                continue;
            }
            ++i;
            // Reads to the closing quote, or to the end of the pattern if there is none.
            // 'o''clock' gives o'clock.
            while (i < n) {
                if (pattern.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < n && pattern.at(i + 1) == QLatin1Char('\'')) {
                        out += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += pattern.at(i++);
            }
            continue;
        }
        if (!isAsciiLetter(c)) {
            out += c;
            ++i;
            continue;
        }
        int count = 1;
        // The longest run of the same letter is one field, so "yyyyMMdd" needs no separators and
        // splits into runs of 4, 2 and 2.
        while (i + count < n && pattern.at(i + count) == c)
            ++count;
        out += field(c, count, local, locale);
        i += count;
    }
    return out;
}

} // namespace UnicodeDateFormatter
