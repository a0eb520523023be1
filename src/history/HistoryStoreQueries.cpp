/*
 * Reads, updates and clears the stored captures: each HistoryStore method here runs its queries in
 * a lambda given to db_->read or db_->write, and rows become records through HistoryRecordMapping.
 * Related tables aren't joined by the database; they are fetched one after another and matched in
 * memory by session or chat id, with groupBy building the lookups. The helpers return image paths
 * as the rows hold them, and the public methods that return sessions or summaries pass them
 * through withImagesHere or imagePathHere once the read is done. The clearing steps remove rows
 * only, so a caller that needs the image paths of deleted captures must read them first.
 */
#include "history/HistoryDatabase.h"
#include "history/HistoryRecordMapping.h"
#include "history/HistoryStore.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

using namespace HistoryTables;

namespace {
// Keeps the order of the rows, which the callers that sort in the query rely on.
QList<CaptureSession> sessionsOf(const QList<HistoryRow>& rows) {
    QList<CaptureSession> sessions;
    sessions.reserve(rows.size());
    for (const HistoryRow& row : rows)
        sessions.append(HistoryRecordMapping::captureSession(row));
    return sessions;
}

// Items keep their relative order within a group, so a group is as ordered as the list it came
// from. Reserving one slot per item is the upper bound, reached when no two items share a key. A
// key without items has no entry; callers look groups up with value(), which then gives an empty
// list.
template <typename T, typename Map> QHash<QString, QList<T>> groupBy(const QList<T>& items, Map key) {
    QHash<QString, QList<T>> groups;
    groups.reserve(items.size());
    for (const T& item : items)
        groups[key(item)].append(item);
    return groups;
}

// Every capture, newest first (equal times in the table's order). Sorted here rather than by the
// database: through the index on createdAt it would fetch the rows one by one out of the table's order,
// several times slower than reading the table straight through.
QList<CaptureSession> allSessionsNewestFirst(const HistoryConnection& db) {
    QList<CaptureSession> sessions = sessionsOf(db.fetchAll(HistoryQuery(captureSession)));
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const CaptureSession& a, const CaptureSession& b) { return a.createdAt > b.createdAt; });
    return sessions;
}

QList<CaptureActionRecord> actionsOf(const QList<HistoryRow>& rows) {
    QList<CaptureActionRecord> records;
    records.reserve(rows.size());
    for (const HistoryRow& row : rows)
        records.append(HistoryRecordMapping::captureAction(row));
    return records;
}
} // namespace

QList<CaptureSession> HistoryStore::allSessions() const {
    return withImagesHere(db_->read([](const HistoryConnection& db) { return allSessionsNewestFirst(db); }));
}

