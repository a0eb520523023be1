/*
 * Runs one chat turn at a time: send() checks the question, continueSend() stores it,
 * beginAnswer() adds an empty answer and starts streamAnswer(), which fills it and ends in
 * finishTurn(). Several attached images first take a detour through prepareImages(), which
 * combines them on a pool thread. The coroutines hold the conversation weakly, and responseID_
 * says which turn may still change it: a coroutine whose ID no longer matches returns without
 * touching anything. Changes to stored messages lower storedCount_ before the next save, and
 * signals tell the window what to redraw.
 */
#include "ai/chat/AIChatConversation.h"

#include "ai/chat/AIChatManager.h"
#include "ai/chat/ChatContactSheet.h"
#include "ai/chat/ChatDisplayHelpers.h"
#include "ai/chat/ChatPromptBuilder.h"
#include "ai/providers/models/ModelService.h"
#include "platform/BackgroundThread.h"
#include "platform/Clock.h"
#include "platform/ImageCodec.h"
#include "platform/TraceLog.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>
#include <utility>

namespace {
// How often a streaming answer is announced to the window: about once per frame.
constexpr int kStreamFrameMs = 16;
// These texts go into the message itself, so an answer that ended without text is saved with one
// of them.
const QString kNoResponse = QStringLiteral("No response received.");
const QString kResponseStopped = QStringLiteral("Response stopped.");
} // namespace

AIChatConversation::AIChatConversation(AIChatContext context, std::optional<HistoryStore> store,
                                       std::optional<AIChatSession> session,
                                       std::optional<QList<AIChatMessage>> messages, QObject* parent)
    : QObject(parent), context_(std::move(context)), store_(std::move(store)), session_(std::move(session)) {
    // Only absent messages build a transcript; a list that is given but empty stays empty.
    messages_ = messages ? *messages : ChatPromptBuilder::makeInitialChatTranscript(context_);
    // Messages that come with a session count as already written: with 6 of them the next save
    // starts after the sixth, unless markChanged() lowers the count.
    if (session_)
        storedCount_ = messages_.size();
    // A capture sent to chat without an answer starts with its screenshot waiting in the tray.
    if (!session_ && messages_.isEmpty() && context_.imagePNG)
        pending_.append({*context_.imagePNG, context_.captureSessionID});
    // A chat continued from an answer is in the history from the start.
    if (!session_ && !messages_.isEmpty())
        saveSession();
    streamFrame_.setInterval(kStreamFrameMs);
    // The timer keeps running while pieces arrive and stops at the first tick with nothing to
    // announce. appendToMessage() starts it again.
    connect(&streamFrame_, &QTimer::timeout, this, [this] {
        if (streamedChangeFor_)
            announceStreamedChange();
        else
            streamFrame_.stop(); // a frame went by without a piece
    });
}

AIChatConversation::~AIChatConversation() = default;

std::optional<QUuid> AIChatConversation::lastAssistantMessageID() const {
    for (auto it = messages_.crbegin(); it != messages_.crend(); ++it)
        if (it->role == AIChatRole::assistant)
            return it->id;
    return std::nullopt;
}

QString AIChatConversation::windowTitle() const {
    return session_ ? session_->title : context_.actionName;
}

QString AIChatConversation::composerPlaceholder() const {
    return context_.imagePNG || !pending_.isEmpty() ? QStringLiteral("Ask about this screenshot…")
                                                    : QStringLiteral("Ask anything…");
}

// Images already in the transcript count as well as waiting ones, so a chat that began with a
// screenshot still needs such a model for a later question of text alone.
bool AIChatConversation::requiresVisionCapableModel() const {
    if (!pending_.isEmpty())
        return true;
    return std::any_of(messages_.begin(), messages_.end(),
                       [](const AIChatMessage& m) { return m.imagePNG.has_value(); });
}

bool AIChatConversation::showsVisionWarning() const {
    // The first 64 bytes are enough to recognise the format, so no image is decoded here. One
    // recognised image is enough for the warning; a tray holding only unknown data gives none.
    const bool anyDecodes = std::any_of(pending_.begin(), pending_.end(), [](const AIChatPendingAttachment& a) {
        return ImageCodec::sniff(a.data.left(64)) != ImageCodec::Format::unknown;
    });
    return anyDecodes &&
           !ChatDisplayHelpers::chatModelSupportsVision(context_.providerID, context_.model, std::nullopt);
}

