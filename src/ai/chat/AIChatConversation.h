#pragma once

#include "ai/chat/AIChatHistoryAttachment.h"
#include "ai/chat/AIChatPendingAttachment.h"
#include "ai/providers/AIChatContext.h"
#include "ai/providers/AIProviderID.h"
#include "history/AIChatMessage.h"
#include "history/AIChatSession.h"
#include "history/HistoryStore.h"
#include "platform/TaskHandle.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The conversation the chat window shows and everything it does without widgets: one turn at a time
// (send, stream, stop, regenerate), saving and reopening stored chats, the images waiting in the
// composer and the live choice of provider, model and effort. The window only draws it and forwards
// the user's input; tests drive it directly with a scripted provider and a temporary database.
class AIChatConversation : public QObject {
    Q_OBJECT
public:
    enum class StatusTone { secondary, warning, error };
    struct Status {
        QString text;
        StatusTone tone = StatusTone::secondary;
        bool visible = false;
    };
    enum class MessageState { idle, streaming, error };

    AIChatConversation(AIChatContext context, std::optional<HistoryStore> store,
                       std::optional<AIChatSession> session = std::nullopt,
                       std::optional<QList<AIChatMessage>> messages = std::nullopt, QObject* parent = nullptr);
    ~AIChatConversation() override;

    const AIChatContext& context() const { return context_; }
    const std::optional<AIChatSession>& session() const { return session_; }
    const QList<AIChatMessage>& messages() const { return messages_; }
    MessageState messageState(const QUuid& id) const { return states_.value(id, MessageState::idle); }
    // Bumped each time a message's text or state changes (row heights are cached by it).
    quint64 revision(const QUuid& id) const { return revisions_.value(id, 0); }
    std::optional<QUuid> lastAssistantMessageID() const;
    const QList<AIChatPendingAttachment>& pendingAttachments() const { return pending_; }
    bool isSending() const { return sending_; }
    bool hasResponseTask() const { return responseID_.has_value() || preparing_; }
    const Status& status() const { return status_; }
    bool hasHistoryStore() const { return store_.has_value(); }
    const std::optional<HistoryStore>& historyStore() const { return store_; }
    QList<AIChatSession> storedSessions() const;
    // The stored chats, read on the chats' writer thread after the saves asked for before (so they read
    // as last saved); nothing when they cannot be read.
    QFuture<std::optional<QList<AIChatSession>>> readStoredSessions() const;
    // A stored chat read the same way; no chat when it is not there or cannot be read.
    struct StoredChat {
        std::optional<AIChatSession> chat;
        QList<AIChatMessage> messages;
        std::optional<QString> capture;
    };
    static QFuture<StoredChat> readStoredChat(const HistoryStore& store, const QString& id);
    QString windowTitle() const;
    QString composerPlaceholder() const;
    bool requiresVisionCapableModel() const;
    // Pending images decode and the model cannot read them.
    bool showsVisionWarning() const;
    std::optional<AIReasoningEffort> requestReasoningEffort() const;
    static bool contactSheetFitsAllocationLimit(int images);
    // Makes the request image of several attachments, on the pool (tests hold it to act meanwhile).
    static std::function<std::optional<QByteArray>(const QList<QByteArray>&)>& contactSheetMaker();
    // The images waiting in the tray can be removed or replaced: not while they are being combined
    // into the request image, which would then no longer be what the message shows.
    bool canChangeAttachments() const { return !preparing_; }

    // ---- turns ----
    // The composer's text. True when the question was taken (the composer is emptied through
    // composerClearRequested once the request is under way).
    bool send(const QString& composerText);
    // Stops the running answer (or the preparation of its images).
    void stop();
    void regenerate(const QUuid& assistantMessageID);

    // ---- conversations ----
    void startConversation(const AIChatContext& context);
    void loadSession(const AIChatContext& context, const AIChatSession& session, const QList<AIChatMessage>& messages);
    void startNewChat();
    void selectSession(const QString& id);
    void deleteSession(const QString& id);
    void clearHistory();
    // The window is going: a streaming answer ends as stopped and is saved.
    void close();
    // Stores the chat: what changed since the last save (the record, and the messages from the first
    // one that changed), written on the history's writer thread in the order the saves were asked for.
    void saveSession();
    // A save was asked for and has not ended yet.
    bool isSaving() const { return savesRunning_ > 0; }
    // Blocks until every chat save asked for so far has been written (their ends are then delivered by
    // the event loop). For the end of the program and for tests.
    static void waitForPendingSaves();

