#include "ai/providers/models/ModelPricing.h"

#include <cmath>

namespace {
struct PriceRow {
    std::initializer_list<const char*> patterns;
    double prompt;
    double completion;
};

// Tried top to bottom; the first row with a pattern the lower-cased id contains decides.
const PriceRow kPriceRows[] = {
    {{"gpt-4.5"}, 0.000075, 0.00015},
    {{"o1"}, 0.000015, 0.00006},
    {{"o3-mini"}, 0.0000011, 0.0000044},
    {{"claude-3-7-sonnet", "claude-3.7-sonnet", "claude-3-5-sonnet", "claude-3.5-sonnet"}, 0.000003, 0.000015},
    {{"claude-3-5-haiku", "claude-3.5-haiku"}, 0.0000008, 0.000004},
    {{"claude-3-opus", "claude-opus"}, 0.000015, 0.000075},
    {{"gemini-2.0-flash", "gemini-flash"}, 0.0000001, 0.0000004},
    {{"llama-3.2-11b-vision"}, 0.00000016, 0.00000016},
    {{"qwen-2.5-vl-72b", "qwen2.5-vl-72b"}, 0.0000004, 0.0000004},
    {{"pixtral-12b"}, 0.0000001, 0.0000001},
};

// "o1" is a model family, not two letters: it counts only where a model name begins, at the start of
// the id or after a vendor prefix ("openai/o1-mini"), so "gpt-4o1x" or "claude-…-20240229o1" do not
// pick up o1's prices.
bool matchesPattern(const QString& lowerID, const char* pattern) {
    const QLatin1String p(pattern);
    if (p == QLatin1String("o1"))
        return lowerID.startsWith(p) || lowerID.contains(QLatin1String("/o1"));
    return lowerID.contains(p);
}

const PriceRow* priceRow(const QString& lowerID) {
    for (const PriceRow& row : kPriceRows)
        for (const char* pattern : row.patterns)
            if (matchesPattern(lowerID, pattern))
                return &row;
    return nullptr;
}

std::optional<double> usable(std::optional<double> price) {
    return ModelPricing::isUsablePrice(price) ? price : std::nullopt;
}
} // namespace

namespace ModelPricing {
bool isUsablePrice(std::optional<double> price) {
    return price && std::isfinite(*price) && *price >= 0;
}

std::optional<double> fallbackPromptPrice(const QString& modelID) {
    const QString lower = modelID.toLower();
    if (const PriceRow* row = priceRow(lower))
        return row->prompt;
    if (lower.endsWith(QLatin1String(":free")))
        return 0.0;
    return std::nullopt;
}

std::optional<double> fallbackCompletionPrice(const QString& modelID) {
    const QString lower = modelID.toLower();
    if (const PriceRow* row = priceRow(lower))
        return row->completion;
    if (lower.endsWith(QLatin1String(":free")))
        return 0.0;
    return std::nullopt;
}

std::optional<QString> fallbackPriceLabel(const QString& modelID, const QString& providerRaw) {
    if (providerRaw == QLatin1String("ollama"))
        return QStringLiteral("Free (Local)");
    if (providerRaw == QLatin1String("glintframe"))
        return QStringLiteral("Included with plan");
    if (providerRaw == QLatin1String("chatgpt"))
        return QStringLiteral("Included with ChatGPT plan");
    if (modelID.toLower().endsWith(QLatin1String(":free")))
        return QStringLiteral("Free");
    return std::nullopt;
}

QString formatPerMillionPrice(double x) {
    if (!std::isfinite(x) || x < 0)
        return {};
    if (x == 0)
        return QStringLiteral("$0");
    // QString::number formats in the C locale whatever the user's locale is.
    if (x >= 1)
        return QLatin1Char('$') + QString::number(x, 'f', std::floor(x) == x ? 0 : 2);
    if (x >= 0.01)
        return QLatin1Char('$') + QString::number(x, 'f', 2);
    return QLatin1Char('$') + QString::number(x, 'f', 3);
}

std::optional<QString> priceText(const AIModelInfo& model) {
    if (model.priceDisplay && !model.priceDisplay->isEmpty())
        return model.priceDisplay;
    // A price the provider sent but that cannot be a price (OpenRouter's -1 for "varies") is unknown,
    // and so the known-price table may speak for it.
    const std::optional<double> p = usable(model.promptPrice) ? model.promptPrice : fallbackPromptPrice(model.id);
    const std::optional<double> c =
        usable(model.completionPrice) ? model.completionPrice : fallbackCompletionPrice(model.id);
    if (!p)
        return fallbackPriceLabel(model.id, model.provider);
    const auto perMillion = [](double perToken) { return formatPerMillionPrice(perToken * 1'000'000); };
    if (!c)
        return *p == 0 ? QStringLiteral("Free") : perMillion(*p) + QStringLiteral("/M");
    if (*p == 0 && *c == 0)
        return QStringLiteral("Free");
    if (*p == *c)
        return perMillion(*p) + QStringLiteral("/M");
    return perMillion(*p) + QStringLiteral(" / ") + perMillion(*c) + QStringLiteral(" per 1M");
}
} // namespace ModelPricing