std::optional<AIReasoningEffort> AIChatConversation::requestReasoningEffort() const {
    const auto provider = AIProviders::fromRawValue(context_.providerID);
    if (!provider)
        return std::nullopt;
    const QList<AIReasoningEffort> supported = ModelService::shared().reasoningEfforts(*provider, context_.model);
    if (supported.isEmpty())
        return std::nullopt;
    // A single supported effort is used whatever the user chose. With several, the user's choice
    // wins if the model offers it, then medium, then the first in the list. The context keeps the
    // original choice, so it applies again after a switch to a model that supports it.
    if (supported.size() == 1)
        return supported.first();
    if (supported.contains(context_.reasoningEffort))
        return context_.reasoningEffort;
    if (supported.contains(AIReasoningEffort::medium))
        return AIReasoningEffort::medium;
    return supported.first();
}

// ---- turns ----

// The sheet has no count limit, but its pixels must fit the allocation limit every decode keeps to.
bool AIChatConversation::contactSheetFitsAllocationLimit(int images) {
    using namespace ChatContactSheet;
    // The sheet has at most two columns and the rows are rounded up: 5 images give 2 columns and
    // (5 + 2 - 1) / 2 = 3 rows. The divisor is kept at 1 or more, so a count of zero does not
    // divide by zero.
    const qint64 columns = std::min(images, 2);
    const qint64 rows = (images + columns - 1) / std::max<qint64>(columns, 1);
    const qint64 width = columns * cellWidth + (columns - 1) * gap + 2 * margin;
    const qint64 height = rows * cellHeight + (rows - 1) * gap + 2 * margin;
    // Four bytes are counted per pixel, in 64-bit arithmetic so that a tall sheet does not
    // overflow an int before the comparison.
    return width * height * 4 <= qint64(ImageCodec::kAllocationLimitMB) * 1024 * 1024;
}

bool AIChatConversation::send(const QString& composerText) {
    const QString text = composerText.trimmed();
    // This refuses a second question both while an answer streams and while images are being
    // combined.
    if (hasResponseTask())
        return false;
    // Images without text are a valid question.
    if (text.isEmpty() && pending_.isEmpty())
        return false;
    if (context_.model.isEmpty()) {
        setStatus(QStringLiteral("Choose a model"), StatusTone::warning);
        return false;
    }
    if (!pending_.isEmpty() &&
        !ChatDisplayHelpers::chatModelSupportsVision(context_.providerID, context_.model, std::nullopt)) {
        setStatus(QStringLiteral("Choose a vision-capable model"), StatusTone::warning);
        return false;
    }
    // Text alone goes out at once, with no request image and no attachments.
    if (pending_.isEmpty()) {
        continueSend(text, std::nullopt, {});
        return true;
    }
    QList<QByteArray> images;
    for (const AIChatPendingAttachment& attachment : pending_)
        images.append(attachment.data);
    if (!contactSheetFitsAllocationLimit(int(images.size()))) {
        setStatus(QStringLiteral("Couldn’t prepare attached images"), StatusTone::error);
        return false;
    }
    // A single image is its own request image and is passed on unchanged, so neither the pool nor
    // the locked state is needed.
    if (images.size() == 1) {
        continueSend(text, images.first(), images);
        return true;
    }
    // Several images become one sheet; that is CPU work, done on the pool while the window shows the
    // sending state (the composer stays locked with its text until the sheet is ready). The tray is
    // locked too: an image removed now would still be on the sheet.
    preparing_ = true;
    // preparing_ is already set, so a slot called by this signal or the next one finds
    // canChangeAttachments() false.
    setSending(true);
    Q_EMIT attachmentsChanged();
    responseTask_.start([self = QPointer(this), text, images](CancellationToken token) {
        return prepareImages(self, text, images, token);
    });
    return true;
}