    // ---- choices from the model options ----
    void selectProvider(AIProviderID provider, const QString& model);
    void selectModel(const QString& model);
    void selectReasoningEffort(AIReasoningEffort effort);

    // ---- images waiting in the composer ----
    void addAttachments(const QList<QByteArray>& images);
    void applyHistoryAttachments(const QList<AIChatHistoryAttachment>& picked);
    void removeAttachment(int position);
    // Something the user tried to attach could not be (shown in the status line, in orange).
    void showAttachmentWarning(const QString& text);

    // Seams for the questions and error presentation of the window (tests answer them).
    std::function<bool(const QString& message, const QString& informative, const QString& confirmTitle)>
        confirmDeletion;
    std::function<bool()> confirmClearHistory;
    std::function<void(const QString& message)> presentError;

Q_SIGNALS:
    void conversationReset();
    void messageAppended(int row);
    void messageRemoved(int row);
    void messageChanged(int row);
    void sendingChanged(bool sending);
    void statusChanged();
    void chromeChanged();
    void sidebarChanged();
    void attachmentsChanged();
    void composerClearRequested();
    void focusComposerRequested();
    // A save ended (written or not).
    void saveFinished();

private:
    struct Turn;
    void applyConversation(const AIChatContext& context, const std::optional<AIChatSession>& session,
                           const QList<AIChatMessage>& messages);
    // A running answer ends as stopped with what it has, and the chat is saved.
    void endRunningAnswerAsStopped();
    void beginAnswer(QList<AIProviderMessage> providerMessages);
    void continueSend(const QString& text, std::optional<QByteArray> requestImage, const QList<QByteArray>& sentImages);
    void finishTurn();
    void setSending(bool sending);
    void setStatus(const QString& text, StatusTone tone);
    void hideStatus();
    int rowOf(const QUuid& id) const;
    void appendMessage(const AIChatMessage& message, MessageState state);
    void updateMessage(const QUuid& id, const QString& text, MessageState state);
    // A streamed piece of an answer, appended to the message's own text at once; the change is announced
    // at most once per frame (the first piece at once), so a fast stream of tiny pieces does not lay out
    // the transcript once per piece.
    void appendToMessage(const QUuid& id, const QString& piece);
    void announceStreamedChange();
    QString messageText(const QUuid& id) const;
    // The message at row changed since it was stored: the next save writes it again.
    void markChanged(qsizetype row) { storedCount_ = std::min(storedCount_, row); }
    static QCoro::Task<> streamAnswer(QPointer<AIChatConversation> self, QUuid responseID, QUuid messageID,
                                      QList<AIProviderMessage> providerMessages, CancellationToken token);
    static QCoro::Task<> prepareImages(QPointer<AIChatConversation> self, QString text, QList<QByteArray> images,
                                       CancellationToken token);

    AIChatContext context_;
    std::optional<HistoryStore> store_;
    std::optional<AIChatSession> session_;
    QList<AIChatMessage> messages_;
    QHash<QUuid, MessageState> states_;
    QHash<QUuid, quint64> revisions_;
    QList<AIChatPendingAttachment> pending_;
    TaskHandle responseTask_;
    std::optional<QUuid> responseID_;
    std::optional<QUuid> streamingMessageID_;
    bool preparing_ = false;
    bool sending_ = false;
    // How many messages, from the first, are stored as they are now (or on their way there).
    qsizetype storedCount_ = 0;
    int savesRunning_ = 0;
    quint64 sessionChoice_ = 0; // the stored chat chosen last, while it is being read
    // Set by a save that failed: the next one writes the whole chat, whatever it was asked to write.
    std::shared_ptr<std::atomic<bool>> rewriteAll_ = std::make_shared<std::atomic<bool>>(false);
    Status status_;
    QTimer streamFrame_;                     // runs while streamed changes are being announced
    std::optional<QUuid> streamedChangeFor_; // the message whose streamed text changed since the last frame
};
