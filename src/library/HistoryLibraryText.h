#pragma once

#include "core/AIUsage.h"
#include "core/AppPreferences.h"

#include <QList>
#include <QString>
#include <optional>

// The texts the capture library derives from stored values: pure functions, so the words and numbers
// the user reads are pinned by tables in the tests.
namespace HistoryLibraryText {
// "AI Chat", "Copied", … ; an unknown mode is shown with each word capitalised.
QString modeTitle(const QString& mode);
QString providerName(const QString& providerID);
// "$0", "$0.000050", "$0.0050", "$12.50": the precision follows the unformatted value.
QString formatCost(double usd);
QString usageBadgeText(const QList<AIUsage>& usages, const QString& providerID);
// "1,234 input · 0 output tokens" with the locale's grouping; nothing without token counts.
std::optional<QString> tokenSummary(const QList<AIUsage>& usages);
// At most limit characters, cut before the last white space inside them, then "…".
QString collapsed(const QString& text, int limit);
// Whether recognised text needs "Show more" when collapsed to this many lines (70 characters a line).
bool isTruncatable(const QString& text, int collapsedLines);
QString retentionNote(HistoryRetention retention);
// "3 of 120 · Indexing 5…", "1 screenshot", "120 screenshots".
QString countText(int visible, int total, bool filtered, bool hasQuery, int unindexed);
// Capitalises the first letter of each word.
QString capitalizedWords(const QString& text);
} // namespace HistoryLibraryText
