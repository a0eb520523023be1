#pragma once

#include "ai/providers/AIModelInfo.h"

#include <QString>
#include <optional>

// The one-line price texts of model lists, and the known prices of well-known models whose provider
// reports none. Prices are US dollars per token and shown per million tokens. All formatting is
// locale-free ("." as decimal separator, no grouping).
namespace ModelPricing {
// priceDisplay when set, else the computed text, else the provider's label; none when nothing can be
// said. A negative or non-finite price counts as unknown.
std::optional<QString> priceText(const AIModelInfo& model);
std::optional<double> fallbackPromptPrice(const QString& modelID);
std::optional<double> fallbackCompletionPrice(const QString& modelID);
// The text shown when no input price is known: "Free (Local)", "Included with plan", …
std::optional<QString> fallbackPriceLabel(const QString& modelID, const QString& providerRaw);
// "$3", "$0.75", "$0.005"; an empty text for a negative or non-finite amount.
QString formatPerMillionPrice(double dollarsPerMillion);
// A price that can be shown: finite and not negative.
bool isUsablePrice(std::optional<double> price);
} // namespace ModelPricing
