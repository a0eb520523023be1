#include "ai/actions/AIActionRun.h"

#include "ai/actions/AIActionLastRun.h"
#include "ai/actions/ResultPanelController.h"
#include "ai/providers/AIChatContext.h"
#include "ai/providers/AIProviderFactory.h"
#include "ai/providers/ChatModelResolver.h"
#include "ai/providers/models/ModelService.h"
#include "core/Analytics.h"
#include "core/GraphemeText.h"
#include "core/OnboardingProgress.h"
#include "history/HistoryNotifications.h"
#include "history/HistoryStore.h"
#include "history/VisionOCRService.h"
#include "platform/BackgroundThread.h"
#include "platform/FutureWatch.h"
#include "platform/NotificationCenter.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"
#include "ui/ActionStatusHUD.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <cxxabi.h>
#include <typeinfo>

namespace AIActionRun {
namespace {
Environment defaultEnvironment() {
    Environment e;
    e.history = [] { return static_cast<const HistoryStore*>(nullptr); };
    e.recognizeText = [](QImage image) { return VisionOCRService::recognizeText(std::move(image)); };
    e.makeProvider = [](AIProviderID id) { return AIProviderFactory::makeProvider(id); };
    e.track = [](const QString& event, const QVariantMap& properties) { Analytics::track(event, properties); };
    return e;
}

QString errorTypeName(const std::exception& error) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    const QString result = QString::fromUtf8(status == 0 && name ? name : typeid(error).name());
    free(name);
    return result;
}

QVariantMap runProperties(const AIActionRoute& route, const QString& model, const AIAction& action) {
    return {{QStringLiteral("provider"), route.analyticsLabel},
            {QStringLiteral("model"), model},
            {QStringLiteral("action_type"), action.isBuiltIn ? QStringLiteral("built_in") : QStringLiteral("custom")},
            {QStringLiteral("uses_ocr"), action.useVisionOCR}};
}

void writeRecord(const Input& input, const AIActionRoute& route, const QString& model, const QString& prompt,
                 const QString& result, const std::optional<QString>& error, const std::optional<AIUsage>& usage) {
    if (!input.sessionID)
        return;
    const HistoryStore* history = environment().history ? environment().history() : nullptr;
    if (!history)
        return;
    CaptureActionRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.sessionID = *input.sessionID;
    record.actionID = input.action.id;
    record.actionName = input.action.name;
    record.actionIcon = input.action.icon;
    record.providerID = route.providerID;
    record.model = model;
    record.prompt = prompt;
    record.result = result;
    record.error = error;
    if (usage) {
        record.inputTokens = usage->inputTokens;
        record.outputTokens = usage->outputTokens;
        record.costUSD = usage->costUSD;
        record.credits = usage->credits;
    }
    record.createdAt = QDateTime::currentDateTimeUtc();
    // An answer can run to millions of characters, and another program may hold the history: the record
    // is written on a worker (the history keeps a store it gave for its whole life), and the history's
    // readers hear of it back on the main thread.
    QFuture<bool> writing = QtConcurrent::run(&BackgroundThread::pool(), [history, record] {
        try {
            history->addAction(record);
            return true;
        } catch (const std::exception& e) {
            debugTrace(
                QStringLiteral("[Glintframe] ai action: record not written: %1").arg(QString::fromUtf8(e.what())));
            return false;
        }
    });
    whenFinished(writing, &NotificationCenter::defaultCenter(), [](bool written) {
        if (written)
            NotificationCenter::defaultCenter().post(QString::fromLatin1(HistoryNotifications::historyDidChange));
    });
}

void showInHUD(const HUDState& state) {
    ActionStatusHUD& hud = ActionStatusHUD::shared();
    if (hud.isExpanded())
        hud.collapseExpanded();
    hud.apply(state);
    hud.updatePanelFrame();
}

// Counts the user-perceived characters of a text that only grows, in time proportional to what was
// added: the last character is counted again with what follows it, since a combining mark or a joiner
// that arrives in the next piece extends it.
class GrowingCharacterCount {
public:
    qsizetype update(const QString& text) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + lastStart_,
                                   text.size() - lastStart_);
        qsizetype inTail = 0;
        qsizetype lastBoundary = 0;
        qsizetype previous = 0;
        for (qsizetype at; (at = finder.toNextBoundary()) != -1;) {
            ++inTail;
            lastBoundary = previous;
            previous = at;
        }
        if (inTail == 0)
            return counted_;
        counted_ += inTail - 1;
        lastStart_ += lastBoundary;
        return counted_ + 1;
    }

