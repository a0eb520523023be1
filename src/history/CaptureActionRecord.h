#pragma once

#include "core/AIUsage.h"

#include <QDateTime>
#include <QString>
#include <optional>

// One AI action run on a capture (table captureAction). The four optional counters are the run's usage.
struct CaptureActionRecord {
    QString id;
    QString sessionID;
    QString actionID;
    QString actionName;
    QString actionIcon;
    QString providerID;
    QString model;
    QString prompt;
    QString result;
    std::optional<QString> error;
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    std::optional<double> costUSD;
    std::optional<qint64> credits;
    QDateTime createdAt;
    bool operator==(const CaptureActionRecord&) const = default;

    bool hasUsage() const { return inputTokens || outputTokens || costUSD || credits; }
    AIUsage usage() const { return AIUsage{inputTokens, outputTokens, costUSD, credits}; }
};