// Static with a QPointer, because the conversation can be destroyed while the coroutine waits for
// the pool. After the wait, self must be checked before it is used.
QCoro::Task<> AIChatConversation::prepareImages(QPointer<AIChatConversation> self, QString text,
                                                QList<QByteArray> images, CancellationToken token) {
    // The images and the maker are copied into the job, so the pool thread never reads the
    // conversation.
    QFuture<std::optional<QByteArray>> future = QtConcurrent::run(
        &BackgroundThread::pool(), [images, combine = contactSheetMaker()] { return combine(images); });
    std::optional<QByteArray> sheet = co_await future;
    // On cancellation, stop() or endRunningAnswerAsStopped() has already unlocked the tray and
    // left the sending state, so there is nothing to undo here.
    if (!self || token.isCancelled())
        co_return;
    self->preparing_ = false;
    Q_EMIT self->attachmentsChanged();
    // On failure the composer text and the tray are still as they were, since only continueSend()
    // clears them, and the user can try again.
    if (!sheet) {
        self->setSending(false);
        self->setStatus(QStringLiteral("Couldn’t prepare attached images"), StatusTone::error);
        co_return;
    }
    self->setSending(false);
    self->continueSend(text, std::move(sheet), images);
}

// requestImage is the one picture meant for the request, while sentImages are the separate
// originals. With one attachment they are the same data; with three, requestImage is the combined
// sheet.
void AIChatConversation::continueSend(const QString& text, std::optional<QByteArray> requestImage,
                                      const QList<QByteArray>& sentImages) {
    AIChatMessage question;
    question.role = AIChatRole::user;
    question.text = text;
    question.imagePNG = std::move(requestImage);
    // The message holds exactly the images the request image was made of. Images added while the sheet
    // was being made come after them in the tray and wait for the next question.
    question.attachments = sentImages;
    question.includesImageInRequest = true;
    question.createdAt = Clock::shared().now();
    Q_EMIT composerClearRequested();
    // New images are in the tray behind the sent ones, so removing from the front is enough: with
    // 2 sent and 3 waiting, the third stays. The minimum keeps the count within the tray.
    pending_.remove(0, std::min(pending_.size(), sentImages.size()));
    Q_EMIT attachmentsChanged();
    appendMessage(question, MessageState::idle);
    // The question is stored before any answer exists.
    saveSession();
    // The request is built before beginAnswer() appends its empty answer, so that placeholder is
    // not part of what the provider receives.
    beginAnswer(ChatPromptBuilder::makeFollowUpProviderMessages(context_, messages_));
}

void AIChatConversation::beginAnswer(QList<AIProviderMessage> providerMessages) {
    AIChatMessage placeholder;
    placeholder.role = AIChatRole::assistant;
    placeholder.includesImageInRequest = true;
    placeholder.createdAt = Clock::shared().now();
    appendMessage(placeholder, MessageState::streaming);
    // Entering the sending state clears the status line; a save of the question that fails says so
    // when it ends, which is after this.
    setSending(true);
    // Each answer gets a new ID, also when it is regenerated. It must be set before the task
    // starts, because streamAnswer() gives up when responseID_ differs from its own.
    const QUuid responseID = QUuid::createUuid();
    responseID_ = responseID;
    streamingMessageID_ = placeholder.id;
    responseTask_.start([self = QPointer(this), responseID, id = placeholder.id,
                         providerMessages = std::move(providerMessages)](CancellationToken token) {
        return streamAnswer(self, responseID, id, providerMessages, token);
    });
}

