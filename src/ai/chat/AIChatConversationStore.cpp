// The stored side of a conversation: saving, reopening, deleting and clearing chats, and the images
// waiting in the composer.
#include "ai/chat/AIChatConversation.h"

#include "ai/chat/AIChatContexts.h"
#include "ai/chat/AIChatManager.h"
#include "ai/chat/ChatDisplayHelpers.h"
#include "ai/chat/ChatPromptBuilder.h"
#include "ai/providers/ChatModelResolver.h"
#include "ai/providers/models/ModelService.h"
#include "platform/BackgroundThread.h"
#include "platform/Clock.h"
#include "platform/FutureWatch.h"
#include "platform/TraceLog.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QMessageBox>
#include <QPushButton>
#include <QSet>

namespace {
// Doubles as a marker: saveSession treats a record with this title as not yet named and looks for
// a question to name it after.
const QString kNewChat = QStringLiteral("New Chat");

// The thread chats are written on: one, so that saves land in the order they were asked for, below
// the UI thread's priority. The program waits for it as it ends, so the last turn is not cut short.
QThreadPool& chatWriter() {
    // A function-local static is initialised once, on the first call, so the pool is set up and
    // its exit routine registered a single time however often chatWriter() is called.
    static QThreadPool* const pool = [] {
        QThreadPool* p = &BackgroundThread::namedPool("HistoryChatWriter", 1);
        // Post routines run while the QCoreApplication is being destroyed. qAddPostRoutine takes a
        // plain function pointer, so the lambda captures nothing and fetches the pool again
        // through chatWriter().
        qAddPostRoutine([] { chatWriter().waitForDone(); });
        return p;
    }();
    return *pool;
}
} // namespace

// Blocks the calling thread until the writer's queue is empty, which includes reads queued by
// readStoredSessions and readStoredChat as well as saves.
void AIChatConversation::waitForPendingSaves() {
    chatWriter().waitForDone();
}

// Reads on the calling thread and does not queue behind the writer, so a save still waiting there
// may not be in the result. A failed read gives an empty list, the same as a history without
// chats; readStoredSessions keeps the two apart.
QList<AIChatSession> AIChatConversation::storedSessions() const {
    if (!store_)
        return {};
    try {
        return store_->chatSessions();
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("[Glintframe] chat: stored chats could not be read: %1").arg(error.what()));
        return {};
    }
}

// Queued on the writer, so the list includes the saves asked for before it. An empty list means
// there is no store or no chats, while nullopt means the read failed.
QFuture<std::optional<QList<AIChatSession>>> AIChatConversation::readStoredSessions() const {
    if (!store_)
        return QtFuture::makeReadyFuture(std::optional<QList<AIChatSession>>(QList<AIChatSession>()));
    // The task takes its own copy of the store and does not capture this, so it can outlive the
    // conversation.
    return QtConcurrent::run(&chatWriter(), [store = *store_]() -> std::optional<QList<AIChatSession>> {
        BackgroundThread::lowerCurrentThreadPriority();
        try {
            return store.chatSessions();
        } catch (const std::exception& error) {
            debugTrace(QStringLiteral("[Glintframe] chat: stored chats could not be read: %1").arg(error.what()));
            return std::nullopt;
        }
    });
}

// Reads the chat, its messages and its capture id in one task behind the saves already queued. A
// result without a chat stands both for an unknown id and for a failed read, and selectSession
// ignores it.
QFuture<AIChatConversation::StoredChat> AIChatConversation::readStoredChat(const HistoryStore& store,
                                                                           const QString& id) {
    // A chat of many pictures is tens of megabytes, and the history may be held by another program.
    return QtConcurrent::run(&chatWriter(), [store, id] {
        BackgroundThread::lowerCurrentThreadPriority();
        StoredChat read;
        try {
            read.chat = store.chatSession(id);
            if (read.chat)
                read.messages = store.chatMessages(id);
        } catch (const std::exception& error) {
            debugTrace(QStringLiteral("[Glintframe] chat: a stored chat could not be read: %1").arg(error.what()));
            // The chat may have been read before its messages failed. Dropping it keeps a
            // conversation from opening with its messages missing.
            read.chat.reset();
            return read;
        }
        // The capture id has a try block of its own because a chat can be shown without it: a
        // failure here leaves the id unset and still returns the chat and messages.
        try {
            read.capture = store.captureSessionID(id);
        } catch (const std::exception&) {
        }
        return read;
    });
}

