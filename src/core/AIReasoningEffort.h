#pragma once

#include <QList>
#include <QString>
#include <optional>

// How hard a reasoning model should think, in its fixed order. An absent effort (std::nullopt) means
// "send nothing", which differs from `none`, sent as the text "none".
enum class AIReasoningEffort { none, minimal, low, medium, high, xhigh, max };

namespace AIReasoningEfforts {
QList<AIReasoningEffort> allCases();
QString rawValue(AIReasoningEffort effort);
// Exact and case-sensitive; anything else gives none.
std::optional<AIReasoningEffort> fromRawValue(const QString& raw);
// "None", "Minimal", …, "X-High", "Max".
QString displayName(AIReasoningEffort effort);
} // namespace AIReasoningEfforts
