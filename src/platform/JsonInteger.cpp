#include "platform/JsonInteger.h"

#include <cmath>

std::optional<qint64> exactInteger(double value) {
    // 2^63 is exactly representable as a double, the largest qint64 is not: compare against the former.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(value) || std::trunc(value) != value || value < -limit || value >= limit)
        return std::nullopt;
    return qint64(value);
}

std::optional<qint64> jsonInteger(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    // The JSON reader keeps an integer literal that fits in 64 bits exactly, while toDouble() rounds it
    // (9223372036854775807 becomes 2^63), so the conversion is left to toInteger, which checks range and
    // fraction itself. A number it cannot convert gives the fallback back: two different fallbacks tell
    // that case apart from a real 0 or 1.
    const qint64 first = value.toInteger(0);
    if (first != value.toInteger(1))
        return std::nullopt;
    return first;
}