private:
    qsizetype counted_ = 0;   // characters before lastStart_
    qsizetype lastStart_ = 0; // where the last, perhaps unfinished, character begins
};

// The first 100 characters of the answer as the HUD shows them (white space trimmed), read from the
// answer's start only: its length does not matter.
QString answerPreview(const QString& answer) {
    constexpr qsizetype window = 1024;
    qsizetype start = 0;
    while (start < answer.size() && answer.at(start).isSpace())
        ++start;
    QString head = answer.mid(start, window);
    if (start + window >= answer.size())
        head = head.trimmed();
    return GraphemeText::left(head, 100);
}

// How often a streaming answer redraws the HUD: a fast stream of tiny pieces would otherwise spend its
// time laying out the HUD once per piece.
constexpr int hudFrameMs = 33;
} // namespace

Environment& environment() {
    static Environment env = defaultEnvironment();
    return env;
}

void resetEnvironment() {
    environment() = defaultEnvironment();
}

AIActionRoute route(const AIAction& action) {
    AIActionRoute r;
    const QString own = action.provider.value_or(QString()).trimmed();
    r.providerID = !own.isEmpty() ? own
                                  : UserDefaults::standard()
                                        .stringValue(QString::fromLatin1(AIProviders::activeProviderKey))
                                        .value_or(AIProviders::rawValue(AIProviderID::glintframe));
    r.provider = AIProviderFactory::parseProviderID(r.providerID);
    r.analyticsLabel = r.provider ? AIProviders::rawValue(*r.provider) : QStringLiteral("other");
    if (!r.provider) {
        // An id no provider has is never sent anywhere, least of all to the cloud relay.
        r.refusal = QStringLiteral("Choose an AI provider in Settings → Providers.");
        return r;
    }
    r.refusal = AIProviderFactory::unavailableReason(*r.provider);
    return r;
}

QString resolveModel(const AIAction& action, const std::optional<AIProviderID>& provider, bool requiresVision) {
    // What the AI Actions pane shows is what runs. It shows the action's own model as picked, a custom id
    // too, so that runs as it stands (another model would answer for a model the user never chose). For
    // the cloud it shows the chat's choice whatever the action holds, so the cloud runs that, resolved
    // against what the cloud offers, like every fallback.
    if (const QString own = action.model.value_or(QString()).trimmed();
        !own.isEmpty() && provider != AIProviderID::glintframe)
        return own;
    const std::optional<QString> chosen =
        provider ? ModelService::shared().selectedChatModelID(*provider) : std::optional<QString>();
    std::optional<QString> preferred;
    if (chosen && !chosen->trimmed().isEmpty())
        preferred = chosen->trimmed();
    if (!provider)
        return preferred.value_or(QString());
    ModelService& models = ModelService::shared();
    const bool available = AIProviders::isConfigured(*provider) && AIProviders::isEnabled(*provider);
    return resolveChatModelID(preferred, models.cachedModels(*provider), models.favoriteModelIDs(*provider),
                              requiresVision, available)
        .value_or(QString());
}

