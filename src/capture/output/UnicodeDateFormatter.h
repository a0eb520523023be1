#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Formats a date with a Unicode (LDML) date pattern, the syntax users know from other programs and the
// one file-name patterns are written in: "yyyy-MM-dd 'at' HH.mm", "EEEE", "D", "SSS", "a", quoted text.
// Names of months, weekdays and the AM/PM marker come from the given locale; numbers are always written
// with the digits 0-9, so a file name reads the same whatever the locale's own digits are. Letters that
// are no pattern field are kept as they are, like every other character outside quotes.
namespace UnicodeDateFormatter {

QString format(const QDateTime& date, const QString& pattern, const QLocale& locale = QLocale());

} // namespace UnicodeDateFormatter