QCoro::Task<> AIChatConversation::streamAnswer(QPointer<AIChatConversation> self, QUuid responseID, QUuid messageID,
                                               QList<AIProviderMessage> providerMessages, CancellationToken token) {
    if (!self)
        co_return;
    // Provider, model and effort are read before the first wait. A choice the user makes while the
    // answer streams therefore applies to the next answer, and the usage below is recorded with
    // the model that was really asked.
    std::shared_ptr<AIProvider> provider = self->context_.provider;
    const QString model = self->context_.model;
    const std::optional<AIReasoningEffort> effort = self->requestReasoningEffort();
    if (!provider)
        provider = AIChatManager::makeProvider(self->context_.providerID);
    AIAnswerStream stream = provider->streamChat(providerMessages, model, effort);
    // This ties the stream to the token that stop() cancels. A cancelled turn ends through
    // AnswerStreamCancelled or through the token checks below.
    stream.cancelWhen(token);
    bool received = false; // any text of the answer
    std::optional<AIUsage> usage;
    enum class End { completed, stopped, failed } end = End::completed;
    QString failure;
    // While a provider's notice ("Reconnecting… 2/5") is the turn's status: what the status line said
    // before it, back once the answer goes on.
    std::optional<Status> beforeNotice;
    // Each step takes whatever piled up in the stream meanwhile; an empty step is its end.
    for (bool open = true; open;) {
        std::deque<AIStreamEvent> batch;
        try {
            auto next = stream.nextBatch();
            batch = co_await next;
        } catch (const AnswerStreamCancelled&) {
            end = End::stopped;
            break;
        } catch (const UserFacingError& error) {
            // This handler must stay ahead of the one for std::exception, so that a message
            // written for the user is preferred to what().
            end = End::failed;
            failure = error.message();
            break;
        } catch (const std::exception& error) {
            end = End::failed;
            failure = QString::fromUtf8(error.what());
            break;
        }
        open = !batch.empty();
        for (const AIStreamEvent& event : batch) {
            // What the last piece set off (the window, a stop) may have ended this answer.
            if (!self || self->responseID_ != responseID)
                co_return;
            if (token.isCancelled()) {
                end = End::stopped;
                open = false;
                break;
            }
            if (event.isStatus()) {
                // Only the status before the first notice is kept. After "1/5" and then "2/5", the
                // line goes back to what stood there before "1/5".
                if (!beforeNotice)
                    beforeNotice = self->status_;
                self->setStatus(event.text, StatusTone::secondary);
                continue;
            }
            if (beforeNotice && (event.isText() || event.isReasoning())) {
                // The whole Status is put back rather than passed through setStatus(), which would
                // make it visible even if it was hidden before.
                self->status_ = *std::exchange(beforeNotice, std::nullopt);
                Q_EMIT self->statusChanged();
            }
            if (event.isText()) {
                // Appended where the message keeps its text: one copy of the answer, grown in place, so a
                // long answer in many pieces costs time in proportion to its length.
                received = received || !event.text.isEmpty();
                self->appendToMessage(messageID, event.text);
            } else if (event.isUsage()) {
                // A later usage event replaces an earlier one, so the last one received is
                // recorded.
                usage = event.usage;
            }
        }
    }
    // A turn ended by endRunningAnswerAsStopped() has already closed its message and saved. Going
    // on would let finishTurn() clear the state of a newer turn.
    if (!self || self->responseID_ != responseID)
        co_return;
    // A stop can arrive just as the stream ends by itself; it still counts as stopped.
    if (end == End::completed && token.isCancelled())
        end = End::stopped;
    const QString accumulated = received ? self->messageText(messageID) : QString();
    switch (end) {
    case End::completed: {
        self->updateMessage(messageID, accumulated.isEmpty() ? kNoResponse : accumulated, MessageState::idle);
        if (usage) {
            // updateMessage() has already announced the text, so this second change leaves the
            // revision alone. markChanged() makes sure the save in finishTurn() includes the
            // usage.
            const int row = self->rowOf(messageID);
            if (row >= 0) {
                self->markChanged(row);
                self->messages_[row].usage = usage;
                self->messages_[row].model = model;
                Q_EMIT self->messageChanged(row);
            }
        }
        self->hideStatus();
        break;
    }
    case End::stopped:
        self->updateMessage(messageID, accumulated.isEmpty() ? kResponseStopped : accumulated, MessageState::idle);
        self->setStatus(QStringLiteral("Response stopped"), StatusTone::secondary);
        break;
    case End::failed:
        // Text that arrived before the failure is kept as a normal answer and the error shows only
        // in the status line. With no text, the message itself carries the error.
        if (accumulated.isEmpty())
            self->updateMessage(messageID, QStringLiteral("Couldn’t continue: ") + failure, MessageState::error);
        else
            self->updateMessage(messageID, accumulated, MessageState::idle);
        self->setStatus(failure, StatusTone::error);
        break;
    }
    self->finishTurn();
}

