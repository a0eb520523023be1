#pragma once

// Row ↔ record mapping by column name = field name; used only inside the history store.

#include "history/AIChatSession.h"
#include "history/CaptureActionRecord.h"
#include "history/CaptureSession.h"
#include "history/HistoryDatabase.h"
#include "history/SuggestionMemoryEvent.h"

namespace HistoryTables {
inline const QString historyEntry = QStringLiteral("historyEntry");
inline const QString captureSession = QStringLiteral("captureSession");
inline const QString captureAction = QStringLiteral("captureAction");
inline const QString chatSession = QStringLiteral("chatSession");
inline const QString chatMessage = QStringLiteral("chatMessage");
inline const QString chatMessageUsage = QStringLiteral("chatMessageUsage");
inline const QString chatCaptureLink = QStringLiteral("chatCaptureLink");
inline const QString suggestionMemory = QStringLiteral("suggestionMemory");
} // namespace HistoryTables

// The stored forms of a chat message, its usage and its capture link.
struct StoredAIChatMessage {
    QString id;
    QString sessionID;
    QString role;
    QString text;
    std::optional<QByteArray> imagePNG;
    std::optional<QByteArray> attachmentsData;
    bool includesImageInRequest = true;
    QDateTime createdAt;
    qint64 position = 0;
};

struct StoredAIChatUsage {
    QString messageID;
    QString sessionID;
    QString model;
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    std::optional<double> costUSD;
    std::optional<qint64> credits;
};

struct ChatCaptureLink {
    QString chatSessionID;
    QString captureSessionID;
};

namespace HistoryRecordMapping {
CaptureSession captureSession(const HistoryRow& row);
HistoryValues values(const CaptureSession& session);
CaptureActionRecord captureAction(const HistoryRow& row);
HistoryValues values(const CaptureActionRecord& record);
AIChatSession chatSession(const HistoryRow& row);
HistoryValues values(const AIChatSession& session);
StoredAIChatMessage chatMessage(const HistoryRow& row);
HistoryValues values(const StoredAIChatMessage& message);
StoredAIChatUsage chatUsage(const HistoryRow& row);
HistoryValues values(const StoredAIChatUsage& usage);
ChatCaptureLink chatCaptureLink(const HistoryRow& row);
SuggestionMemoryEvent suggestionEvent(const HistoryRow& row);
HistoryValues values(const SuggestionMemoryEvent& event);
} // namespace HistoryRecordMapping

namespace HistorySchema {
// The layout this version writes, kept in the file's user_version. Files of earlier versions (0) are
// brought up to it; a file with a higher number is refused.
inline constexpr int currentVersion = 1;
// Creates the missing tables and indexes and adds the columns older files lack; idempotent. Throws
// HistoryStoreError (newerVersionMessage) for a file a newer version wrote, changing nothing.
void bringUpToDate(const HistoryConnection& db);
QString newerVersionMessage();
} // namespace HistorySchema