QCoro::Task<> runOnCapture(QImage image, QByteArray bytes, std::optional<QString> sessionID, AIAction action,
                           std::optional<quint32> targetWindow, CancellationToken token) {
    Input input{action, bytes, std::nullopt, std::nullopt, sessionID, targetWindow};
    if (action.useVisionOCR) {
        const AIActionRoute r = route(action);
        // An action that cannot run says so now, not after reading the text it would never send.
        if (r.refusal) {
            ActionStatusHUD::shared().show(HUDState::error(action.name, *r.refusal, true));
            co_return;
        }
        const QString model = resolveModel(action, r.provider, false);
        ActionStatusHUD::shared().show(HUDState::extractingText(action.name, action.icon, model));
        QString text;
        bool recognized = true;
        try {
            QCoro::Task<QString> recognizing = environment().recognizeText(image);
            text = co_await std::move(recognizing);
        } catch (const std::exception& e) {
            recognized = false;
            debugTrace(
                QStringLiteral("[Glintframe] ai action: text recognition failed: %1").arg(QString::fromUtf8(e.what())));
        }
        if (token.isCancelled())
            co_return;
        if (!recognized || text.trimmed().isEmpty()) {
            ActionStatusHUD::shared().show(HUDState::error(action.name, QStringLiteral("No text detected"), false));
            ActionStatusHUD::shared().scheduleDismiss(2.5);
            co_return;
        }
        input.imageToSend.reset();
        input.contextImage = bytes;
        input.prompt = ActionEngine::composePrompt(action, text);
    }
    co_await run(std::move(input), token);
}