// The message must have its final text before this runs, because the save here is what stores the
// answer. The IDs are cleared before sendingChanged goes out, so hasResponseTask() is already
// false for its slots.
void AIChatConversation::finishTurn() {
    responseID_.reset();
    streamingMessageID_.reset();
    responseTask_ = TaskHandle();
    setSending(false);
    saveSession();
    Q_EMIT focusComposerRequested();
}

// One maker serves every conversation and is returned by reference so that it can be replaced.
// prepareImages() copies it when it starts, so a replacement does not affect a sheet already being
// made.
std::function<std::optional<QByteArray>(const QList<QByteArray>&)>& AIChatConversation::contactSheetMaker() {
    static std::function<std::optional<QByteArray>(const QList<QByteArray>&)> make =
        [](const QList<QByteArray>& images) { return ChatContactSheet::combineChatAttachmentImages(images); };
    return make;
}

void AIChatConversation::stop() {
    // Preparation ends right here, because prepareImages() returns silently once its token is
    // cancelled. The question was not taken yet, so the text and images stay in the composer.
    if (preparing_) {
        responseTask_.cancel();
        preparing_ = false;
        setSending(false);
        Q_EMIT attachmentsChanged();
        return;
    }
    // For a streaming answer this only asks: streamAnswer() notices the cancellation, writes the
    // final text and calls finishTurn(). Until then hasResponseTask() stays true.
    if (responseID_)
        responseTask_.cancel();
}

// Unlike stop(), this has finished the turn when it returns, so the caller can go on to replace or
// close the conversation.
void AIChatConversation::endRunningAnswerAsStopped() {
    if (preparing_) {
        responseTask_.cancel();
        preparing_ = false;
        setSending(false);
        Q_EMIT attachmentsChanged();
    }
    if (!responseID_)
        return;
    // The message ID is copied before the reset, since it is still needed to close the message.
    // responseID_ is cleared before the cancel, so a coroutine that resumes finds the turn gone
    // and leaves the message alone.
    const std::optional<QUuid> id = streamingMessageID_;
    responseID_.reset();
    streamingMessageID_.reset();
    responseTask_.cancel();
    responseTask_ = TaskHandle();
    if (id) {
        const int row = rowOf(*id);
        if (row >= 0)
            updateMessage(*id, messages_[row].text.isEmpty() ? kResponseStopped : messages_[row].text,
                          MessageState::idle);
    }
    setSending(false);
    saveSession();
}

void AIChatConversation::regenerate(const QUuid& assistantMessageID) {
    if (hasResponseTask())
        return;
    // Only the newest answer can be made again; a chat without an answer also returns here. Past
    // this check the row is known to exist.
    if (lastAssistantMessageID() != assistantMessageID)
        return;
    const int row = rowOf(assistantMessageID);
    // The stored count has to drop before the row goes: with 4 stored messages and the answer in
    // row 3 it becomes 3, so the next save writes from there and the new answer replaces the old
    // one.
    markChanged(row);
    messages_.removeAt(row);
    states_.remove(assistantMessageID);
    revisions_.remove(assistantMessageID);
    Q_EMIT messageRemoved(row);
    // The old answer is already out of messages_, so the provider does not see it in the new
    // request.
    beginAnswer(ChatPromptBuilder::makeFollowUpProviderMessages(context_, messages_));
}

void AIChatConversation::setSending(bool sending) {
    const bool changed = sending_ != sending;
    sending_ = sending;
    // Only entering the sending state clears the status. Leaving it does not, so "Response
    // stopped" or an error set just before finishTurn() stays visible.
    if (sending)
        hideStatus();
    if (changed)
        Q_EMIT sendingChanged(sending);
}

void AIChatConversation::setStatus(const QString& text, StatusTone tone) {
    status_ = {text, tone, true};
    Q_EMIT statusChanged();
}

void AIChatConversation::hideStatus() {
    // An already empty status sends no signal.
    if (!status_.visible && status_.text.isEmpty())
        return;
    status_ = {};
    Q_EMIT statusChanged();
}