namespace {
// whereIn takes its values as variants, so the ids are converted one by one; duplicates stay in
// the list.
QVariantList idValuesOf(const QStringList& ids) {
    QVariantList values;
    values.reserve(ids.size());
    for (const QString& id : ids)
        values.append(id);
    return values;
}

// The summaries of `sessions`, in that order. With `onlyThese`, the other tables are read for those
// captures (and their chats) only; otherwise whole.
QList<HistorySessionSummary> summariesOf(const HistoryConnection& db, const QList<CaptureSession>& sessions,
                                         bool onlyThese) {
    // Stays empty when the tables are read whole, as the filter that would use it is then left
    // out.
    QStringList ids;
    if (onlyThese) {
        for (const CaptureSession& session : sessions)
            ids << session.id;
    }
    // Fetches one related table, filtered to the ids in `to` only when onlyThese is set. Otherwise
    // `to` is ignored and every row comes back, which the lookups below tolerate, since they pick
    // rows by id.
    const auto restricted = [&](const QString& table, const QString& column, const QStringList& to) {
        HistoryQuery query(table);
        if (onlyThese)
            query.whereIn(column, idValuesOf(to));
        return db.fetchAll(query);
    };
    const QList<CaptureActionRecord> actions = actionsOf(restricted(captureAction, QStringLiteral("sessionID"), ids));
    QList<ChatCaptureLink> links;
    // Collected while the links are read, because the chats and their usage can only be narrowed
    // down once the links are known. A chat linked to two captures appears twice here, which does
    // no harm in a membership filter.
    QStringList chatIDs;
    for (const HistoryRow& row : restricted(chatCaptureLink, QStringLiteral("captureSessionID"), ids)) {
        links.append(HistoryRecordMapping::chatCaptureLink(row));
        chatIDs << links.last().chatSessionID;
    }
    // Filled completely before the summaries are built: the loop below keeps pointers to the
    // values in this hash, and a later insert could move them.
    QHash<QString, AIChatSession> chats;
    for (const HistoryRow& row : restricted(HistoryTables::chatSession, QStringLiteral("id"), chatIDs)) {
        AIChatSession chat = HistoryRecordMapping::chatSession(row);
        chats.insert(chat.id, chat);
    }
    QList<StoredAIChatUsage> usageRows;
    for (const HistoryRow& row : restricted(chatMessageUsage, QStringLiteral("sessionID"), chatIDs))
        usageRows.append(HistoryRecordMapping::chatUsage(row));

    // The lookups are built once, so each session finds its own rows by hash instead of scanning
    // the full lists again.
    const auto actionsBySession = groupBy(actions, [](const CaptureActionRecord& a) { return a.sessionID; });
    const auto linksByCapture = groupBy(links, [](const ChatCaptureLink& l) { return l.captureSessionID; });
    const auto usageByChat = groupBy(usageRows, [](const StoredAIChatUsage& u) { return u.sessionID; });

    QList<HistorySessionSummary> summaries;
    summaries.reserve(sessions.size());
    for (const CaptureSession& session : sessions) {
        HistorySessionSummary summary;
        summary.session = session;
        const QList<CaptureActionRecord> own = actionsBySession.value(session.id);
        QList<const AIChatSession*> linked;
        for (const ChatCaptureLink& link : linksByCapture.value(session.id)) {
            // A link whose chat row wasn't found is skipped, so it adds neither usage nor a
            // provider and doesn't count as AI work.
            const auto chat = chats.constFind(link.chatSessionID);
            if (chat != chats.constEnd())
                linked.append(&chat.value());
        }
        // Usage of the capture's own actions comes first, then that of its linked chats. Actions
        // without usage are left out, so this list can be shorter than providerIDs.
        for (const CaptureActionRecord& action : own) {
            if (action.hasUsage())
                summary.usages.append(action.usage());
        }
        // A chat's whole usage goes to every capture linked to it. If a chat with two usage rows
        // is linked to captures A and B, both summaries get both rows, so adding up the summaries
        // counts that chat twice.
        for (const AIChatSession* chat : linked) {
            for (const StoredAIChatUsage& u : usageByChat.value(chat->id))
                summary.usages.append(AIUsage{u.inputTokens, u.outputTokens, u.costUSD, u.credits});
        }
        // One entry per action and per linked chat, in that order; repeated providers are not
        // merged. Two actions and one chat of the same provider give three equal ids.
        for (const CaptureActionRecord& action : own)
            summary.providerIDs.append(action.providerID);
        for (const AIChatSession* chat : linked)
            summary.providerIDs.append(chat->providerID);
        // Depends on the work itself, not on its usage: a capture whose only action has no usage
        // still counts.
        summary.hasAIWork = !own.isEmpty() || !linked.isEmpty();
        summaries.append(std::move(summary));
    }
    return summaries;
}
} // namespace

// Covers the whole history, so the related tables are read without an id filter and no long id
// list is needed.
QList<HistorySessionSummary> HistoryStore::sessionSummaries() const {
    QList<HistorySessionSummary> summaries =
        db_->read([](const HistoryConnection& db) { return summariesOf(db, allSessionsNewestFirst(db), false); });
    for (HistorySessionSummary& summary : summaries)
        summary.session.imagePath = imagePathHere(summary.session.imagePath);
    return summaries;
}