QCoro::Task<> run(Input input, CancellationToken token) {
    if (token.isCancelled())
        co_return;
    const AIAction& action = input.action;
    AIActionLastRun& last = AIActionLastRun::shared();
    last.clearChatContext();
    const AIActionRoute r = route(action);
    if (r.refusal) {
        ActionStatusHUD::shared().show(HUDState::error(action.name, *r.refusal, true));
        co_return;
    }
    const QString model = resolveModel(action, r.provider, input.imageToSend.has_value());
    if (token.isCancelled())
        co_return;
    const std::shared_ptr<AIProvider> provider = environment().makeProvider(*r.provider);
    ActionStatusHUD::shared().show(HUDState::analyzing(action.name, action.icon, model));
    const QString prompt = input.prompt ? *input.prompt : ActionEngine::composePrompt(action, std::nullopt);
    QElapsedTimer elapsed;
    elapsed.start();
    const QVariantMap properties = runProperties(r, model, action);
    environment().track(QStringLiteral("ai action started"), properties);

    AIAnswerStream stream = provider->streamResponse(input.imageToSend, prompt, model, std::nullopt);
    stream.cancelWhen(token);
    QString answer;
    std::optional<AIUsage> usage;
    std::optional<QString> failure;
    QString errorType;
    GrowingCharacterCount characters;
    // The first piece is shown at once and starts the frame; while frames go by, the newest progress
    // waits for the next one. The preview and the count are worked out only then, so a piece costs no
    // more than its own length.
    bool progressWaiting = false;
    QTimer progressTimer;
    progressTimer.setInterval(hudFrameMs);
    // A provider's notice ("Reconnecting… 2/5") stands in the HUD's status line until the answer goes on.
    bool noticeShown = false;
    const auto showProgress = [&] {
        progressWaiting = false;
        noticeShown = false;
        showInHUD(HUDState::generating(action.name, action.icon, model, answerPreview(answer),
                                       int(characters.update(answer))));
    };
    const auto showNotice = [&](const QString& notice) {
        progressWaiting = false;
        noticeShown = true;
        HUDState state = answer.isEmpty() ? HUDState::analyzing(action.name, action.icon, model)
                                          : HUDState::generating(action.name, action.icon, model, answerPreview(answer),
                                                                 int(characters.update(answer)));
        state.message = notice;
        showInHUD(state);
    };
    QObject::connect(&progressTimer, &QTimer::timeout, [&progressTimer, &progressWaiting, &showProgress] {
        if (progressWaiting)
            showProgress();
        else
            progressTimer.stop(); // a frame went by without a piece
    });
    const auto take = [&](const AIStreamEvent& event) {
        if (event.isUsage()) {
            usage = event.usage;
        } else if (event.isStatus()) {
            showNotice(event.text);
        } else if (event.isReasoning()) {
            // The model is at work again: the notice is over.
            if (noticeShown && answer.isEmpty()) {
                noticeShown = false;
                showInHUD(HUDState::analyzing(action.name, action.icon, model));
            } else if (noticeShown) {
                showProgress();
            }
        } else if (event.isText()) {
            answer += event.text;
            progressWaiting = true;
            if (!progressTimer.isActive()) {
                showProgress();
                progressTimer.start();
            }
        }
    };
    try {
        // Each step takes whatever piled up in the stream meanwhile; an empty step is its end.
        for (bool open = true; open;) {
            const std::deque<AIStreamEvent> batch = co_await stream.nextBatch();
            open = !batch.empty();
            for (const AIStreamEvent& event : batch) {
                if (token.isCancelled())
                    co_return;
                take(event);
            }
            if (token.isCancelled())
                co_return;
        }
    } catch (const AnswerStreamCancelled&) {
        co_return;
    } catch (const std::exception& e) {
        if (token.isCancelled())
            co_return;
        const auto* userFacing = dynamic_cast<const UserFacingError*>(&e);
        failure = userFacing ? userFacing->message() : QString::fromUtf8(e.what());
        errorType = errorTypeName(e);
    }
    progressTimer.stop();
    // The last progress is shown before the answer card or the error takes the HUD.
    if (progressWaiting)
        showProgress();
    QVariantMap done = properties;
    done.insert(QStringLiteral("duration_ms"), qint64(elapsed.elapsed()));

    if (!failure) {
        if (OnboardingProgress::recordMilestone(OnboardingMilestone::firstAIAction))
            environment().track(QStringLiteral("onboarding milestone reached"),
                                {{QStringLiteral("milestone"), QStringLiteral("first_ai_action")}});
        environment().track(QStringLiteral("ai action completed"), done);
        auto context = std::make_shared<AIChatContext>();
        context->actionName = action.name;
        context->actionIcon = action.icon;
        context->model = model;
        context->originalPrompt = prompt;
        context->initialResponse = answer;
        context->imagePNG = input.contextImage ? input.contextImage : input.imageToSend;
        context->includesContextImageInRequests = input.imageToSend.has_value();
        context->providerID = r.providerID;
        context->provider = provider;
        context->reasoningEffort = AIReasoningEffort::low;
        context->captureSessionID = input.sessionID;
        last.set(action, model, answer, context, input.targetWindow);
        writeRecord(input, r, model, prompt, answer, std::nullopt, usage);
        ResultPanelController* panel = last.makeResultPanel(action, model, input.targetWindow, context);
        // Shown first, filled then: the answer is laid out once, at the card's own width, rather than
        // once before the card has its size and again when it gets it.
        last.presentResultPanel(panel);
        panel->update(answer, true);
        co_return;
    }

    done.insert(QStringLiteral("error_type"), errorType);
    environment().track(QStringLiteral("ai action failed"), done);
    last.set(action, model, answer.isEmpty() ? QStringLiteral("Error: ") + *failure : answer, nullptr,
             input.targetWindow);
    writeRecord(input, r, model, prompt, answer, failure, usage);
    showInHUD(HUDState::error(action.name, *failure, true));
    ResultPanelController* panel = last.makeResultPanel(action, model, input.targetWindow, nullptr);
    panel->update(QString(), true);
    last.presentResultPanel(panel);
    panel->showError(*failure);
}
HUDState announcement(const AIAction& action) {
    const AIActionRoute r = route(action);
    if (r.refusal)
        return HUDState::error(action.name, *r.refusal, true);
    // An action that sends its text needs no model that reads images.
    const QString model = resolveModel(action, r.provider, !action.useVisionOCR);
    return action.useVisionOCR ? HUDState::extractingText(action.name, action.icon, model)
                               : HUDState::analyzing(action.name, action.icon, model);
}

} // namespace AIActionRun
