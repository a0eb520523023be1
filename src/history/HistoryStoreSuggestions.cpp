/*
 * Keeps the suggestion memory, a table of prompt uses that is trimmed by age and by count each
 * time an event is recorded. Reading trims nothing, so outdated events stay visible until the next
 * recording. Habits have no rows of their own: deleting or renaming one acts on all events with
 * the same normalizedPrompt.
 */
#include "history/HistoryDatabase.h"
#include "history/HistoryRecordMapping.h"
#include "history/HistoryStore.h"

using namespace HistoryTables;

void HistoryStore::recordSuggestionEvent(const SuggestionMemoryEvent& event, int maxCount, double maxAgeSeconds) const {
    // Checked before the write, so a bad limit stores nothing; below, it would also become a
    // negative index.
    if (maxCount < 0)
        throw HistoryStoreError(QStringLiteral("The suggestion memory limit can't be negative."));
    db_->write([&](const HistoryConnection& db) {
        db.insert(suggestionMemory, HistoryRecordMapping::values(event));
        // Age is measured from the new event, not from the clock. With a maximum of 1.5 seconds
        // the bound lies 1500 ms earlier, and an event exactly that old stays.
        const QDateTime oldest = event.createdAt.addMSecs(-qRound64(maxAgeSeconds * 1000.0));
        db.deleteAll(HistoryQuery(suggestionMemory)
                         .where(QStringLiteral("createdAt"), HistoryFilter::Op::less, HistoryValue::dateText(oldest)));
        // Read after the insert, so the new event counts towards the limit.
        const QList<HistoryRow> rows = db.fetchAll(HistoryQuery(suggestionMemory)
                                                       .select(QStringLiteral("id"))
                                                       .orderBy(QStringLiteral("createdAt"), true));
        if (rows.size() <= maxCount)
            return;
        QVariantList surplus;
        // Rows are newest first, so those from index maxCount on are the oldest. With five rows
        // and a limit of 3, rows 3 and 4 go; a limit of 0 removes all, the new one included.
        for (qsizetype i = maxCount; i < rows.size(); ++i)
            surplus.append(rows.at(i).string(QStringLiteral("id")));
        db.deleteAll(HistoryQuery(suggestionMemory).whereIn(QStringLiteral("id"), surplus));
    });
}

QList<SuggestionMemoryEvent> HistoryStore::suggestionEvents() const {
    return db_->read([](const HistoryConnection& db) {
        QList<SuggestionMemoryEvent> events;
        for (const HistoryRow& row :
             db.fetchAll(HistoryQuery(suggestionMemory).orderBy(QStringLiteral("createdAt"), true)))
            events.append(HistoryRecordMapping::suggestionEvent(row));
        return events;
    });
}

void HistoryStore::deleteSuggestionHabit(const QString& normalizedPrompt) const {
    db_->write([&](const HistoryConnection& db) {
        db.deleteAll(HistoryQuery(suggestionMemory).where(QStringLiteral("normalizedPrompt"), normalizedPrompt));
    });
}

// Moves all events of the old habit to the new prompt, keeping their ids and times. If the new
// normalized prompt already has events, the two habits become one and can't be told apart
// afterwards.
void HistoryStore::renameSuggestionHabit(const QString& oldNormalizedPrompt, const QString& newPrompt,
                                         const QString& newNormalizedPrompt) const {
    db_->write([&](const HistoryConnection& db) {
        db.updateAll(HistoryQuery(suggestionMemory).where(QStringLiteral("normalizedPrompt"), oldNormalizedPrompt),
                     {{QStringLiteral("prompt"), newPrompt}, {QStringLiteral("normalizedPrompt"), newNormalizedPrompt}});
    });
}

void HistoryStore::clearSuggestionMemory() const {
    db_->write([](const HistoryConnection& db) { db.deleteAll(HistoryQuery(suggestionMemory)); });
}