// The database sorts and cuts here, as only a few rows are wanted. With a limit of 20, at most 20
// sessions are mapped, and their ids then restrict the reads of actions, links, chats and usage.
QList<HistorySessionSummary> HistoryStore::newestSessionSummaries(int limit) const {
    QList<HistorySessionSummary> summaries = db_->read([limit](const HistoryConnection& db) {
        const HistoryQuery newest =
            HistoryQuery(captureSession).orderBy(QStringLiteral("createdAt"), true).limit(limit);
        return summariesOf(db, sessionsOf(db.fetchAll(newest)), true);
    });
    for (HistorySessionSummary& summary : summaries)
        summary.session.imagePath = imagePathHere(summary.session.imagePath);
    return summaries;
}

// The actions of one capture, oldest first, the reverse of the order in which sessions are listed.
// An unknown id gives an empty list.
QList<CaptureActionRecord> HistoryStore::actions(const QString& sessionID) const {
    return db_->read([&](const HistoryConnection& db) {
        return actionsOf(db.fetchAll(HistoryQuery(captureAction)
                                         .where(QStringLiteral("sessionID"), sessionID)
                                         .orderBy(QStringLiteral("createdAt"))));
    });
}

// Builds one document per capture, keyed by session id, also for captures without any AI work;
// their aiText is empty. The sessions are read unsorted, since the result is a hash and has no
// order.
QHash<QString, HistorySearchDocument> HistoryStore::searchDocuments() const {
    return db_->read([](const HistoryConnection& db) {
        const QList<CaptureSession> sessions = sessionsOf(db.fetchAll(HistoryQuery(captureSession)));
        const QList<CaptureActionRecord> actions = actionsOf(db.fetchAll(HistoryQuery(captureAction)));
        QList<ChatCaptureLink> links;
        for (const HistoryRow& row : db.fetchAll(HistoryQuery(chatCaptureLink)))
            links.append(HistoryRecordMapping::chatCaptureLink(row));
        QHash<QString, QString> chatTitles;
        for (const HistoryRow& row : db.fetchAll(HistoryQuery(HistoryTables::chatSession)))
            chatTitles.insert(row.string(QStringLiteral("id")), row.string(QStringLiteral("title")));
        // Messages are fetched only for chats linked to some capture, as the text of other chats
        // could not end up in a document.
        QVariantList linkedChatIDs;
        for (const ChatCaptureLink& link : links)
            linkedChatIDs.append(link.chatSessionID);
        // Gathers the messages of a chat in the order the query returns them; no sort is
        // requested.
        QHash<QString, QStringList> messagesByChat;
        for (const HistoryRow& row :
             db.fetchAll(HistoryQuery(chatMessage).whereIn(QStringLiteral("sessionID"), linkedChatIDs)))
            messagesByChat[row.string(QStringLiteral("sessionID"))].append(row.string(QStringLiteral("text")));

        const auto actionsBySession = groupBy(actions, [](const CaptureActionRecord& a) { return a.sessionID; });
        const auto linksByCapture = groupBy(links, [](const ChatCaptureLink& l) { return l.captureSessionID; });

        QHash<QString, HistorySearchDocument> result;
        result.reserve(sessions.size());
        for (const CaptureSession& session : sessions) {
            // Action texts come first, then for each linked chat its title and its messages. A
            // chat linked to several captures adds its text to each of their documents.
            QStringList parts;
            for (const CaptureActionRecord& action : actionsBySession.value(session.id))
                parts << action.actionName << action.prompt << action.result;
            for (const ChatCaptureLink& link : linksByCapture.value(session.id)) {
                parts << chatTitles.value(link.chatSessionID);
                parts << messagesByChat.value(link.chatSessionID);
            }
            // Empty parts would turn into blank lines in the joined text: "Translate", "" and
            // "Hallo" become two lines, not three.
            parts.removeAll(QString());
            HistorySearchDocument document;
            document.title = session.title;
            // A capture whose text was not recognised yet is treated like one with no text, so it
            // can still be found by its title or AI text.
            document.ocrText = session.ocrText.value_or(QString());
            document.aiText = parts.join(QLatin1Char('\n'));
            result.insert(session.id, document);
        }
        return result;
    });
}

