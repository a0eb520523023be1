#pragma once

#include "core/AIReasoningEffort.h"

#include <QList>
#include <QString>
#include <optional>

// One model of a provider, as model lists and pickers show it. Prices are US dollars per token.
struct AIModelInfo {
    QString id;       // exactly as the provider names it; sent in requests
    QString name;     // display name
    QString provider; // raw id of the AIProviderID that lists it
    bool isVisionCapable = false;
    std::optional<qint64> contextLength;
    std::optional<double> promptPrice;
    std::optional<double> completionPrice;
    // A ready-made price text that replaces the computed one ("Included with plan").
    std::optional<QString> priceDisplay;
    // What the provider reported; absent means it said nothing (the effort tables decide), empty means
    // none is offered.
    std::optional<QList<AIReasoningEffort>> supportedReasoningEfforts;

    bool operator==(const AIModelInfo&) const = default;
};
