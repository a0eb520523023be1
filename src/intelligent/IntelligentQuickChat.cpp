/*
 * Runs one short chat about a captured image region: it encodes the region, builds a provider
 * context, streams answers and stores the conversation in the history. send() starts the coroutine
 * answer(), which has the context prepared, appends the question and an empty answer, then fills
 * that answer as the stream delivers events. Views read the state through the getters after
 * changed(). The token in responseToken_ marks the running answer, and cancel() settles the state
 * itself, so the coroutine must check its own copy after waiting before it touches shared state.
 */
#include "intelligent/IntelligentQuickChat.h"

#include "ai/chat/ChatPromptBuilder.h"
#include "ai/providers/AIProvider.h"
#include "ai/providers/AIProviderID.h"
#include "ai/providers/models/ModelService.h"
#include "capture/output/CaptureImageEncoding.h"
#include "core/Analytics.h"
#include "core/AppPreferences.h"
#include "history/HistoryNotifications.h"
#include "history/HistoryStore.h"
#include "intelligent/IntelligentCaptureModelPreference.h"
#include "platform/NotificationCenter.h"
#include "platform/TraceLog.h"

#include <QPointer>
#include <QUuid>
#include <utility>

namespace {
// The region goes out as the user's screenshots do: in their output format and compression.
QByteArray encodeRegion(const QImage& image, double scale) {
    // A null image and a failed encoding both end as empty bytes. prepareContext() stops the null
    // case later by looking at the region itself.
    if (image.isNull())
        return {};
    return CaptureImageEncoding::encodeImage(image, AppPreferences::screenshotOutputOptions(), scale)
        .value_or(QByteArray());
}

// Picks an effort the model supports. A model with one effort gets that one whatever the context
// says. Otherwise the context's effort wins if listed, then low, then the first in the list. None
// means the provider is unknown or the model lists no efforts.
std::optional<AIReasoningEffort> effortFor(const AIChatContext& context) {
    const std::optional<AIProviderID> id = AIProviders::fromRawValue(context.providerID);
    if (!id)
        return std::nullopt;
    const QList<AIReasoningEffort> efforts = ModelService::shared().reasoningEfforts(*id, context.model);
    if (efforts.isEmpty())
        return std::nullopt;
    if (efforts.size() == 1)
        return efforts.first();
    if (efforts.contains(context.reasoningEffort))
        return context.reasoningEffort;
    if (efforts.contains(AIReasoningEffort::low))
        return AIReasoningEffort::low;
    return efforts.first();
}
} // namespace

// Members are initialized in the order of their declaration, so region_ and scale_ must stay
// declared before imagePNG_, which is encoded from them.
IntelligentQuickChat::IntelligentQuickChat(QImage region, double scale, Hooks hooks, QObject* parent)
    : QObject(parent), region_(std::move(region)), scale_(scale), hooks_(std::move(hooks)),
      imagePNG_(encodeRegion(region_, scale_)) {
    // With this default makeContext can be called without a check. The other hooks may stay unset
    // and are tested before use.
    if (!hooks_.makeContext)
        hooks_.makeContext = [](const QByteArray& png) {
            return IntelligentCaptureModelPreferences::makeChatContext(png, std::nullopt);
        };
}

// Only stops the stream and saves nothing; cancel() is the call that also saves.
IntelligentQuickChat::~IntelligentQuickChat() {
    if (responseToken_)
        responseToken_->cancel();
}

void IntelligentQuickChat::send(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || isSending_)
        return;
    isSending_ = true;
    errorText_.reset();
    Q_EMIT changed();
    // The copies of the token are expected to share one state: cancel() goes through the member,
    // while answer() tests the copy passed to it.
    CancellationToken token;
    responseToken_ = token;
    // The coroutine starts at once and runs up to its first real wait inside this call. The text
    // is passed by value because it must outlive this function.
    answer(trimmed, token);
}

void IntelligentQuickChat::applyModelPreference() {
    if (!context_)
        return;
    // Only the model fields are taken over, so the image and capture session stay. An answer
    // already streaming keeps the provider and model it started with.
    const AIChatContext fresh = hooks_.makeContext(imagePNG_);
    context_->providerID = fresh.providerID;
    context_->provider = fresh.provider;
    context_->model = fresh.model;
    context_->reasoningEffort = fresh.reasoningEffort;
}