// Builds the record and updates the counters on the calling thread, then hands copies to the
// writer, so the conversation can go on changing while the write waits. Without a store or any
// message nothing is saved, and an empty new chat leaves no entry in the history.
void AIChatConversation::saveSession() {
    if (!store_ || messages_.isEmpty())
        return;
    const QDateTime now = Clock::shared().now();
    AIChatSession record;
    if (session_) {
        // A chat saved before keeps its id, title and creation time; only the fields set further
        // down are renewed.
        record = *session_;
    } else {
        record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        record.title = context_.imagePNG ? context_.actionName + QStringLiteral(" screenshot") : kNewChat;
        record.actionName = context_.actionName;
        record.actionIcon = context_.actionIcon;
        record.originalPrompt = context_.originalPrompt;
        record.createdAt = now;
    }
    // "New Chat" is replaced by the first question, but only once that question has words: a question
    // of images alone would otherwise title the chat with nothing, for good.
    if (record.title == kNewChat) {
        // The first user message that yields a title wins. If the first question is images alone
        // and the second has words, the second names the chat; if none has words, the title stays
        // and the next save tries again.
        for (const AIChatMessage& message : messages_) {
            if (message.role != AIChatRole::user)
                continue;
            const QString title = ChatPromptBuilder::makeChatTitle(message.text);
            if (!title.isEmpty()) {
                record.title = title;
                break;
            }
        }
    }
    record.providerID = context_.providerID;
    record.model = context_.model;
    record.preview = ChatPromptBuilder::makeChatPreview(messages_);
    record.updatedAt = now;
    // Set before the write has run, so a second save asked for meanwhile reuses this id instead of
    // creating another chat.
    session_ = record;
    // Index of the first message to write. With 4 messages stored and 6 now held it is 4, so the
    // last two are written; with 4 stored and 3 held, min gives 3, which keeps the index within
    // the list.
    const qsizetype firstChanged = std::min(storedCount_, messages_.size());
    // Counted as stored at once, so the next save starts after these messages. If this write
    // fails, the rewriteAll flag makes up for the early count.
    storedCount_ = messages_.size();
    ++savesRunning_;
    QFuture<QString> saving = QtConcurrent::run(
        &chatWriter(),
        [store = *store_, record, messages = messages_, firstChanged, capture = context_.captureSessionID,
         rewriteAll = rewriteAll_]() -> QString {
            BackgroundThread::lowerCurrentThreadPriority();
            try {
                // The flag is read when the task runs, not when it is queued. If one save fails
                // while the next already waits with firstChanged 4, that next one sees the flag
                // and writes from 0, so the messages of the failed save are not skipped.
                store.saveChatChanges(record, messages, rewriteAll->load() ? 0 : firstChanged, capture);
                rewriteAll->store(false);
                return {};
            } catch (const std::exception& error) {
                rewriteAll->store(true);
                const QString reason = QString::fromUtf8(error.what());
                // An empty string means success to the callback below, so an exception without
                // text needs a message of its own.
                return reason.isEmpty() ? QStringLiteral("The chat could not be saved.") : reason;
            }
        });
    // Runs once the write has ended, whether it worked or not, so savesRunning_ comes down and
    // saveFinished goes out after a failure too.
    whenFinished(saving, this, [this](const QString& failure) {
        --savesRunning_;
        if (!failure.isEmpty()) {
            debugTrace(QStringLiteral("[Glintframe] chat: the chat could not be saved: %1").arg(failure));
            setStatus(QStringLiteral("Couldn’t save this chat to history"), StatusTone::error);
        }
        Q_EMIT sidebarChanged();
        Q_EMIT saveFinished();
    });
    Q_EMIT chromeChanged();
}

