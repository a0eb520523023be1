#include "history/HistoryDatabase.h"
#include "history/HistoryRecordMapping.h"
#include "history/HistoryStore.h"
#include "platform/TraceLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>

using namespace HistoryTables;

namespace {
std::optional<QByteArray> encodeAttachments(const QList<QByteArray>& attachments) {
    if (attachments.isEmpty())
        return std::nullopt;
    QJsonArray array;
    for (const QByteArray& bytes : attachments)
        array.append(QString::fromLatin1(bytes.toBase64()));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Nothing unless the data is a JSON array of valid Base64 strings with at least one entry.
QList<QByteArray> decodeAttachments(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<QByteArray> attachments;
    for (const QJsonValue& value : document.array()) {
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

QString canonicalID(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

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
    const QString id = canonicalID(message.id);
    if (!messageIDTaken(db, id))
        return id;
    QUuid derived = message.id;
    for (int attempt = 0; attempt < 8; ++attempt) {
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

void HistoryStore::saveChat(const AIChatSession& session, const QList<AIChatMessage>& messages,
                            const std::optional<QString>& captureSessionID) const {
    db_->write([&](const HistoryConnection& db) {
        db.upsert(HistoryTables::chatSession, QStringLiteral("id"), HistoryRecordMapping::values(session));
        db.deleteAll(HistoryQuery(chatMessageUsage).where(QStringLiteral("sessionID"), session.id));
        db.deleteAll(HistoryQuery(chatMessage).where(QStringLiteral("sessionID"), session.id));
        for (qint64 position = 0; position < messages.size(); ++position) {
            const AIChatMessage& message = messages.at(position);
            StoredAIChatMessage stored;
            stored.id = storedMessageID(db, message, session.id, position);
            stored.sessionID = session.id;
            stored.role = rawValue(message.role);
            stored.text = message.text;
            stored.imagePNG = message.imagePNG;
            stored.attachmentsData = encodeAttachments(message.attachments);
            stored.includesImageInRequest = message.includesImageInRequest;
            stored.createdAt = message.createdAt;
            stored.position = position;
            db.insert(chatMessage, HistoryRecordMapping::values(stored));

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
        if (captureSessionID)
            db.upsert(chatCaptureLink, QStringLiteral("chatSessionID"),
                      {{QStringLiteral("chatSessionID"), session.id},
                       {QStringLiteral("captureSessionID"), *captureSessionID}});
    });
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
        if (chatIDs.isEmpty())
            return QList<AIChatSession>();
        return chatsOf(db.fetchAll(HistoryQuery(HistoryTables::chatSession)
                                       .whereIn(QStringLiteral("id"), chatIDs)
                                       .orderBy(QStringLiteral("updatedAt"), true)));
    });
}

std::optional<QString> HistoryStore::captureSessionID(const QString& chatID) const {
    return db_->read([&](const HistoryConnection& db) -> std::optional<QString> {
        const auto row = db.fetchOne(HistoryQuery(chatCaptureLink).where(QStringLiteral("chatSessionID"), chatID));
        if (!row)
            return std::nullopt;
        return row->string(QStringLiteral("captureSessionID"));
    });
}

QList<AIChatMessage> HistoryStore::chatMessages(const QString& chatID) const {
    return db_->read([&](const HistoryConnection& db) {
        QHash<QString, StoredAIChatUsage> usageByMessage;
        for (const HistoryRow& row : db.fetchAll(HistoryQuery(chatMessageUsage).where(QStringLiteral("sessionID"), chatID))) {
            StoredAIChatUsage usage = HistoryRecordMapping::chatUsage(row);
            usageByMessage.insert(usage.messageID, usage);
        }
        QList<AIChatMessage> messages;
        for (const HistoryRow& row : db.fetchAll(HistoryQuery(chatMessage)
                                                     .where(QStringLiteral("sessionID"), chatID)
                                                     .orderBy(QStringLiteral("position")))) {
            const StoredAIChatMessage stored = HistoryRecordMapping::chatMessage(row);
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
            if (stored.attachmentsData)
                message.attachments = decodeAttachments(*stored.attachmentsData);
            if (message.attachments.isEmpty() && stored.imagePNG)
                message.attachments = {*stored.imagePNG};
            message.text = stored.text;
            message.imagePNG = stored.imagePNG;
            message.includesImageInRequest = stored.includesImageInRequest;
            message.createdAt = stored.createdAt;
            messages.append(std::move(message));
        }
        return messages;
    });
}

void HistoryStore::deleteChatSession(const QString& id) const {
    db_->write([&](const HistoryConnection& db) {
        db.deleteAll(HistoryQuery(chatMessageUsage).where(QStringLiteral("sessionID"), id));
        db.deleteAll(HistoryQuery(chatMessage).where(QStringLiteral("sessionID"), id));
        db.deleteAll(HistoryQuery(chatCaptureLink).where(QStringLiteral("chatSessionID"), id));
        db.deleteAll(HistoryQuery(HistoryTables::chatSession).where(QStringLiteral("id"), id));
    });
    postHistoryDidChange();
}

void HistoryStore::clearChatSessions() const {
    db_->write([](const HistoryConnection& db) {
        db.deleteAll(HistoryQuery(chatMessageUsage));
        db.deleteAll(HistoryQuery(chatMessage));
        db.deleteAll(HistoryQuery(chatCaptureLink));
        db.deleteAll(HistoryQuery(HistoryTables::chatSession));
    });
    postHistoryDidChange();
}
