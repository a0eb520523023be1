/*
 * Turns stored history values such as modes, provider ids, AI usage, recognised text and counts
 * into the words the user reads. Nothing is kept between calls except constant lookup tables and
 * one compiled pattern, so the functions can be called in any order. Ids missing from a table fall
 * through to capitalizedWords, and the usage badge adds up raw costs before formatCost picks the
 * precision.
 */
#include "library/HistoryLibraryText.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace HistoryLibraryText {

// Only white space starts a word, and the rest of each word is lowered: "my-custom MODE" becomes
// "My-custom Mode".
QString capitalizedWords(const QString& text) {
    QString out = text;
    bool atWordStart = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            atWordStart = true;
        } else if (atWordStart) {
            c = c.toUpper();
            atWordStart = false;
        } else {
            c = c.toLower();
        }
    }
    return out;
}

QString modeTitle(const QString& mode) {
    static const QList<std::pair<QString, QString>> titles = {
        {"chat", "AI Chat"},  {"copy", "Copied"}, {"save", "Saved"},
        {"upload", "Shared"}, {"edit", "Edited"}, {"ai", "AI Action"},
    };
    // The match is exact and case-sensitive: "copy" gives "Copied", but "COPY" falls through and
    // gives "Copy".
    for (const auto& [raw, title] : titles) {
        if (raw == mode)
            return title;
    }
    return capitalizedWords(mode);
}

QString providerName(const QString& providerID) {
    static const QList<std::pair<QString, QString>> names = {
        {"glintframe", "Glintframe Cloud"}, {"chatgpt", "ChatGPT"},
        {"openrouter", "OpenRouter"},       {"openai", "OpenAI"},
        {"anthropic", "Anthropic"},         {"ollama", "Ollama (Local)"},
    };
    for (const auto& [raw, name] : names) {
        if (raw == providerID)
            return name;
    }
    return capitalizedWords(providerID);
}

QString formatCost(double usd) {
    if (usd == 0)
        return QStringLiteral("$0");
    // The limits are tested before rounding, so 0.009999 still takes four decimals and gives
    // "$0.0100", while 0.01 gives "$0.01".
    if (usd < 0.0001)
        return QString::asprintf("$%.6f", usd);
    if (usd < 0.01)
        return QString::asprintf("$%.4f", usd);
    return QString::asprintf("$%.2f", usd);
}

QString usageBadgeText(const QList<AIUsage>& usages, const QString& providerID) {
    // The flags tell a reported zero from a missing value: a cost of 0 shows "$0", no cost adds no
    // part.
    bool hasCost = false, hasCredits = false;
    double cost = 0;
    qint64 credits = 0;
    for (const AIUsage& usage : usages) {
        if (usage.costUSD) {
            hasCost = true;
            cost += *usage.costUSD;
        }
        if (usage.credits) {
            hasCredits = true;
            credits += *usage.credits;
        }
    }
    QStringList parts;
    // Only the sum is rounded: costs of 0.004 and 0.008 with one credit give "$0.01 · 1 credit".
    if (hasCost)
        parts << formatCost(cost);
    if (hasCredits)
        parts << QStringLiteral("%1 credit%2").arg(credits).arg(credits == 1 ? "" : "s");
    if (parts.isEmpty())
        return providerID == QLatin1String("ollama") ? QStringLiteral("Free · Local") : QStringLiteral("Not reported");
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> tokenSummary(const QList<AIUsage>& usages) {
    bool any = false;
    qint64 input = 0, output = 0;
    for (const AIUsage& usage : usages) {
        if (usage.inputTokens) {
            any = true;
            input += *usage.inputTokens;
        }
        if (usage.outputTokens) {
            any = true;
            output += *usage.outputTokens;
        }
    }
    if (!any)
        return std::nullopt;
    const QLocale locale;
    return QStringLiteral("%1 input · %2 output tokens").arg(locale.toString(input), locale.toString(output));
}

QString collapsed(const QString& text, int limit) {
    if (text.size() <= limit)
        return text;
    QString prefix = text.left(limit);
    // With limit 10, "one two three" is first cut to "one two th", then at the space at index 7,
    // giving "one two…". Index 0 is not tried, so text without later white space is cut at the
    // limit instead of vanishing.
    for (qsizetype i = prefix.size() - 1; i > 0; --i) {
        if (prefix.at(i).isSpace()) {
            prefix.truncate(i);
            break;
        }
    }
    return prefix + QChar(0x2026);
}

bool isTruncatable(const QString& text, int collapsedLines) {
    // "\r\n" stands first so that the pair counts as one line break, not two.
    static const QRegularExpression newline(QStringLiteral("\r\n|[\n\r\x0B\x0C\x85\u2028\u2029]"));
    const qsizetype lines = text.split(newline).size();
    // Either test is enough: for 3 lines, a fourth line or a 211th character.
    return collapsedLines < lines || qsizetype(collapsedLines) * 70 < text.size();
}

QString retentionNote(HistoryRetention retention) {
    switch (retention) {
    case HistoryRetention::forever:
        return QStringLiteral("Cached screenshots are kept until you delete them. Exported files are not affected.");
    case HistoryRetention::oneDay:
        return QStringLiteral("Cached screenshots are kept for 1 day. Exported files are not affected.");
    case HistoryRetention::sevenDays:
        return QStringLiteral("Cached screenshots are kept for 7 days. Exported files are not affected.");
    case HistoryRetention::thirtyDays:
        break;
    }
    // Reached by thirtyDays and by any value outside the enum.
    return QStringLiteral("Cached screenshots are kept for 30 days. Exported files are not affected.");
}

QString countText(int visible, int total, bool filtered, bool hasQuery, int unindexed) {
    QString first;
    if (hasQuery || filtered)
        first = QStringLiteral("%1 of %2").arg(visible).arg(total);
    else
        first = total == 1 ? QStringLiteral("1 screenshot") : QStringLiteral("%1 screenshots").arg(total);
    // A filter alone gives "3 of 120"; the indexing count needs a query too.
    if (hasQuery && unindexed > 0)
        first += QStringLiteral(" · Indexing %1").arg(unindexed) + QChar(0x2026);
    return first;
}

} // namespace HistoryLibraryText
