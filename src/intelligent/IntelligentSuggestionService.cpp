#include "intelligent/IntelligentSuggestionService.h"

#include "ai/providers/AIProvider.h"
#include "history/HistoryStore.h"
#include "intelligent/IntelligentAskPanelView.h"
#include "intelligent/IntelligentCaptureOverlayView.h"
#include "intelligent/IntelligentQuickChat.h"
#include "platform/CancellationToken.h"
#include "platform/ImageEncoder.h"
#include "platform/LanguageIdentifier.h"
#include "platform/TraceLog.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <qcorofuture.h>

namespace IntelligentSuggestionService {
namespace {
int& timeoutMs() {
    static int value = requestTimeoutMs;
    return value;
}

// What one panel's suggestions know while they load.
struct PanelState {
    QStringList shown;
    int rememberedCount = 0;
    std::optional<QString> contentType;
    std::optional<QString> language;
    CancellationToken token;
};

// The chips for the prompts shown: the remembered ones come first.
QList<IntelligentSuggestion> chipsFor(const PanelState& state) {
    QList<IntelligentSuggestion> chips;
    for (int i = 0; i < state.shown.size(); ++i)
        chips.append({state.shown[i], i < state.rememberedCount});
    return chips;
}

QCoro::Task<> requestModelSuggestions(QPointer<IntelligentAskPanelView> panel, QPointer<IntelligentQuickChat> chat,
                                      std::shared_ptr<PanelState> state, QList<IntelligentSuggestionHint> hints) {
    const QStringList remembered = state->shown;
    const int wanted = maximumSuggestions - int(remembered.size());
    if (!chat)
        co_return;
    const AIChatContext context = chat->continuationContext();
    if (wanted <= 0 || context.model.trimmed().isEmpty() || !context.provider) {
        if (panel)
            panel->setSuggestions(chipsFor(*state), false);
        co_return;
    }
    // The model sees a smaller copy of the region: it answers sooner and the request is lighter.
    const QImage region = chat->region();
    const qsizetype regionBytes = chat->imagePNG().size();
    QFuture<std::optional<QByteArray>> thumbnailTask =
        QtConcurrent::run([region, regionBytes] { return makeSuggestionThumbnail(region, regionBytes); });
    const std::optional<QByteArray> thumbnail = co_await thumbnailTask;
    if (!panel || !chat || state->token.isCancelled())
        co_return;
    const QByteArray image = thumbnail.value_or(chat->imagePNG());
    AIAnswerStream stream =
        context.provider->streamResponse(image, makePrompt(wanted, hints), context.model, std::nullopt);
    stream.cancelWhen(state->token);
    // A stalled request must not leave the placeholders pulsing: after the limit it ends as an error.
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    CancellationToken token = state->token;
    QObject::connect(&timer, &QTimer::timeout, [&timedOut, token] {
        timedOut = true;
        token.cancel();
    });
    timer.start(timeoutMs());
    QString reply;
    bool failed = false;
    try {
        for (;;) {
            std::optional<AIStreamEvent> event = co_await stream.next();
            if (!event)
                break;
            if (event->isText())
                reply += event->text;
        }
    } catch (const std::exception& e) {
        failed = true;
        if (timedOut)
            debugTrace(QStringLiteral("[Glintframe] suggestions timed out"));
    }
    // A question sent meanwhile hides the chips: nothing more to show.
    if (!panel || !chat || !chat->messages().isEmpty() || (state->token.isCancelled() && !timedOut))
        co_return;
    if (failed) {
        panel->setSuggestions(chipsFor(*state), false);
        co_return;
    }
    state->contentType = parseContentType(reply);
    state->shown = remembered + parseReply(reply, wanted, remembered);
    panel->setSuggestions(chipsFor(*state), false);
}
} // namespace

QString makePrompt(int n, const QList<IntelligentSuggestionHint>& hints) {
    QString prompt =
        QStringLiteral(
            "Look at this screenshot region and propose %1 short prompt%2 the user is likely to want to ask about it, "
            "each at most 60 characters, in the language of the visible text. Put each prompt on its own line, with no "
            "numbering, bullets or quotes. Then add one last line \"TYPE: <word>\" where <word> is one of code, text, "
            "table, chart, image, ui, other.")
            .arg(n)
            .arg(n == 1 ? QString() : QStringLiteral("s"));
    if (!hints.isEmpty()) {
        prompt += QStringLiteral("\n\nPrompts this user often sends (prefer these when they fit):");
        for (const IntelligentSuggestionHint& hint : hints)
            prompt += QStringLiteral("\n- ") + hint.text +
                      (hint.context ? QStringLiteral(" (") + *hint.context + QStringLiteral(")") : QString());
    }
    return prompt;
}

std::optional<QString> parseContentType(const QString& reply) {
    static const QRegularExpression typeLine(QStringLiteral("^\\s*TYPE:\\s*(\\w+)"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = typeLine.match(reply);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLower();
}

QStringList parseReply(const QString& reply, int n, const QStringList& shown) {
    static const QRegularExpression marker(QStringLiteral("^(\\d+[.)]|[-*•])\\s*"));
    QStringList seen;
    for (const QString& s : shown)
        seen.append(IntelligentSuggestionMemory::normalize(s));
    QStringList out;
    for (QString line : reply.split(QLatin1Char('\n'))) {
        if (int(out.size()) >= n)
            break;
        line = line.trimmed();
        line.remove(marker);
        line = line.trimmed();
        static const QString quotes = QStringLiteral("\"'“”‘’`");
        while (!line.isEmpty() && quotes.contains(line.front()))
            line.remove(0, 1);
        while (!line.isEmpty() && quotes.contains(line.back()))
            line.chop(1);
        line = line.trimmed();
        if (line.isEmpty() || line.size() > longestSuggestion ||
            line.startsWith(QLatin1String("TYPE:"), Qt::CaseInsensitive))
            continue;
        const QString key = IntelligentSuggestionMemory::normalize(line);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.append(key);
        out.append(line);
    }
    return out;
}

std::optional<QByteArray> makeSuggestionThumbnail(const QImage& region, qsizetype regionBytes) {
    if (region.isNull())
        return std::nullopt;
    const QImage small =
        std::max(region.width(), region.height()) > thumbnailMaxPixelSize
            ? region.scaled(thumbnailMaxPixelSize, thumbnailMaxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : region;
    const std::optional<QByteArray> png = ImageEncoder::encode(small, {ImageEncoder::Format::png});
    if (!png)
        return std::nullopt;
    const QByteArray& bytes = *png;
    // Only worth sending when it is lighter than what the chat already has.
    if (regionBytes > 0 && bytes.size() >= regionBytes)
        return std::nullopt;
    return bytes;
}

void setTimeoutForTesting(int milliseconds) {
    timeoutMs() = milliseconds > 0 ? milliseconds : requestTimeoutMs;
}

void attach(IntelligentCaptureOverlayView* view, const QString& appBundleID) {
    const std::optional<QString> app = appBundleID.isEmpty() ? std::nullopt : std::optional<QString>(appBundleID);
    auto state = std::make_shared<std::shared_ptr<PanelState>>();
    view->onPanelOpened = [state, app](IntelligentCaptureOverlayView* v, IntelligentQuickChat* chat) {
        if (*state)
            (*state)->token.cancel();
        auto panelState = std::make_shared<PanelState>();
        *state = panelState;
        QPointer<IntelligentAskPanelView> panel = v->panel();
        if (!panel)
            return;
        QPointer<IntelligentQuickChat> weakChat(chat);
        QObject::connect(chat, &IntelligentQuickChat::changed, panel, [panelState, chat] {
            if (!chat->messages().isEmpty())
                panelState->token.cancel();
        });
        const HistoryStore* store = v->quickChatHooks.historyStore;
        panel->setSuggestions({}, true);
        if (!IntelligentSuggestionMemory::isEnabled() || !store) {
            requestModelSuggestions(panel, weakChat, panelState, {});
            return;
        }
        // The screenshot's language weighs the habits; reading it takes a moment, off the UI thread.
        const QImage region = v->regionImage();
        auto* watcher = new QFutureWatcher<std::optional<QString>>(panel);
        QObject::connect(
            watcher, &QFutureWatcher<std::optional<QString>>::finished, panel,
            [watcher, panel, weakChat, panelState, store, app] {
                watcher->deleteLater();
                if (!panel || !weakChat || panelState->token.isCancelled())
                    return;
                panelState->language = watcher->result();
                QList<SuggestionMemoryEvent> events;
                try {
                    events = store->suggestionEvents();
                } catch (const std::exception& e) {
                    debugTrace(QStringLiteral("[Glintframe] suggestion memory unreadable: %1")
                                   .arg(QString::fromUtf8(e.what())));
                }
                const IntelligentSuggestionMemory::Ranking ranking = IntelligentSuggestionMemory::rankHabits(
                    events, panelState->language, app, IntelligentSuggestionMemory::preferredLanguageCode(),
                    QDateTime::currentDateTimeUtc());
                panelState->shown = ranking.remembered;
                panelState->rememberedCount = int(ranking.remembered.size());
                // Remembered prompts show at once; the model's join them when they arrive.
                if (!ranking.remembered.isEmpty())
                    panel->setSuggestions(chipsFor(*panelState), true);
                requestModelSuggestions(panel, weakChat, panelState, ranking.hints);
            });
        watcher->setFuture(QtConcurrent::run([region] { return LanguageIdentifier::identifyImage(region); }));
    };
    QPointer<IntelligentCaptureOverlayView> weakView(view);
    view->onPromptSent = [state, app, weakView](const QString& prompt, bool) {
        if (!weakView)
            return;
        const QStringList shown = *state ? (*state)->shown : QStringList();
        const std::optional<QString> contentType = *state ? (*state)->contentType : std::nullopt;
        const std::optional<QString> language = *state ? (*state)->language : std::nullopt;
        const std::optional<SuggestionMemoryEvent> event = IntelligentSuggestionMemory::makeEvent(
            prompt, shown, language, app, contentType, QDateTime::currentDateTimeUtc());
        if (event)
            IntelligentSuggestionMemory::record(weakView->quickChatHooks.historyStore, *event);
    };
}
} // namespace IntelligentSuggestionService
