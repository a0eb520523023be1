#pragma once

#include <QtGlobal>
#include <optional>

// Token and cost accounting of one answer; each field may be absent.
struct AIUsage {
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    std::optional<double> costUSD;
    std::optional<qint64> credits;
    bool operator==(const AIUsage&) const = default;
};