// Builds the context once per chat. On failure context_ stays empty and errorText_ is set, so the
// next send tries again from the start.
bool IntelligentQuickChat::prepareContext() {
    if (context_)
        return true;
    if (region_.isNull()) {
        errorText_ = QStringLiteral("Couldn't capture the selected area.");
        return false;
    }
    AIChatContext context = hooks_.makeContext(imagePNG_);
    // The model is checked before the region is recorded: a retry without a model must not leave
    // another "Chat Screenshot" in the history each time.
    if (context.model.trimmed().isEmpty()) {
        errorText_ = noModelMessage;
        return false;
    }
    // Without an id from the hook the chat still goes on, and later sends don't ask again because
    // context_ is set by then.
    if (!captureSessionID_ && hooks_.recordRegion)
        captureSessionID_ = hooks_.recordRegion(region_, imagePNG_, scale_);
    context.imagePNG = imagePNG_;
    context.captureSessionID = captureSessionID_;
    context_ = context;
    return true;
}

QCoro::Task<void> IntelligentQuickChat::answer(QString text, CancellationToken token) {
    // The chat may be destroyed while the coroutine waits. This pointer then turns null, and
    // members may be used after a wait only once it has been checked.
    QPointer<IntelligentQuickChat> self(this);
    if (!prepareContext()) {
        isSending_ = false;
        responseToken_.reset();
        Q_EMIT changed();
        co_return;
    }
    const bool first = messages_.isEmpty();
    AIChatMessage question;
    question.role = AIChatRole::user;
    question.text = text;
    // The first question carries the image as its attachment.
    if (first) {
        question.imagePNG = imagePNG_;
        question.attachments = {imagePNG_};
    }
    question.includesImageInRequest = true;
    messages_.append(question);
    // Saved before the request goes out, so the question is kept even if no answer arrives.
    saveToHistory();

    // Built before the placeholder is appended, so the empty answer is not part of the request.
    QList<AIProviderMessage> providerMessages = ChatPromptBuilder::makeFollowUpProviderMessages(*context_, messages_);
    if (!providerMessages.isEmpty() && providerMessages.first().role == AIProviderMessageRole::system) {
        providerMessages.first().text = systemInstruction;
        providerMessages.first().imagePNG.reset();
    }
    AIChatMessage placeholder;
    placeholder.role = AIChatRole::assistant;
    placeholder.includesImageInRequest = true;
    placeholder.model = context_->model;
    // The answer is found by id, not by position: after a cancel, a new question and answer may
    // already follow it in the list.
    const QUuid placeholderID = placeholder.id;
    messages_.append(placeholder);
    Q_EMIT changed();
    // Counts the questions including the new one. A question whose answer failed stays in the
    // list, so a retry after one failure reports turn 2.
    int turns = 0;
    for (const AIChatMessage& m : messages_)
        turns += m.role == AIChatRole::user ? 1 : 0;
    Analytics::track(QStringLiteral("intelligent chat sent"),
                     {{QStringLiteral("provider"), context_->providerID}, {QStringLiteral("turn"), turns}});

    // Holds the provider for the whole stream, even if applyModelPreference() replaces the one in
    // the context meanwhile.
    std::shared_ptr<AIProvider> provider = context_->provider;
    AIAnswerStream stream = provider->streamChat(providerMessages, context_->model, effortFor(*context_));
    stream.cancelWhen(token);
    QString accumulated;
    std::optional<AIUsage> usage;
    try {
        for (;;) {
            std::optional<AIStreamEvent> event = co_await stream.next();
            // Both cases leave through the cancel handler below, which tests self again before
            // using members.
            if (!self || token.isCancelled())
                throw AnswerStreamCancelled();
            if (!event)
                break;
            if (event->isStatus()) {
                turnStatus_ = event->text;
                Q_EMIT changed();
                continue;
            }
            // The first text or reasoning after a notice clears it. The exchange makes this signal
            // fire only if there was a notice.
            if ((event->isText() || event->isReasoning()) && std::exchange(turnStatus_, std::nullopt))
                Q_EMIT changed();
            if (event->isUsage()) {
                usage = event->usage;
            } else if (event->isText()) {
                accumulated += event->text;
                // The whole text so far is set each time: chunks "Hel" and "lo" give "Hel", then
                // "Hello".
                setPlaceholder(placeholderID, accumulated, std::nullopt);
            }
        }
        setPlaceholder(placeholderID, accumulated.isEmpty() ? QStringLiteral("No response received.") : accumulated,
                       usage);
    } catch (const AnswerStreamCancelled&) {
        if (!self)
            co_return;
        setPlaceholder(placeholderID, accumulated.isEmpty() ? QStringLiteral("Response stopped.") : accumulated, usage);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // With no text yet, the placeholder is removed and the error shown. A partial answer is
        // kept instead.
        if (accumulated.isEmpty()) {
            messages_.removeIf([&](const AIChatMessage& m) { return m.id == placeholderID; });
            const auto* userFacing = dynamic_cast<const UserFacingError*>(&e);
            errorText_ = userFacing ? userFacing->message() : QString::fromUtf8(e.what());
        } else {
            setPlaceholder(placeholderID, accumulated, usage);
        }
    }
    // After cancel() a new send may already have set its own token and isSending_, which the lines
    // below would clear.
    if (!self || token.isCancelled())
        co_return; // cancel() has saved and settled the state
    saveToHistory();
    responseToken_.reset();
    isSending_ = false;
    turnStatus_.reset();
    Q_EMIT changed();
}

