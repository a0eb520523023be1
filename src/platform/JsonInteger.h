#pragma once

#include <QJsonValue>
#include <optional>

// The integer a JSON number from outside stands for, when it stands for one exactly and fits in 64 bits.
// Fractions, NaN, the infinities and values past the 64-bit range read as absent: converting those to an
// integer is undefined behaviour, and rounding 1.5 to 1 would read an answer the sender never gave.
// -0 reads as 0.
std::optional<qint64> jsonInteger(const QJsonValue& value);

// The same guard for a number already taken out of its JSON value (or one read from text).
std::optional<qint64> exactInteger(double value);
