/*
 * Converts history records to and from database rows and builds the table layout those rows live
 * in. Reading goes from a HistoryRow, by column name, into a plain record; writing goes through
 * the values overloads, which pair the same column names with QVariants. The two directions share
 * no list of names, so a renamed or added field has to be changed in the reader, in the writer and
 * in bringUpToDate together. Fields held as std::optional correspond to the columns declared
 * nullable there. The mapping functions keep no state; bringUpToDate works through the connection
 * it is given and refuses files with a higher version before touching them.
 */
#include "history/HistoryRecordMapping.h"

namespace {
// The date fields written by the values overloads all pass through here, so they share one stored
// text form, which row.date has to be able to read back.
QVariant date(const QDateTime& d) {
    return HistoryValue::dateText(d);
}
// An absent string becomes an invalid QVariant, while a present but empty string stays a string.
// The two must not be merged: for ocrText, "" means the capture was handled and yielded no text,
// and an absent value means it is still waiting to be read.
QVariant text(const std::optional<QString>& s) {
    return s ? QVariant(*s) : QVariant();
}
} // namespace

namespace HistoryRecordMapping {
// Reads the two nullable columns with optionalString, so a capture that was never exported, or
// whose text was not read yet, keeps an empty optional instead of an empty string.
CaptureSession captureSession(const HistoryRow& row) {
    CaptureSession s;
    s.id = row.string(QStringLiteral("id"));
    s.title = row.string(QStringLiteral("title"));
    s.mode = row.string(QStringLiteral("mode"));
    s.imagePath = row.string(QStringLiteral("imagePath"));
    s.exportedPath = row.optionalString(QStringLiteral("exportedPath"));
    s.width = row.integer(QStringLiteral("width"));
    s.height = row.integer(QStringLiteral("height"));
    s.scale = row.real(QStringLiteral("scale"));
    s.createdAt = row.date(QStringLiteral("createdAt"));
    s.updatedAt = row.date(QStringLiteral("updatedAt"));
    s.ocrText = row.optionalString(QStringLiteral("ocrText"));
    return s;
}

// The keys must match the names captureSession reads and the columns of the table, since nothing
// but the spelling ties them together. Passing ocrText on unchanged matters: an absent value puts
// the capture among those the text indexer looks for.
HistoryValues values(const CaptureSession& s) {
    return {{QStringLiteral("id"), s.id},
            {QStringLiteral("title"), s.title},
            {QStringLiteral("mode"), s.mode},
            {QStringLiteral("imagePath"), s.imagePath},
            {QStringLiteral("exportedPath"), text(s.exportedPath)},
            {QStringLiteral("width"), s.width},
            {QStringLiteral("height"), s.height},
            {QStringLiteral("scale"), s.scale},
            {QStringLiteral("createdAt"), date(s.createdAt)},
            {QStringLiteral("updatedAt"), date(s.updatedAt)},
            {QStringLiteral("ocrText"), text(s.ocrText)}};
}

CaptureActionRecord captureAction(const HistoryRow& row) {
    CaptureActionRecord r;
    r.id = row.string(QStringLiteral("id"));
    r.sessionID = row.string(QStringLiteral("sessionID"));
    r.actionID = row.string(QStringLiteral("actionID"));
    r.actionName = row.string(QStringLiteral("actionName"));
    r.actionIcon = row.string(QStringLiteral("actionIcon"));
    r.providerID = row.string(QStringLiteral("providerID"));
    r.model = row.string(QStringLiteral("model"));
    r.prompt = row.string(QStringLiteral("prompt"));
    r.result = row.string(QStringLiteral("result"));
    r.error = row.optionalString(QStringLiteral("error"));
    // Token counts, cost and credits stay unset when the row has none, so an unknown amount can be
    // told apart from a real 0.
    r.inputTokens = row.optionalInteger(QStringLiteral("inputTokens"));
    r.outputTokens = row.optionalInteger(QStringLiteral("outputTokens"));
    r.costUSD = row.optionalReal(QStringLiteral("costUSD"));
    r.credits = row.optionalInteger(QStringLiteral("credits"));
    r.createdAt = row.date(QStringLiteral("createdAt"));
    return r;
}

// Absent numbers go through HistoryValue::optional and the absent error through text; these five
// fields are the ones whose columns accept NULL.
HistoryValues values(const CaptureActionRecord& r) {
    return {{QStringLiteral("id"), r.id},
            {QStringLiteral("sessionID"), r.sessionID},
            {QStringLiteral("actionID"), r.actionID},
            {QStringLiteral("actionName"), r.actionName},
            {QStringLiteral("actionIcon"), r.actionIcon},
            {QStringLiteral("providerID"), r.providerID},
            {QStringLiteral("model"), r.model},
            {QStringLiteral("prompt"), r.prompt},
            {QStringLiteral("result"), r.result},
            {QStringLiteral("error"), text(r.error)},
            {QStringLiteral("inputTokens"), HistoryValue::optional(r.inputTokens)},
            {QStringLiteral("outputTokens"), HistoryValue::optional(r.outputTokens)},
            {QStringLiteral("costUSD"), HistoryValue::optional(r.costUSD)},
            {QStringLiteral("credits"), HistoryValue::optional(r.credits)},
            {QStringLiteral("createdAt"), date(r.createdAt)}};
}

// No optional accessors are needed here, because the columns of this table are all declared NOT
// NULL.
AIChatSession chatSession(const HistoryRow& row) {
    AIChatSession s;
    s.id = row.string(QStringLiteral("id"));
    s.title = row.string(QStringLiteral("title"));
    s.preview = row.string(QStringLiteral("preview"));
    s.actionName = row.string(QStringLiteral("actionName"));
    s.actionIcon = row.string(QStringLiteral("actionIcon"));
    s.providerID = row.string(QStringLiteral("providerID"));
    s.model = row.string(QStringLiteral("model"));
    s.originalPrompt = row.string(QStringLiteral("originalPrompt"));
    s.createdAt = row.date(QStringLiteral("createdAt"));
    s.updatedAt = row.date(QStringLiteral("updatedAt"));
    return s;
}

HistoryValues values(const AIChatSession& s) {
    return {{QStringLiteral("id"), s.id},
            {QStringLiteral("title"), s.title},
            {QStringLiteral("preview"), s.preview},
            {QStringLiteral("actionName"), s.actionName},
            {QStringLiteral("actionIcon"), s.actionIcon},
            {QStringLiteral("providerID"), s.providerID},
            {QStringLiteral("model"), s.model},
            {QStringLiteral("originalPrompt"), s.originalPrompt},
            {QStringLiteral("createdAt"), date(s.createdAt)},
            {QStringLiteral("updatedAt"), date(s.updatedAt)}};
}

StoredAIChatMessage chatMessage(const HistoryRow& row) {
    StoredAIChatMessage m;
    m.id = row.string(QStringLiteral("id"));
    m.sessionID = row.string(QStringLiteral("sessionID"));
    m.role = row.string(QStringLiteral("role"));
    m.text = row.string(QStringLiteral("text"));
    m.imagePNG = row.optionalBytes(QStringLiteral("imagePNG"));
    m.attachmentsData = row.optionalBytes(QStringLiteral("attachmentsData"));
    // The fallback true agrees with the struct's initial value and with the column default "1"
    // that bringUpToDate gives to older rows; change the three together, or old messages would
    // read differently from new ones.
    m.includesImageInRequest = row.boolean(QStringLiteral("includesImageInRequest"), true);
    m.createdAt = row.date(QStringLiteral("createdAt"));
    m.position = row.integer(QStringLiteral("position"));
    return m;
}

// The two byte fields are nullable columns, so a message without an image or attachments writes an
// absent value rather than empty bytes.
HistoryValues values(const StoredAIChatMessage& m) {
    return {{QStringLiteral("id"), m.id},
            {QStringLiteral("sessionID"), m.sessionID},
            {QStringLiteral("role"), m.role},
            {QStringLiteral("text"), m.text},
            {QStringLiteral("imagePNG"), HistoryValue::optional(m.imagePNG)},
            {QStringLiteral("attachmentsData"), HistoryValue::optional(m.attachmentsData)},
            {QStringLiteral("includesImageInRequest"), m.includesImageInRequest},
            {QStringLiteral("createdAt"), date(m.createdAt)},
            {QStringLiteral("position"), m.position}};
}

// The row is identified by messageID and has no id of its own, so usage belongs to one message;
// sessionID repeats the chat that message is in.
StoredAIChatUsage chatUsage(const HistoryRow& row) {
    StoredAIChatUsage u;
    u.messageID = row.string(QStringLiteral("messageID"));
    u.sessionID = row.string(QStringLiteral("sessionID"));
    u.model = row.string(QStringLiteral("model"));
    u.inputTokens = row.optionalInteger(QStringLiteral("inputTokens"));
    u.outputTokens = row.optionalInteger(QStringLiteral("outputTokens"));
    u.costUSD = row.optionalReal(QStringLiteral("costUSD"));
    u.credits = row.optionalInteger(QStringLiteral("credits"));
    return u;
}

HistoryValues values(const StoredAIChatUsage& u) {
    return {{QStringLiteral("messageID"), u.messageID},
            {QStringLiteral("sessionID"), u.sessionID},
            {QStringLiteral("model"), u.model},
            {QStringLiteral("inputTokens"), HistoryValue::optional(u.inputTokens)},
            {QStringLiteral("outputTokens"), HistoryValue::optional(u.outputTokens)},
            {QStringLiteral("costUSD"), HistoryValue::optional(u.costUSD)},
            {QStringLiteral("credits"), HistoryValue::optional(u.credits)}};
}

ChatCaptureLink chatCaptureLink(const HistoryRow& row) {
    // Aggregate initialisation follows the member order of ChatCaptureLink, chat first and capture
    // second. Both are QStrings, so swapping them would still compile and silently reverse the
    // link.
    return {row.string(QStringLiteral("chatSessionID")), row.string(QStringLiteral("captureSessionID"))};
}

SuggestionMemoryEvent suggestionEvent(const HistoryRow& row) {
    SuggestionMemoryEvent e;
    e.id = row.string(QStringLiteral("id"));
    e.prompt = row.string(QStringLiteral("prompt"));
    e.normalizedPrompt = row.string(QStringLiteral("normalizedPrompt"));
    e.source = row.string(QStringLiteral("source"));
    e.language = row.optionalString(QStringLiteral("language"));
    e.appBundleID = row.optionalString(QStringLiteral("appBundleID"));
    e.contentType = row.optionalString(QStringLiteral("contentType"));
    e.createdAt = row.date(QStringLiteral("createdAt"));
    return e;
}

// Language, appBundleID and contentType may be absent and go through text; the other columns are
// NOT NULL.
HistoryValues values(const SuggestionMemoryEvent& e) {
    return {{QStringLiteral("id"), e.id},
            {QStringLiteral("prompt"), e.prompt},
            {QStringLiteral("normalizedPrompt"), e.normalizedPrompt},
            {QStringLiteral("source"), e.source},
            {QStringLiteral("language"), text(e.language)},
            {QStringLiteral("appBundleID"), text(e.appBundleID)},
            {QStringLiteral("contentType"), text(e.contentType)},
            {QStringLiteral("createdAt"), date(e.createdAt)}};
}
} // namespace HistoryRecordMapping

