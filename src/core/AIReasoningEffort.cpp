/*
 * Converts reasoning efforts to and from their text form, with rawValue as the single source of
 * spelling for both parsing and display.
 */
#include "core/AIReasoningEffort.h"

namespace AIReasoningEfforts {
// fromRawValue searches this list, so an effort left out here could not be parsed.
QList<AIReasoningEffort> allCases() {
    return {AIReasoningEffort::none, AIReasoningEffort::minimal, AIReasoningEffort::low, AIReasoningEffort::medium,
            AIReasoningEffort::high, AIReasoningEffort::xhigh,   AIReasoningEffort::max};
}

QString rawValue(AIReasoningEffort effort) {
    switch (effort) {
    case AIReasoningEffort::none:
        return QStringLiteral("none");
    case AIReasoningEffort::minimal:
        return QStringLiteral("minimal");
    case AIReasoningEffort::low:
        return QStringLiteral("low");
    case AIReasoningEffort::medium:
        return QStringLiteral("medium");
    case AIReasoningEffort::high:
        return QStringLiteral("high");
    case AIReasoningEffort::xhigh:
        return QStringLiteral("xhigh");
    case AIReasoningEffort::max:
        return QStringLiteral("max");
    }
    // Reached only by a value outside the enumeration, which gives a null string.
    return {};
}

std::optional<AIReasoningEffort> fromRawValue(const QString& raw) {
    for (AIReasoningEffort effort : allCases())
        if (rawValue(effort) == raw)
            return effort;
    return std::nullopt;
}

// Capitalizes the first letter: "low" becomes "L" + "ow". The exception is needed because "xhigh"
// would come out as "Xhigh".
QString displayName(AIReasoningEffort effort) {
    if (effort == AIReasoningEffort::xhigh)
        return QStringLiteral("X-High");
    const QString raw = rawValue(effort);
    return raw.left(1).toUpper() + raw.mid(1);
}
} // namespace AIReasoningEfforts