// The common last step of starting, loading and selecting a chat. The context, session, messages
// and counters are replaced before the first signal, so a slot that reads the conversation finds
// the new one.
void AIChatConversation::applyConversation(const AIChatContext& context, const std::optional<AIChatSession>& session,
                                           const QList<AIChatMessage>& messages) {
    ++sessionChoice_; // a stored chat still being read is no longer wanted
    context_ = context;
    session_ = session;
    messages_ = messages;
    // A stored chat is stored as it is shown; anything else has yet to be written.
    storedCount_ = session_ ? messages_.size() : 0;
    // States and revisions belong to the messages of the previous chat; each new message starts
    // again at revision 1.
    states_.clear();
    revisions_.clear();
    for (const AIChatMessage& message : messages_)
        revisions_.insert(message.id, 1);
    Q_EMIT composerClearRequested();
    Q_EMIT conversationReset();
    hideStatus();
    setSending(false);
    Q_EMIT chromeChanged();
    Q_EMIT sidebarChanged();
}

// A context whose transcript is not empty is shown and saved at once. One with an empty transcript
// but an image puts that image in the composer, and nothing is stored yet.
void AIChatConversation::startConversation(const AIChatContext& context) {
    endRunningAnswerAsStopped();
    const QList<AIChatMessage> transcript = ChatPromptBuilder::makeInitialChatTranscript(context);
    pending_.clear();
    if (transcript.isEmpty() && context.imagePNG)
        pending_.append({*context.imagePNG, context.captureSessionID});
    Q_EMIT attachmentsChanged();
    // No session is passed, so storedCount_ becomes 0 and the first save creates a new id and
    // writes the whole transcript.
    applyConversation(context, std::nullopt, transcript);
    if (!transcript.isEmpty())
        saveSession();
}

// Shows a chat the caller has already read. It is not saved here, since applyConversation counts
// its messages as stored.
void AIChatConversation::loadSession(const AIChatContext& context, const AIChatSession& session,
                                     const QList<AIChatMessage>& messages) {
    endRunningAnswerAsStopped();
    pending_.clear();
    Q_EMIT attachmentsChanged();
    applyConversation(context, session, messages);
}

// Does nothing while an answer is running. The new chat keeps the current provider and, where it
// can be resolved, the model; it has no session until its first save.
void AIChatConversation::startNewChat() {
    if (hasResponseTask())
        return;
    pending_.clear();
    Q_EMIT attachmentsChanged();
    // Built completely before applyConversation, because the provider and model are still read
    // from the old context_.
    AIChatContext next;
    next.actionName = kNewChat;
    next.actionIcon = QStringLiteral("sparkles");
    next.providerID = context_.providerID;
    next.provider = AIChatManager::makeProvider(next.providerID);
    if (const auto provider = AIProviders::fromRawValue(next.providerID)) {
        ModelService& models = ModelService::shared();
        const auto chosen =
            resolveChatModelID(context_.model, models.cachedModels(*provider), models.favoriteModelIDs(*provider),
                               false, AIProviders::isConfigured(*provider) && AIProviders::isEnabled(*provider));
        // With an unknown provider or no usable model, next.model keeps its default and the stored
        // model choice is left alone.
        if (chosen && !chosen->isEmpty()) {
            models.setSelectedChatModelID(*chosen, *provider);
            next.model = *chosen;
        }
    }
    applyConversation(next, std::nullopt, {});
    Q_EMIT focusComposerRequested();
}

void AIChatConversation::selectSession(const QString& id) {
    if (hasResponseTask() || !store_ || (session_ && session_->id == id))
        return;
    // Read on the writer thread, after the saves asked for before; shown once read. Only the latest
    // choice is shown.
    const quint64 choice = ++sessionChoice_;
    const QFuture<StoredChat> reading = readStoredChat(*store_, id);
    whenFinished(reading, this, [this, choice](const StoredChat& read) {
        // Another chat was chosen meanwhile, or a turn began.
        if (choice != sessionChoice_ || hasResponseTask() || !read.chat)
            return;
        pending_.clear();
        Q_EMIT attachmentsChanged();
        applyConversation(makeChatContextFromSession(*read.chat, read.messages, read.capture), read.chat,
                          read.messages);
        Q_EMIT focusComposerRequested();
    });
}