namespace HistorySchema {
namespace {
// The true marks the column as the table's key; each table below has exactly one.
HistoryColumnDefinition key(const char* name) {
    return {QString::fromLatin1(name), QStringLiteral("TEXT"), true};
}
// Columns are NOT NULL unless the caller passes false, so a field that is optional in its record
// must say so here. An indexed column has to spell out notNull as well, as in col("createdAt",
// "DATETIME", true, true).
HistoryColumnDefinition col(const char* name, const char* type, bool notNull = true, bool indexed = false) {
    return {QString::fromLatin1(name), QString::fromLatin1(type), false, notNull, indexed};
}
// The comparison is exact in case, so the name asked for must be spelled just as it is passed to
// addColumn.
bool hasColumn(const HistoryConnection& db, const QString& table, const QString& column) {
    return db.columns(table).contains(column, Qt::CaseSensitive);
}
} // namespace

// The order of the steps matters: version check, tables, added columns, the index that uses one of
// those columns, and last the version number. With currentVersion 1, a file at 0 runs through
// everything and ends at 1, a file at 1 passes the same checks without a new number, and a file at
// 2 throws before the first createTable.
void bringUpToDate(const HistoryConnection& db) {
    using namespace HistoryTables;
    // A file a newer version wrote may hold what this one does not understand: it is left exactly as it
    // is (the write this runs in rolls back) and never written to.
    if (db.userVersion() > currentVersion)
        throw HistoryStoreError(newerVersionMessage());
    db.createTable(historyEntry, {key("id"), col("actionId", "TEXT"), col("model", "TEXT"), col("result", "TEXT"),
                                  col("createdAt", "DATETIME")});
    // ocrText is left out of this list on purpose of the later step: new files and old ones alike
    // receive it from addColumn below.
    db.createTable(captureSession,
                   {key("id"), col("title", "TEXT"), col("mode", "TEXT"), col("imagePath", "TEXT"),
                    col("exportedPath", "TEXT", false), col("width", "INTEGER"), col("height", "INTEGER"),
                    col("scale", "DOUBLE"), col("createdAt", "DATETIME", true, true), col("updatedAt", "DATETIME")});
    // sessionID is an indexed ordinary column, not the key, so many actions can belong to one
    // capture.
    db.createTable(captureAction,
                   {key("id"), col("sessionID", "TEXT", true, true), col("actionID", "TEXT"), col("actionName", "TEXT"),
                    col("actionIcon", "TEXT"), col("providerID", "TEXT"), col("model", "TEXT"), col("prompt", "TEXT"),
                    col("result", "TEXT"), col("error", "TEXT", false), col("inputTokens", "INTEGER", false),
                    col("outputTokens", "INTEGER", false), col("costUSD", "DOUBLE", false),
                    col("credits", "INTEGER", false), col("createdAt", "DATETIME")});
    db.createTable(chatSession,
                   {key("id"), col("title", "TEXT"), col("preview", "TEXT"), col("actionName", "TEXT"),
                    col("actionIcon", "TEXT"), col("providerID", "TEXT"), col("model", "TEXT"),
                    col("originalPrompt", "TEXT"), col("createdAt", "DATETIME"), col("updatedAt", "DATETIME")});
    // includesImageInRequest and attachmentsData are not listed, since the addColumn steps below
    // supply them to new tables too. A further column needs such a step as well, because files
    // that already have the table would not gain it from a longer list here.
    db.createTable(chatMessage,
                   {key("id"), col("sessionID", "TEXT", true, true), col("role", "TEXT"), col("text", "TEXT"),
                    col("imagePNG", "BLOB", false), col("createdAt", "DATETIME"), col("position", "INTEGER")});
    // With messageID as key, a message has at most one usage row; the index on sessionID serves
    // lookups by chat.
    db.createTable(chatMessageUsage, {key("messageID"), col("sessionID", "TEXT", true, true), col("model", "TEXT"),
                                      col("inputTokens", "INTEGER", false), col("outputTokens", "INTEGER", false),
                                      col("costUSD", "DOUBLE", false), col("credits", "INTEGER", false)});
    // The key is the chat, so a chat links to at most one capture, while several chats may share
    // the same capture.
    db.createTable(chatCaptureLink, {key("chatSessionID"), col("captureSessionID", "TEXT", true, true)});
    db.createTable(suggestionMemory,
                   {key("id"), col("prompt", "TEXT"), col("normalizedPrompt", "TEXT"), col("source", "TEXT"),
                    col("language", "TEXT", false), col("appBundleID", "TEXT", false),
                    col("contentType", "TEXT", false), col("createdAt", "DATETIME", true, true)});

    // Columns that files written by earlier versions lack; existing rows get the defaults.
    if (!hasColumn(db, chatMessage, QStringLiteral("includesImageInRequest")))
        db.addColumn(chatMessage, QStringLiteral("includesImageInRequest"), QStringLiteral("BOOLEAN"), true,
                     QStringLiteral("1"));
    // Being nullable, this column needs no default. SQLite refuses to add a NOT NULL column
    // without a non-null default, which is why includesImageInRequest above brings "1".
    if (!hasColumn(db, chatMessage, QStringLiteral("attachmentsData")))
        db.addColumn(chatMessage, QStringLiteral("attachmentsData"), QStringLiteral("BLOB"), false);
    // Rows that existed before get NULL, which counts as awaiting text, so old captures join the
    // indexer's backlog. This must precede the index below, whose condition names the column.
    if (!hasColumn(db, captureSession, QStringLiteral("ocrText")))
        db.addColumn(captureSession, QStringLiteral("ocrText"), QStringLiteral("TEXT"), false);
    // The text indexer asks for the newest captures without text after every batch it reads: with this
    // index it finds them at once instead of scanning the whole table each time, and the index stays as
    // small as the backlog.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS captureSession_awaitingText ON captureSession(createdAt) "
                              "WHERE ocrText IS NULL"));
    // Set only after the steps above have gone through, so the number never claims a layout that
    // was not reached; a file already at currentVersion is not written again.
    if (db.userVersion() < currentVersion)
        db.setUserVersion(currentVersion);
}

// This wording is also what the HistoryStoreError thrown by bringUpToDate carries, so it should
// stay readable for the user.
QString newerVersionMessage() {
    return QStringLiteral("Your history was saved by a newer version of Glintframe, so this version leaves it "
                          "unchanged and does not add to it. Captures still work; update Glintframe to see and keep "
                          "your history.");
}
} // namespace HistorySchema
