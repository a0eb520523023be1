/*
 * Stores and reads back AI chats: the chat record, its messages, their token usage and the link to
 * a capture, each in its own table. Saving encodes attachments to Base64 JSON first, then in one
 * database write upserts the chat, deletes the stored tail of the transcript and inserts its
 * replacement. Reading takes the rows in one database read and decodes the attachments afterwards
 * on several threads. The decoders go from a fast path for the form written here to Qt's general
 * parsers. Message and usage rows share the id chosen at saving, which is how they are joined
 * again. Saves and deletions post the history notification once their write has returned.
 */
#include "history/HistoryDatabase.h"
#include "history/HistoryRecordMapping.h"
#include "history/HistoryStore.h"
#include "platform/TraceLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <array>

using namespace HistoryTables;

namespace {
// JSON strings cannot carry raw bytes, so each attachment goes in as Base64 text. An empty list
// gives an absent value rather than "[]", which lets chatMessages skip decoding for that message.
std::optional<QByteArray> encodeAttachments(const QList<QByteArray>& attachments) {
    if (attachments.isEmpty())
        return std::nullopt;
    QJsonArray array;
    for (const QByteArray& bytes : attachments)
        array.append(QString::fromLatin1(bytes.toBase64()));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Canonical Base64 (whole groups of four, "=" only as the last one or two characters) decoded a group at
// a time; absent for anything else, which Qt's decoder then judges. Several times faster than the
// general decoder, which matters for chats holding many screenshots.
std::optional<QByteArray> decodeCanonicalBase64(QByteArrayView text) {
    // Maps a character's byte to its six-bit value, and every byte outside the alphabet, "="
    // included, to -1. It is built once, on first use; C++ makes that initialisation thread-safe,
    // which matters because chatMessages decodes on several threads.
    static const auto values = [] {
        std::array<qint8, 256> table;
        table.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            table[uchar(alphabet[i])] = qint8(i);
        return table;
    }();
    const qsizetype size = text.size();
    if (size % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (size > 0 && text[size - 1] == '=')
        padding = size > 1 && text[size - 2] == '=' ? 2 : 1;
    // Four characters carry three bytes, less one for each "=". For example, 8 characters ending
    // in a single "=" give 8 / 4 * 3 - 1 = 5 bytes. The buffer starts uninitialised, so the loop
    // and the tail below must fill exactly this many.
    QByteArray bytes(size / 4 * 3 - padding, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uchar*>(text.data());
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    // A padded last group is left to the tail below, since "=" would fail the table lookup here.
    const qsizetype full = padding ? size - 4 : size;
    for (qsizetype i = 0; i < full; i += 4) {
        const int a = values[in[i]], b = values[in[i + 1]], c = values[in[i + 2]], d = values[in[i + 3]];
        // -1 has every bit set, so the combined value is negative as soon as one of the four
        // characters is invalid. This also rejects an "=" anywhere before the final group.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        // Four six-bit values make one 24-bit number, written out from the high byte down. "TWFu"
        // gives 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
        const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        *out++ = uchar(group >> 16);
        *out++ = uchar(group >> 8);
        *out++ = uchar(group);
    }
    if (padding) {
        const qsizetype i = size - 4;
        const int a = values[in[i]], b = values[in[i + 1]];
        // With two "=" the third character is padding too, and looking it up would give -1, so
        // zero stands in. "TQ==" gives 19 and 16, hence 0x4D0000, of which only the first byte,
        // "M", is written.
        const int c = padding == 1 ? values[in[i + 2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6;
        *out++ = uchar(group >> 16);
        if (padding == 1)
            *out++ = uchar(group >> 8);
    }
    return bytes;
}

// The list as saveChat writes it, compact JSON of plain Base64 strings (["…","…"]), read straight from
// the bytes: a chat of many screenshots would otherwise spend most of its opening in the JSON parser's
// string conversions. Absent for any other form, which the parser then reads.
std::optional<QList<QByteArray>> decodeCompactAttachments(const QByteArray& data) {
    // The size test has to come first, because front() and back() may not be called on an empty
    // array.
    if (data.size() < 2 || data.front() != '[' || data.back() != ']')
        return std::nullopt;
    QList<QByteArray> attachments;
    // Index of the closing bracket. For "[]" it is 1, so the loop is never entered and the result
    // is a present but empty list.
    const qsizetype end = data.size() - 1;
    qsizetype at = 1;
    while (at < end) {
        if (data.at(at) != '"')
            return std::nullopt;
        const qsizetype close = data.indexOf('"', at + 1);
        if (close < 0 || close >= end)
            return std::nullopt;
        // A view into data without a copy; it must not outlive data. Both decoders below produce
        // arrays of their own.
        const QByteArray body = QByteArray::fromRawData(data.constData() + at + 1, close - at - 1);
        // A backslash means a JSON escape: the bytes are then not the string's real text, and the
        // quote found may itself be an escaped one. The JSON parser has to read such a list.
        if (body.contains('\\'))
            return std::nullopt;
        if (auto fast = decodeCanonicalBase64(body)) {
            attachments.append(std::move(*fast));
        } else {
            // Reached for text that is not whole groups of four, or that holds a character outside
            // the alphabet. If Qt refuses it too, the answer is a present, empty list rather than
            // an absent one, so the JSON parser is not tried and the outcome equals the one
            // decodeAttachments gives for invalid Base64.
            const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return QList<QByteArray>();
            attachments.append(*decoded);
        }
        // Steps past the closing quote, then past a comma if the list goes on. In ["QQ==","Qg=="]
        // the bracket is at 14: the first string closes at 6, the comma at 7 is consumed and the
        // next string opens at 8; the second closes at 13, so at becomes 14 and the loop ends.
        at = close + 1;
        if (at < end && data.at(at++) != ',')
            return std::nullopt;
        // The comma just consumed was the last character before the bracket, as in ["QQ==",],
        // which is not valid JSON.
        if (at == end && data.at(at - 1) == ',')
            return std::nullopt;
    }
    return attachments;
}

// Nothing unless the data is a JSON array of valid Base64 strings with at least one entry.
QList<QByteArray> decodeAttachments(const QByteArray& data) {
    if (auto compact = decodeCompactAttachments(data))
        return *compact;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<QByteArray> attachments;
    for (const QJsonValue& value : document.array()) {
        // One bad entry discards the whole list, so a caller never gets a partial set of
        // attachments.
        if (!value.isString())
            return {};
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return {};
        attachments.append(*decoded);
    }
    return attachments;
}

// QUuid writes lower case; ids are stored and looked up as upper-case text, so each id must pass
// through here before it is compared with a stored one.
QString canonicalID(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Looks in both tables because saveChatChanges uses the same id for the message row and its usage
// row; a usage row alone is enough to make an id unusable.
bool messageIDTaken(const HistoryConnection& db, const QString& id) {
    return db.fetchOne(HistoryQuery(chatMessage).where(QStringLiteral("id"), id).select(QStringLiteral("id")))
           || db.fetchOne(HistoryQuery(chatMessageUsage)
                              .where(QStringLiteral("messageID"), id)
                              .select(QStringLiteral("messageID")));
}

// The id a message is stored under. Message ids are keys of the whole table, so a message copied
// from another chat (or repeated in one transcript) would make the insert, and with it the whole
// save, fail; such a message is stored under an id derived from this chat and its place instead,
// which stays the same at every later save of the same transcript.
QString storedMessageID(const HistoryConnection& db, const AIChatMessage& message, const QString& chatID,
                        qint64 position) {
    // Call this only after the rows being replaced are deleted. Otherwise a message's own earlier
    // row would count as taken, and the message would change its id at a resave.
    const QString id = canonicalID(message.id);
    if (!messageIDTaken(db, id))
        return id;
    QUuid derived = message.id;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // A version 5 UUID is a hash of its namespace and name, so equal input gives an equal id.
        // The name is the same at each attempt; feeding the previous result in as the namespace is
        // what makes the next candidate differ.
        derived = QUuid::createUuidV5(derived, chatID + QLatin1Char('/') + QString::number(position));
        const QString candidate = canonicalID(derived);
        if (!messageIDTaken(db, candidate)) {
            debugTrace(QStringLiteral("[Glintframe] History: a chat message id was already stored; "
                                      "the message was saved under a new id."));
            return candidate;
        }
    }
    return id; // let the insert report the conflict
}

QList<AIChatSession> chatsOf(const QList<HistoryRow>& rows) {
    QList<AIChatSession> chats;
    chats.reserve(rows.size());
    for (const HistoryRow& row : rows)
        chats.append(HistoryRecordMapping::chatSession(row));
    return chats;
}
} // namespace

// Starting at place 0 replaces every stored message of the chat.
void HistoryStore::saveChat(const AIChatSession& session, const QList<AIChatMessage>& messages,
                            const std::optional<QString>& captureSessionID) const {
    saveChatChanges(session, messages, 0, captureSessionID);
}

// The caller must make sure that the messages before firstChanged are already stored at those same
// places; they are neither compared nor written here. An empty transcript removes the chat's
// stored messages but keeps its record.
void HistoryStore::saveChatChanges(const AIChatSession& session, const QList<AIChatMessage>& messages,
                                   qint64 firstChanged, const std::optional<QString>& captureSessionID) const {
    // A negative place becomes 0. One beyond the end becomes the message count: with 5 messages, 9
    // turns into 5, so nothing is inserted but rows stored at place 5 and later are still deleted.
    firstChanged = std::clamp<qint64>(firstChanged, 0, messages.size());
    // The Base64 of the pictures is made before the write begins: it is most of a save's work, and the
    // history's readers wait for nothing of it.
    QList<std::optional<QByteArray>> attachmentsData;
    attachmentsData.reserve(messages.size() - firstChanged);
    for (qint64 position = firstChanged; position < messages.size(); ++position)
        attachmentsData.append(encodeAttachments(messages.at(position).attachments));
    db_->write([&](const HistoryConnection& db) {
        // The table name is qualified because inside a member function plain chatSession would
        // find the method of that name.
        db.upsert(HistoryTables::chatSession, QStringLiteral("id"), HistoryRecordMapping::values(session));
        // What is stored from the first changed place on goes, with the usage rows of those messages;
        // what comes before it stays as it was written.
        QVariantList replaced;
        // The ids are collected before anything is deleted, since the usage rows are found through
        // them.
        for (const HistoryRow& row : db.fetchAll(HistoryQuery(chatMessage)
                                                     .where(QStringLiteral("sessionID"), session.id)
                                                     .where(QStringLiteral("position"),
                                                            HistoryFilter::Op::greaterOrEqual, firstChanged)
                                                     .select(QStringLiteral("id"))))
            replaced.append(row.string(QStringLiteral("id")));
        if (!replaced.isEmpty()) {
            db.deleteAll(HistoryQuery(chatMessageUsage)
                             .where(QStringLiteral("sessionID"), session.id)
                             .whereIn(QStringLiteral("messageID"), replaced));
            db.deleteAll(HistoryQuery(chatMessage)
                             .where(QStringLiteral("sessionID"), session.id)
                             .whereIn(QStringLiteral("id"), replaced));
        }
        for (qint64 position = firstChanged; position < messages.size(); ++position) {
            const AIChatMessage& message = messages.at(position);
            StoredAIChatMessage stored;
            // Asked for each message after the previous one was inserted, so an id repeated within
            // this transcript is noticed as well.
            stored.id = storedMessageID(db, message, session.id, position);
            stored.sessionID = session.id;
            stored.role = rawValue(message.role);
            stored.text = message.text;
            stored.imagePNG = message.imagePNG;
            // The encoded list begins at firstChanged, not at 0: with firstChanged 4, the message
            // at place 6 has its data at index 2.
            stored.attachmentsData = attachmentsData.at(position - firstChanged);
            stored.includesImageInRequest = message.includesImageInRequest;
            stored.createdAt = message.createdAt;
            stored.position = position;
            db.insert(chatMessage, HistoryRecordMapping::values(stored));

            // Usage without any figure gets no row. The model is stored in this row alone, so such
            // a message is later read back without its model too.
            if (message.usage && (message.usage->inputTokens || message.usage->outputTokens
                                  || message.usage->costUSD || message.usage->credits)) {
                StoredAIChatUsage usage;
                usage.messageID = stored.id;
                usage.sessionID = session.id;
                usage.model = message.model.value_or(session.model);
                usage.inputTokens = message.usage->inputTokens;
                usage.outputTokens = message.usage->outputTokens;
                usage.costUSD = message.usage->costUSD;
                usage.credits = message.usage->credits;
                db.insert(chatMessageUsage, HistoryRecordMapping::values(usage));
            }
        }
        // The link is keyed by the chat, so a new capture id replaces the earlier one. Without an
        // id given, an existing link stays as it is.
        if (captureSessionID)
            db.upsert(chatCaptureLink, QStringLiteral("chatSessionID"),
                      {{QStringLiteral("chatSessionID"), session.id},
                       {QStringLiteral("captureSessionID"), *captureSessionID}});
    });
    // Posted after the write has returned; a write that throws leaves without a notification.
    postHistoryDidChange();
}

QList<AIChatSession> HistoryStore::chatSessions() const {
    return db_->read([](const HistoryConnection& db) {
        return chatsOf(db.fetchAll(HistoryQuery(HistoryTables::chatSession).orderBy(QStringLiteral("updatedAt"), true)));
    });
}

std::optional<AIChatSession> HistoryStore::chatSession(const QString& id) const {
    return db_->read([&](const HistoryConnection& db) -> std::optional<AIChatSession> {
        const auto row = db.fetchOne(HistoryQuery(HistoryTables::chatSession).where(QStringLiteral("id"), id));
        if (!row)
            return std::nullopt;
        return HistoryRecordMapping::chatSession(*row);
    });
}

QList<AIChatSession> HistoryStore::chatSessionsLinkedToCapture(const QString& captureSessionID) const {
    return db_->read([&](const HistoryConnection& db) {
        QVariantList chatIDs;
        for (const HistoryRow& row : db.fetchAll(HistoryQuery(chatCaptureLink)
                                                     .where(QStringLiteral("captureSessionID"), captureSessionID)))
            chatIDs.append(row.string(QStringLiteral("chatSessionID")));
        // No linked chat means an empty result without a second query.
        if (chatIDs.isEmpty())
            return QList<AIChatSession>();
        return chatsOf(db.fetchAll(HistoryQuery(HistoryTables::chatSession)
                                       .whereIn(QStringLiteral("id"), chatIDs)
                                       .orderBy(QStringLiteral("updatedAt"), true)));
    });
}

// Reads the link table alone, so an id returned here does not prove that the capture itself still
// exists.
std::optional<QString> HistoryStore::captureSessionID(const QString& chatID) const {
    return db_->read([&](const HistoryConnection& db) -> std::optional<QString> {
        const auto row = db.fetchOne(HistoryQuery(chatCaptureLink).where(QStringLiteral("chatSessionID"), chatID));
        if (!row)
            return std::nullopt;
        return row->string(QStringLiteral("captureSessionID"));
    });
}

// Messages come back in transcript order. Rows with an unreadable id or an unknown role are left
// out, so the result can be shorter than what is stored.
QList<AIChatMessage> HistoryStore::chatMessages(const QString& chatID) const {
    struct Read {
        QList<AIChatMessage> messages;
        QList<QByteArray> attachmentsData; // of each message, null when it has none
    };
    Read read = db_->read([&](const HistoryConnection& db) {
        // Usage is loaded for the whole chat at once and joined by message id below, instead of
        // one query for each message.
        QHash<QString, StoredAIChatUsage> usageByMessage;
        for (const HistoryRow& row : db.fetchAll(HistoryQuery(chatMessageUsage).where(QStringLiteral("sessionID"), chatID))) {
            StoredAIChatUsage usage = HistoryRecordMapping::chatUsage(row);
            usageByMessage.insert(usage.messageID, usage);
        }
        // The order first, from the small columns alone, then the rows by their key: sorting whole rows
        // would copy every image of the chat through SQLite's sorter.
        QVariantList order;
        for (const HistoryRow& row : db.fetchAll(HistoryQuery(chatMessage)
                                                     .where(QStringLiteral("sessionID"), chatID)
                                                     .orderBy(QStringLiteral("position"))
                                                     .select(QStringLiteral("id"))))
            order.append(row.string(QStringLiteral("id")));
        Read result;
        if (order.isEmpty())
            return result;
        const QList<HistoryRow> rows = db.fetchAll(
            HistoryQuery(chatMessage).where(QStringLiteral("sessionID"), chatID).whereIn(QStringLiteral("id"), order));
        // The second query asks for no order, so this index leads from an id to its row, and
        // walking through order restores the transcript's sequence.
        QHash<QString, qsizetype> rowOfID;
        for (qsizetype i = 0; i < rows.size(); ++i)
            rowOfID.insert(rows[i].string(QStringLiteral("id")), i);
        result.messages.reserve(order.size());
        result.attachmentsData.reserve(order.size());
        for (const QVariant& messageID : order) {
            const auto found = rowOfID.constFind(messageID.toString());
            if (found == rowOfID.constEnd())
                continue;
            const StoredAIChatMessage stored = HistoryRecordMapping::chatMessage(rows[*found]);
            const QUuid id = QUuid::fromString(stored.id);
            if (id.isNull())
                continue;
            AIChatMessage message;
            message.id = id;
            if (stored.role == QLatin1String("user"))
                message.role = AIChatRole::user;
            else if (stored.role == QLatin1String("assistant"))
                message.role = AIChatRole::assistant;
            else
                continue;
            const auto usage = usageByMessage.constFind(stored.id);
            if (usage != usageByMessage.constEnd()) {
                message.usage = AIUsage{usage->inputTokens, usage->outputTokens, usage->costUSD, usage->credits};
                message.model = usage->model;
            }
            message.text = stored.text;
            message.imagePNG = stored.imagePNG;
            message.includesImageInRequest = stored.includesImageInRequest;
            message.createdAt = stored.createdAt;
            result.messages.append(std::move(message));
            // Appended together with the message, after the last check that can skip a row, so
            // both lists keep the same indexes. The decoding step relies on that.
            result.attachmentsData.append(stored.attachmentsData.value_or(QByteArray()));
        }
        return result;
    });
    // The attachments are decoded once the read is done, several messages side by side: a chat of
    // many screenshots holds tens of megabytes of Base64.
    AIChatMessage* messages = read.messages.data();
    QList<qsizetype> withAttachments;
    for (qsizetype i = 0; i < read.attachmentsData.size(); ++i)
        if (!read.attachmentsData[i].isNull())
            withAttachments.append(i);
    // Each index occurs once in the list, so no two threads write to the same message. The call
    // returns when all of them are done, which keeps the captured local data alive for the
    // workers.
    QtConcurrent::blockingMap(withAttachments, [&](qsizetype i) {
        messages[i].attachments = decodeAttachments(read.attachmentsData[i]);
    });
    // Has to follow the decoding. A message with no attachments, or whose stored list could not be
    // decoded, shows its single image as the one attachment, if it has one.
    for (AIChatMessage& message : read.messages)
        if (message.attachments.isEmpty() && message.imagePNG)
            message.attachments = {*message.imagePNG};
    return read.messages;
}

// Rows that refer to the chat go before the chat's own record, all in one write. The linked
// capture is not touched; only the link is removed.
void HistoryStore::deleteChatSession(const QString& id) const {
    db_->write([&](const HistoryConnection& db) {
        db.deleteAll(HistoryQuery(chatMessageUsage).where(QStringLiteral("sessionID"), id));
        db.deleteAll(HistoryQuery(chatMessage).where(QStringLiteral("sessionID"), id));
        db.deleteAll(HistoryQuery(chatCaptureLink).where(QStringLiteral("chatSessionID"), id));
        db.deleteAll(HistoryQuery(HistoryTables::chatSession).where(QStringLiteral("id"), id));
    });
    postHistoryDidChange();
}

// The queries carry no condition, so they cover the whole of the four chat tables, in the same
// order as deleteChatSession. Captures stay.
void HistoryStore::clearChatSessions() const {
    db_->write([](const HistoryConnection& db) {
        db.deleteAll(HistoryQuery(chatMessageUsage));
        db.deleteAll(HistoryQuery(chatMessage));
        db.deleteAll(HistoryQuery(chatCaptureLink));
        db.deleteAll(HistoryQuery(HistoryTables::chatSession));
    });
    postHistoryDidChange();
}
