#pragma once

#include "core/AppPreferences.h"
#include "history/AIChatMessage.h"
#include "history/AIChatSession.h"
#include "history/CaptureActionRecord.h"
#include "history/CaptureSession.h"
#include "history/HistoryNotifications.h"
#include "history/HistorySearch.h"
#include "history/HistorySessionSummary.h"
#include "history/SuggestionMemoryEvent.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class HistoryDatabase;
class HistoryConnection;

// One owner's handle on the history: the database file and the folder of cached capture images.
// Copies share one connection (the serial database queue); every operation runs synchronously on the
// caller's thread and throws HistoryStoreError on failure. The program opens one, through HistoryService.
class HistoryStore {
public:
    // Opens the database (created when missing), brings its schema up to date and applies the image
    // retention setting. Without a database path the default files are used; with one and no images
    // folder, the images lie in "<name>-images" beside the database.
    explicit HistoryStore(const std::optional<QString>& databasePath = std::nullopt,
                          const std::optional<QString>& imagesDirectoryPath = std::nullopt);

    // $XDG_DATA_HOME/Glintframe/history.sqlite and …/History/Images; neither is created.
    static QString defaultDatabasePath();
    static QString defaultImagesDirectoryPath();
    static QString imagesDirectoryBeside(const QString& databasePath);
    static qint64 retentionPeriodSeconds(HistoryRetention retention); // 0 for forever

    const QString& imagesDirectoryPath() const { return imagesDirectory_; }
    const QString& databasePath() const;
    // Where a damaged database found at this open was moved (with its companion files), and the images
    // folder that belonged to it; both empty when nothing was set aside. A new history took its place.
    const QString& setAsidePath() const { return setAsidePath_; }
    const QString& setAsideImagesPath() const { return setAsideImagesPath_; }
    // Where a stored image path's picture is: the file of that name in this store's images folder when
    // there is one (the data folder may have been moved, renamed or restored since it was stored),
    // otherwise the stored path itself.
    QString imagePathHere(const QString& storedPath) const;

    // ---- capture sessions ----
    void insertSession(const CaptureSession& session) const;
    // Throws HistoryRecordNotFoundError when no row has the session's id.
    void updateSession(const CaptureSession& session) const;
    // Stores the run and moves its capture's updatedAt to the run's time (when the capture exists).
    void addAction(const CaptureActionRecord& record) const;
    std::optional<CaptureSession> fetchSession(const QString& id) const;
    void updateExportedPath(const QString& sessionID, const QString& filePath) const;
    // Only images directly in this store's images folder are ever deleted.
    bool ownsImage(const CaptureSession& session) const;
    bool ownsImagePath(const QString& imagePath) const;
    void removeCachedImage(const CaptureSession& session) const;
    void deleteSession(const QString& id) const;
    // Deletes the owned image files of captures created at or before now − period; returns how many.
    int applyImageRetention(const QDateTime& now, HistoryRetention retention) const;
    // Deletes the files of the images folder whose name no capture's image path has any more (an unlink
    // that failed after its rows went), once they are a minute old; returns how many. Runs before every
    // retention.
    int removeOrphanedImages() const;
    // With the clock's time and the stored setting; a failure is traced and otherwise ignored.
    void applyImageRetentionFromSettings() const noexcept;
    // Deletes the captures with their action records, chat links and owned image files, in one write.
    // Given a date, only those created at or before it: a capture recorded while a clear the user
    // asked for earlier waited for its turn is kept.
    void clearAll(const std::optional<QDateTime>& createdAtOrBefore = std::nullopt) const;
    void clear(const QDateTime& since) const;

    // ---- queries ----
    QList<CaptureSession> allSessions() const;
    QList<HistorySessionSummary> sessionSummaries() const;
    // The first `limit` of sessionSummaries(), read by themselves: what a window shows first.
    QList<HistorySessionSummary> newestSessionSummaries(int limit) const;
    QList<CaptureActionRecord> actions(const QString& sessionID) const;
    QHash<QString, HistorySearchDocument> searchDocuments() const;
    QList<CaptureSession> sessionsWithoutText(int limit) const;
    void updateOCRText(const QString& text, const QString& sessionID) const;
    // Posts historySearchIndexDidChange; call on the main thread.
    static void notifySearchIndexDidChange();

    // ---- clearing steps ----
    QList<CaptureSession> sessionsCreatedAtOrBefore(const QDateTime& date) const;
    QList<CaptureSession> sessionsCreatedAtOrAfter(const QDateTime& date) const;
    void deleteAllCaptureRows() const;
    void deleteSessions(const QStringList& ids, const QDateTime& since) const;

    // ---- chats ----
    void saveChat(const AIChatSession& session, const QList<AIChatMessage>& messages,
                  const std::optional<QString>& captureSessionID = std::nullopt) const;
    // saveChat for a chat stored before: the record, and the messages from firstChanged on (what was
    // stored at those places, and beyond the transcript's end, is replaced). The earlier messages are
    // left as they were written, so a turn costs what the turn holds, not what the chat holds.
    void saveChatChanges(const AIChatSession& session, const QList<AIChatMessage>& messages, qint64 firstChanged,
                         const std::optional<QString>& captureSessionID = std::nullopt) const;
    QList<AIChatSession> chatSessions() const;
    std::optional<AIChatSession> chatSession(const QString& id) const;
    QList<AIChatSession> chatSessionsLinkedToCapture(const QString& captureSessionID) const;
    std::optional<QString> captureSessionID(const QString& chatID) const;
    QList<AIChatMessage> chatMessages(const QString& chatID) const;
    void deleteChatSession(const QString& id) const;
    void clearChatSessions() const;

    // ---- suggestion memory ----
    void recordSuggestionEvent(const SuggestionMemoryEvent& event, int maxCount, double maxAgeSeconds) const;
    QList<SuggestionMemoryEvent> suggestionEvents() const;
    void deleteSuggestionHabit(const QString& normalizedPrompt) const;
    void renameSuggestionHabit(const QString& oldNormalizedPrompt, const QString& newPrompt,
                               const QString& newNormalizedPrompt) const;
    void clearSuggestionMemory() const;

    // The queue itself, for the few callers that need a raw statement (tests, maintenance).
    HistoryDatabase& database() const { return *db_; }

private:
    static void postHistoryDidChange();
    // Moves a damaged database, its companion files and its images folder aside under one new name.
    void setDamagedHistoryAside(const QString& databasePath);
    CaptureSession withImageHere(CaptureSession session) const;
    QList<CaptureSession> withImagesHere(QList<CaptureSession> sessions) const;
    // Deletes path when it exists; returns an error text on failure, empty on success.
    static QString deleteImageFile(const QString& path);

    QString imagesDirectory_;
    QString setAsidePath_;
    QString setAsideImagesPath_;
    std::shared_ptr<HistoryDatabase> db_;
};