// A linear search by ID, because rows shift when a message is removed; -1 means the message is no
// longer in this conversation.
int AIChatConversation::rowOf(const QUuid& id) const {
    for (int i = 0; i < messages_.size(); ++i)
        if (messages_[i].id == id)
            return i;
    return -1;
}

// The first revision is 1, which differs from the 0 that revision() gives for an unknown ID. State
// and revision are set before the signal, so its slots can read them.
void AIChatConversation::appendMessage(const AIChatMessage& message, MessageState state) {
    messages_.append(message);
    states_.insert(message.id, state);
    revisions_[message.id] += 1;
    Q_EMIT messageAppended(int(messages_.size() - 1));
}

void AIChatConversation::appendToMessage(const QUuid& id, const QString& piece) {
    // The answer that streams is the newest message: found without a search through a long chat.
    const qsizetype last = messages_.size() - 1;
    const int row = last >= 0 && messages_[last].id == id ? int(last) : rowOf(id);
    if (row < 0)
        return;
    // The row is marked with every piece and not once per frame, so a save between two frames
    // still counts the message as changed.
    markChanged(row);
    messages_[row].text += piece;
    streamedChangeFor_ = id;
    // With pieces at 0, 5 and 10 ms, the first is announced at once and the other two together at
    // the tick near 16 ms. If nothing follows, the next tick stops the timer.
    if (!streamFrame_.isActive()) {
        announceStreamedChange();
        streamFrame_.start();
    }
}

void AIChatConversation::announceStreamedChange() {
    // The mark is taken before the signal goes out, so a piece added by a slot sets it anew and is
    // announced in the next frame.
    const std::optional<QUuid> id = std::exchange(streamedChangeFor_, std::nullopt);
    const int row = id ? rowOf(*id) : -1;
    if (row < 0)
        return;
    states_.insert(*id, MessageState::streaming);
    revisions_[*id] += 1;
    Q_EMIT messageChanged(row);
}

QString AIChatConversation::messageText(const QUuid& id) const {
    const int row = rowOf(id);
    return row < 0 ? QString() : messages_[row].text;
}

// Replaces the whole text and announces it immediately. Dropping the waiting change matters for
// the state too: a later tick would otherwise set a finished message back to streaming.
void AIChatConversation::updateMessage(const QUuid& id, const QString& text, MessageState state) {
    // This change says all a waiting streamed one would.
    if (streamedChangeFor_ == id)
        streamedChangeFor_.reset();
    const int row = rowOf(id);
    if (row < 0)
        return;
    markChanged(row);
    messages_[row].text = text;
    states_.insert(id, state);
    revisions_[id] += 1;
    Q_EMIT messageChanged(row);
}

// ---- choices ----

void AIChatConversation::selectProvider(AIProviderID provider, const QString& model) {
    // The ID is set first because the provider object is made from it. A running answer keeps the
    // provider it started with.
    context_.providerID = AIProviders::rawValue(provider);
    context_.provider = AIChatManager::makeProvider(context_.providerID);
    context_.model = model;
    Q_EMIT chromeChanged();
    // The tray is announced as well, because whether its images can be read depends on the model.
    Q_EMIT attachmentsChanged();
    // A chat that has no session yet is not stored merely because a model was chosen.
    if (session_)
        saveSession();
}

void AIChatConversation::selectModel(const QString& model) {
    // The choice is also remembered as this provider's chat model, which makeDefaultChatContext()
    // starts from for a new chat. An unrecognised provider ID skips that, but this chat still
    // switches.
    if (const auto provider = AIProviders::fromRawValue(context_.providerID))
        ModelService::shared().setSelectedChatModelID(model, *provider);
    context_.model = model;
    Q_EMIT chromeChanged();
    Q_EMIT attachmentsChanged();
    if (session_)
        saveSession();
}

void AIChatConversation::selectReasoningEffort(AIReasoningEffort effort) {
    // The effort is kept as chosen even if the current model does not offer it;
    // requestReasoningEffort() adapts it when the next answer starts.
    context_.reasoningEffort = effort;
    Q_EMIT chromeChanged();
}