// Looks for NULL, not for empty text: a capture stored with an empty string counts as processed
// and isn't returned again. Newest captures come first, so repeated calls with a small limit work
// back through the history as updateOCRText fills the column.
QList<CaptureSession> HistoryStore::sessionsWithoutText(int limit) const {
    return withImagesHere(db_->read([&](const HistoryConnection& db) {
        return sessionsOf(db.fetchAll(HistoryQuery(captureSession)
                                          .whereNull(QStringLiteral("ocrText"))
                                          .orderBy(QStringLiteral("createdAt"), true)
                                          .limit(limit)));
    }));
}

// Both values are bound to placeholders, so quotes in recognised text need no escaping. An id that
// no longer exists matches no row, and the call changes nothing.
void HistoryStore::updateOCRText(const QString& text, const QString& sessionID) const {
    db_->write([&](const HistoryConnection& db) {
        db.execute(QStringLiteral("UPDATE captureSession SET ocrText = ? WHERE id = ?"), {text, sessionID});
    });
}

// ---- clearing steps ----

QList<CaptureSession> HistoryStore::sessionsCreatedAtOrBefore(const QDateTime& date) const {
    return withImagesHere(db_->read([&](const HistoryConnection& db) {
        return sessionsOf(db.fetchAll(
            HistoryQuery(captureSession)
                .where(QStringLiteral("createdAt"), HistoryFilter::Op::lessOrEqual, HistoryValue::dateText(date))));
    }));
}

QList<CaptureSession> HistoryStore::sessionsCreatedAtOrAfter(const QDateTime& date) const {
    return withImagesHere(db_->read([&](const HistoryConnection& db) {
        return sessionsOf(db.fetchAll(
            HistoryQuery(captureSession)
                .where(QStringLiteral("createdAt"), HistoryFilter::Op::greaterOrEqual, HistoryValue::dateText(date))));
    }));
}

// Actions and links refer to sessions by id, so they go before the sessions. The chats, their
// messages and their usage are kept; they only lose their links to captures.
void HistoryStore::deleteAllCaptureRows() const {
    db_->write([](const HistoryConnection& db) {
        db.deleteAll(HistoryQuery(captureAction));
        db.deleteAll(HistoryQuery(chatCaptureLink));
        db.deleteAll(HistoryQuery(captureSession));
        db.deleteAll(HistoryQuery(historyEntry));
    });
}

// Removes the given captures with their actions and chat links, leaving the linked chats in place.
// The historyEntry rows are chosen by time instead of by id: all from `since` on go, whatever
// `ids` holds. The two arguments should therefore describe the same range, as when the ids come
// from sessionsCreatedAtOrAfter with the same date.
void HistoryStore::deleteSessions(const QStringList& ids, const QDateTime& since) const {
    QVariantList idValues;
    idValues.reserve(ids.size());
    for (const QString& id : ids)
        idValues.append(id);
    db_->write([&](const HistoryConnection& db) {
        db.deleteAll(HistoryQuery(captureAction).whereIn(QStringLiteral("sessionID"), idValues));
        db.deleteAll(HistoryQuery(chatCaptureLink).whereIn(QStringLiteral("captureSessionID"), idValues));
        db.deleteAll(HistoryQuery(captureSession).whereIn(QStringLiteral("id"), idValues));
        db.deleteAll(
            HistoryQuery(historyEntry)
                .where(QStringLiteral("createdAt"), HistoryFilter::Op::greaterOrEqual, HistoryValue::dateText(since)));
    });
}