void IntelligentQuickChat::setPlaceholder(const QUuid& id, const QString& text, const std::optional<AIUsage>& usage) {
    for (AIChatMessage& m : messages_) {
        if (m.id != id)
            continue;
        m.text = text;
        if (usage)
            m.usage = usage;
        Q_EMIT changed();
        return;
    }
}

void IntelligentQuickChat::cancel() {
    if (!responseToken_)
        return;
    // The member is emptied before cancelling, so a nested call to cancel() returns at once.
    const CancellationToken token = *responseToken_;
    responseToken_.reset();
    token.cancel();
    // The stream's end is delivered later; what came so far is the answer.
    for (AIChatMessage& m : messages_)
        if (m.role == AIChatRole::assistant && m.text.isEmpty())
            m.text = QStringLiteral("Response stopped.");
    isSending_ = false;
    turnStatus_.reset();
    saveToHistory();
}

void IntelligentQuickChat::saveToHistory() {
    if (!hooks_.historyStore || !context_ || messages_.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The session is made at the first save, with its id, title and model. Later saves reuse it
    // and refresh only preview and time, so they write to the same chat.
    if (!session_) {
        AIChatSession session;
        session.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QString firstQuestion = QStringLiteral("Intelligent Capture");
        for (const AIChatMessage& m : messages_)
            if (m.role == AIChatRole::user) {
                firstQuestion = m.text;
                break;
            }
        session.title = ChatPromptBuilder::makeChatTitle(firstQuestion);
        session.actionName = QStringLiteral("Intelligent Capture");
        session.actionIcon = QStringLiteral("sparkles");
        session.providerID = context_->providerID;
        session.model = context_->model;
        session.createdAt = now;
        session_ = session;
    }
    session_->preview = ChatPromptBuilder::makeChatPreview(messages_);
    session_->updatedAt = now;
    sessionID_ = session_->id;
    try {
        hooks_.historyStore->saveChat(*session_, messages_, captureSessionID_);
        NotificationCenter::defaultCenter().post(HistoryNotifications::historyDidChange);
    } catch (const std::exception& e) {
        debugTrace(QStringLiteral("[Glintframe] quick chat not saved: %1").arg(QString::fromUtf8(e.what())));
        // Said once per quick chat: the next save writes the same chat again and may succeed.
        if (!saveFailureShown_) {
            saveFailureShown_ = true;
            if (!errorText_)
                errorText_ = saveFailedMessage;
        }
    }
}

std::optional<QString> IntelligentQuickChat::latestAnswer() const {
    // After a failed answer the last message is the question, which gives none here.
    if (isSending_ || messages_.isEmpty() || messages_.last().role != AIChatRole::assistant)
        return std::nullopt;
    const QString text = messages_.last().text.trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

AIChatContext IntelligentQuickChat::continuationContext() const {
    // Before the first successful preparation a temporary context is built, without storing it or
    // recording the region.
    AIChatContext context = context_ ? *context_ : hooks_.makeContext(imagePNG_);
    context.imagePNG = imagePNG_;
    context.captureSessionID = captureSessionID_;
    // Filled fields are not overwritten, so two full exchanges yield the first question and the
    // first answer.
    for (const AIChatMessage& m : messages_) {
        if (m.role == AIChatRole::user && context.originalPrompt.isEmpty())
            context.originalPrompt = m.text;
        else if (m.role == AIChatRole::assistant && context.initialResponse.isEmpty())
            context.initialResponse = m.text;
    }
    return context;
}