void AIChatConversation::deleteSession(const QString& id) {
    if (hasResponseTask() || !store_)
        return;
    const QString message = QStringLiteral("Delete This Chat?");
    const QString informative = QStringLiteral("This permanently removes the conversation from this computer.");
    const QString confirm = QStringLiteral("Delete");
    // When confirmDeletion is set it answers in place of the dialog.
    const bool confirmed = confirmDeletion
                               ? confirmDeletion(message, informative, confirm)
                               : ChatDisplayHelpers::confirmDestructiveDeletion(message, informative, confirm, true);
    if (!confirmed)
        return;
    try {
        store_->deleteChatSession(id);
    } catch (const std::exception& error) {
        if (presentError)
            presentError(QString::fromUtf8(error.what()));
        return;
    }
    // If the open chat was deleted, startNewChat lets go of its session, so a later save does not
    // write under the deleted id. It also emits sidebarChanged through applyConversation, hence
    // the else.
    if (session_ && session_->id == id)
        startNewChat();
    else
        Q_EMIT sidebarChanged();
}

// Asks first, then deletes on the calling thread. If deleting throws, the open chat stays as it is
// and the error goes to presentError when that is set.
void AIChatConversation::clearHistory() {
    if (hasResponseTask() || !store_)
        return;
    // With nothing to clear, the question is not asked.
    if (storedSessions().isEmpty())
        return;
    bool confirmed = false;
    if (confirmClearHistory) {
        confirmed = confirmClearHistory();
    } else {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Clear Chat History?"),
                        QStringLiteral("Clear Chat History?"));
        box.setInformativeText(
            QStringLiteral("This permanently removes all AI chat conversations from this computer."));
        QPushButton* clear = box.addButton(QStringLiteral("Clear History"), QMessageBox::DestructiveRole);
        // Return never clears: Cancel is the default.
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        // Only a click on the Clear button counts; closing the box in another way leaves the
        // history alone.
        confirmed = box.clickedButton() == clear;
    }
    if (!confirmed)
        return;
    try {
        store_->clearChatSessions();
    } catch (const std::exception& error) {
        if (presentError)
            presentError(QString::fromUtf8(error.what()));
        return;
    }
    startNewChat();
}

void AIChatConversation::close() {
    endRunningAnswerAsStopped();
}

// ---- images waiting in the composer ----

void AIChatConversation::addAttachments(const QList<QByteArray>& images) {
    // Compared, not hashed: a hash reads every byte of every waiting picture (tens of megabytes for a few
    // photos) on each paste, where a comparison stops at a different size or at the first different byte.
    for (const QByteArray& image : images) {
        // Images appended earlier in this loop are searched too, so the same picture twice in one
        // paste is added once.
        const bool known = std::any_of(pending_.cbegin(), pending_.cend(),
                                       [&](const AIChatPendingAttachment& waiting) { return waiting.data == image; });
        if (!known)
            pending_.append({image, std::nullopt});
    }
    Q_EMIT attachmentsChanged();
    Q_EMIT chromeChanged();
    Q_EMIT focusComposerRequested();
}

// The picks replace all earlier history picks, while images without a session id stay in front.
// With pasted P and picks A and B waiting, picking B and C leaves P, B, C.
void AIChatConversation::applyHistoryAttachments(const QList<AIChatHistoryAttachment>& picked) {
    if (!canChangeAttachments())
        return;
    QList<AIChatPendingAttachment> kept;
    QSet<QByteArray> seen;
    for (const AIChatPendingAttachment& attachment : pending_) {
        if (attachment.sessionID)
            continue;
        kept.append(attachment);
        seen.insert(attachment.data);
    }
    for (const AIChatHistoryAttachment& pick : picked) {
        // A pick with the same bytes as a kept image or an earlier pick is left out, so the kept
        // image stays without a session id.
        if (seen.contains(pick.imagePNG))
            continue;
        seen.insert(pick.imagePNG);
        kept.append({pick.imagePNG, pick.sessionID});
    }
    pending_ = kept;
    Q_EMIT attachmentsChanged();
    Q_EMIT chromeChanged();
    Q_EMIT focusComposerRequested();
}

void AIChatConversation::showAttachmentWarning(const QString& text) {
    if (!text.isEmpty())
        setStatus(text, StatusTone::warning);
}

// A position outside the list is ignored, as is a call made while attachments may not be changed.
void AIChatConversation::removeAttachment(int position) {
    if (!canChangeAttachments() || position < 0 || position >= pending_.size())
        return;
    pending_.removeAt(position);
    Q_EMIT attachmentsChanged();
    Q_EMIT chromeChanged();
}
