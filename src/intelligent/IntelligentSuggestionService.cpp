/*
 * Fills the ask panel with prompt chips and feeds sent prompts back into the suggestion memory.
 * attach installs two callbacks on the overlay that share a slot holding the current PanelState.
 * Opening a panel cancels the former state, has the screenshot's language read on a worker, ranks
 * the stored habits with it, shows the remembered prompts and then asks the model for the rest.
 * makePrompt and parseSuggestionReply are two halves of one text format and must change together.
 * Sending a prompt records an event, waiting for the language if it is still being read.
 */
#include "intelligent/IntelligentSuggestionService.h"

#include "ai/providers/AIProvider.h"
#include "ai/providers/AIProviderID.h"
#include "ai/providers/models/ModelService.h"
#include "core/Analytics.h"
#include "history/HistoryStore.h"
#include "intelligent/IntelligentAskPanelView.h"
#include "intelligent/IntelligentCaptureOverlayView.h"
#include "intelligent/IntelligentQuickChat.h"
#include "platform/BackgroundThread.h"
#include "platform/CancellationToken.h"
#include "platform/FutureWatch.h"
#include "platform/ImageEncoder.h"
#include "platform/LanguageIdentifier.h"
#include "platform/TraceLog.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <memory>
#include <qcorofuture.h>
#include <utility>

namespace IntelligentSuggestionService {
namespace {
// Returns a reference to one static value, so setTimeoutForTesting can change the limit that later
// requests read when they start their timer.
int& timeoutMs() {
    static int value = requestTimeoutMs;
    return value;
}

// What one panel's suggestions know while they load.
struct PanelState {
    // Remembered prompts first, then the model's; until a reply arrives it holds just the
    // remembered ones.
    QStringList shown;
    // The length of the remembered prefix of shown: with 1 and three prompts, the first chip is
    // marked remembered and the other two are not.
    int rememberedCount = 0;
    // Stays none until a reply names a type from the known list.
    std::optional<QString> contentType;
    // The language of the region's text, read off the UI thread; none when the memory is off. Whoever
    // needs it before it is known waits in languageWaiters.
    bool languagePending = false;
    std::optional<QString> language;
    QList<std::function<void(const std::optional<QString>&)>> languageWaiters;
    QElapsedTimer started;
    // Cancelled when another panel opens, when the chat has a message, or when the request runs
    // over its time limit.
    CancellationToken token;
};

// The chips for the prompts shown: the remembered ones come first.
QList<IntelligentSuggestion> chipsFor(const PanelState& state) {
    QList<IntelligentSuggestion> chips;
    for (int i = 0; i < state.shown.size(); ++i)
        chips.append({state.shown[i], i < state.rememberedCount});
    return chips;
}

// The final update of a panel's chips, and the usage event that goes with it.
void finishLoading(IntelligentAskPanelView* panel, const PanelState& state, bool succeeded) {
    // The false ends the loading state that attach began with true.
    panel->setSuggestions(chipsFor(state), false);
    Analytics::track(QStringLiteral("intelligent suggestions loaded"),
                     {{QStringLiteral("count"), int(state.shown.size())},
                      {QStringLiteral("remembered_count"), state.rememberedCount},
                      {QStringLiteral("duration_ms"), qint64(state.started.elapsed())},
                      {QStringLiteral("succeeded"), succeeded}});
}

// The callers do not await this coroutine, so it takes its arguments by value: references to their
// locals would dangle after the first suspension. Panel and chat are weak pointers and are checked
// again after the awaits.
QCoro::Task<> requestModelSuggestions(QPointer<IntelligentAskPanelView> panel, QPointer<IntelligentQuickChat> chat,
                                      std::shared_ptr<PanelState> state, QList<IntelligentSuggestionHint> hints) {
    const QStringList remembered = state->shown;
    // Remembered prompts use up places: with two of them shown, the model is asked for two fewer
    // than the maximum.
    const int wanted = maximumSuggestions - int(remembered.size());
    if (!chat)
        co_return;
    const AIChatContext context = chat->continuationContext();
    // With nothing to ask for, or no model or provider to ask, the panel still needs its final
    // update, or it would stay in the loading state.
    if (wanted <= 0 || context.model.trimmed().isEmpty() || !context.provider) {
        if (panel)
            finishLoading(panel, *state, false);
        co_return;
    }
    // The model sees a smaller copy of the region: it answers sooner and the request is lighter.
    const QImage region = chat->region();
    const qsizetype regionBytes = chat->imagePNG().size();
    // The lambda holds copies of the image and the size, so the worker touches neither the chat
    // nor the panel.
    QFuture<std::optional<QByteArray>> thumbnailTask = QtConcurrent::run(
        &BackgroundThread::pool(), [region, regionBytes] { return makeSuggestionThumbnail(region, regionBytes); });
    const std::optional<QByteArray> thumbnail = co_await thumbnailTask;
    // The panel or the chat may have gone, or a question may have been sent, while the thumbnail
    // was made.
    if (!panel || !chat || state->token.isCancelled())
        co_return;
    AIProviderMessage message;
    message.role = AIProviderMessageRole::user;
    message.text = makePrompt(wanted, remembered, hints);
    // Without a thumbnail, because none could be made or it was no lighter, the chat's own PNG is
    // sent.
    message.imagePNG = thumbnail.value_or(chat->imagePNG());
    AIAnswerStream stream = context.provider->streamChat({message}, context.model, suggestionReasoningEffort(context));
    stream.cancelWhen(state->token);
    // A stalled request must not leave the placeholders pulsing: after the limit it ends as an error.
    QTimer timer;
    timer.setSingleShot(true);
    // A timeout and a sent question both cancel the token; this flag tells them apart. After a
    // timeout the panel still gets its final update, after a question it gets none.
    bool timedOut = false;
    CancellationToken token = state->token;
    QObject::connect(&timer, &QTimer::timeout, [&timedOut, token] {
        // Set before the cancel, so that code resumed by it already sees the reason.
        timedOut = true;
        token.cancel();
    });
    // Started once for the whole reply and not restarted by events, so a slow but steady stream is
    // cut off too.
    timer.start(timeoutMs());
    QString reply;
    bool failed = false;
    try {
        for (;;) {
            std::optional<AIStreamEvent> event = co_await stream.next();
            // An empty result marks the end of the stream.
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
    // The partial text of a failed stream is dropped, so half a line cannot become a chip.
    const ParsedReply parsed = failed ? ParsedReply{} : parseSuggestionReply(reply, wanted, remembered);
    // Kept as the model named it, even when a question went out meanwhile.
    if (!failed)
        state->contentType = parsed.contentType;
    // A question sent meanwhile hides the chips: nothing more to show.
    if (!panel || !chat || !chat->messages().isEmpty() || (state->token.isCancelled() && !timedOut))
        co_return;
    // After a failure shown is left alone, so the remembered chips survive the final update.
    if (!failed)
        state->shown = remembered + parsed.prompts;
    finishLoading(panel, *state, !failed);
}
} // namespace

QString languageName() {
    const QString code = IntelligentSuggestionMemory::preferredLanguageCode().value_or(QStringLiteral("en"));
    const QLocale::Language language = QLocale::codeToLanguage(code);
    // A code that Qt cannot map to a language would put no usable name into the prompt, so English
    // stands in.
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return QStringLiteral("English");
    const QString name = QLocale::languageToString(language);
    return name.isEmpty() ? QStringLiteral("English") : name;
}

QString makeHintsBlock(const QStringList& shown, const QList<IntelligentSuggestionHint>& hints) {
    QStringList lines;
    if (!shown.isEmpty()) {
        lines.append(QStringLiteral("These prompts are already shown to the user. Do not repeat or rephrase them:"));
        for (const QString& prompt : shown)
            lines.append(QStringLiteral("- ") + prompt);
    }
    if (!hints.isEmpty()) {
        lines.append(QStringLiteral("The user often sends these prompts. Include one, written exactly as below, only "
                                    "if it clearly fits this screenshot:"));
        // A hint with a context reads "- Explain this (usually on code screenshots)", one without
        // ends after the prompt.
        for (const IntelligentSuggestionHint& hint : hints)
            lines.append(QStringLiteral("- ") + hint.text +
                         (hint.context ? QStringLiteral(" (") + *hint.context + QStringLiteral(")") : QString()));
    }
    // Returns nothing at all, not even the blank line, so that the prompt has no gap when there is
    // no memory to mention.
    if (lines.isEmpty())
        return {};
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
}

// Builds the request around n, with singular wording for 1. n should be positive;
// requestModelSuggestions returns before this call when no prompt is wanted. The habits go between
// the rules and the output format, which stays last.
QString makePrompt(int n, const QStringList& shown, const QList<IntelligentSuggestionHint>& hints) {
    const QString count = QString::number(n);
    const bool one = n == 1;
    QString prompt;
    prompt += QStringLiteral("The user just captured this screenshot. Write ") + count + QStringLiteral(" short ") +
              (one ? QStringLiteral("prompt") : QStringLiteral("prompts")) +
              QStringLiteral(
                  " they can send to an AI assistant with one click. Each prompt is sent exactly as written, together "
                  "with this screenshot.\n\nThe assistant sees only this screenshot and nothing else. It does not know "
                  "the user's project, code, files, history, tickets, accounts or anyone involved, and it cannot open "
                  "links, run anything or change anything. Every prompt must be fully answerable using only what is "
                  "visible in the screenshot.\n\nPick the ");
    prompt += count + QStringLiteral(" most useful practical ") +
              (one ? QStringLiteral("action") : QStringLiteral("actions")) +
              QStringLiteral(" for this screenshot, such as:\n- Summarize this\n- Explain this\n- Translate this to ");
    prompt += languageName();
    prompt += QStringLiteral(
        "\n- Extract the text\n- Explain this error\n- How do I fix this error?\n- Explain this code\n- Convert this "
        "table to CSV\n- List the key points\n- Draft a reply\n- What does this chart show?\n- Rewrite this more "
        "clearly\n\nRules:\n- Each prompt is a command that starts with a verb, or a direct question ending with "
        "\"?\".\n- Keep each prompt short: 2 to 6 words, at most 40 characters. Prefer a simple prompt like "
        "\"Summarize this\" over a long specific one.\n- Use \"this\" to refer to the screenshot content. Do not "
        "copy text from the screenshot.\n- Only suggest \"Translate this to ");
    prompt += languageName() + QStringLiteral("\" when the main text is not in ") + languageName();
    prompt += QStringLiteral(
        ".\n- Only suggest \"Extract the text\" or \"Summarize this\" when there is a meaningful amount of text.\n- "
        "Never suggest updating, tracking, assigning, reporting, sharing, sending, opening, saving or checking the "
        "status of anything.\n- Never write a title, label, description or noun phrase.\n- The prompts must do "
        "different things.\n- Write the prompts in ");
    prompt += languageName() + QStringLiteral(".\n\n");
    prompt += makeHintsBlock(shown, hints);
    // parseSuggestionReply depends on this format: one prompt per line and a TYPE line whose word
    // comes from contentTypes. A change here needs the same change there.
    prompt += QStringLiteral("Output exactly ") + count + QLatin1Char(' ') +
              (one ? QStringLiteral("line") : QStringLiteral("lines")) +
              QStringLiteral(" with one prompt per line, then one last line \"TYPE: <type>\" where <type> is the one "
                             "word from ") +
              contentTypes.join(QStringLiteral(", ")) +
              QStringLiteral(" that best describes the screenshot. No numbering, bullets, quotes or any other text.");
    return prompt;
}

namespace {
// Removes spaces, tabs, bullets, asterisks, quotes and backticks from both ends and leaves those
// inside the line alone. A line made of nothing else becomes empty.
QString stripEnds(QString line) {
    static const QString strip = QStringLiteral(" \t-*•\"'“”‘’`");
    qsizetype first = 0;
    while (first < line.size() && strip.contains(line.at(first)))
        ++first;
    qsizetype last = line.size();
    while (last > first && strip.contains(line.at(last - 1)))
        --last;
    return line.mid(first, last - first);
}
} // namespace

ParsedReply parseSuggestionReply(const QString& reply, int n, const QStringList& shown) {
    static const QRegularExpression number(QStringLiteral("^\\d+[.)]\\s*"));
    QStringList seen;
    // Uses the memory's own normalization, so "Summarize this." from the model counts as a repeat
    // of a shown "summarize this".
    for (const QString& s : shown)
        seen.append(IntelligentSuggestionMemory::normalize(s));
    ParsedReply parsed;
    for (const QString& raw : reply.split(QLatin1Char('\n'))) {
        // Stripping runs on both sides of the number removal because a number can hide a quote: 1.
        // "Explain this" first loses its closing quote, then the number, and then the opening
        // quote.
        QString line = stripEnds(raw);
        line.remove(number);
        line = stripEnds(line);
        // Tested before the length and repeat checks, so a type line is not taken for a prompt.
        // With the ends stripped, **TYPE: code** is recognised too.
        if (line.toLower().startsWith(QLatin1String("type:"))) {
            // A later type line overrides an earlier one; a word outside the list names nothing.
            QString word = line.mid(5);
            // Spaces around the word would make the lookup in contentTypes fail.
            while (!word.isEmpty() && (word.front() == QLatin1Char(' ') || word.front() == QLatin1Char('\t')))
                word.remove(0, 1);
            while (!word.isEmpty() && (word.back() == QLatin1Char(' ') || word.back() == QLatin1Char('\t')))
                word.chop(1);
            word = word.toLower();
            parsed.contentType = contentTypes.contains(word) ? std::optional<QString>(word) : std::nullopt;
            continue;
        }
        // A line that is too long is dropped and not shortened, since a chip is sent exactly as it
        // reads.
        if (line.isEmpty() || line.size() > longestSuggestion)
            continue;
        const QString key = IntelligentSuggestionMemory::normalize(line);
        if (seen.contains(key))
            continue;
        // Also catches repeats within the reply: the first wording stays and later ones are
        // skipped.
        seen.append(key);
        parsed.prompts.append(line);
    }
    // Cut after the loop and not inside it, because the type line comes after the prompts and must
    // still be read. The max matters for a negative n, which mid would take as "up to the end".
    if (parsed.prompts.size() > n)
        parsed.prompts = parsed.prompts.mid(0, std::max(0, n));
    return parsed;
}

QStringList parseReply(const QString& reply, int n, const QStringList& shown) {
    return parseSuggestionReply(reply, n, shown).prompts;
}

std::optional<QString> parseContentType(const QString& reply) {
    // A limit of 0 discards the prompts and leaves the type.
    return parseSuggestionReply(reply, 0, {}).contentType;
}

// Picks the least reasoning the model offers: with low and high it takes low. If none of the three
// lowest levels is offered, the first listed effort is used; an unknown provider or an empty list
// gives none.
std::optional<AIReasoningEffort> suggestionReasoningEffort(const AIChatContext& context) {
    const std::optional<AIProviderID> id = AIProviders::fromRawValue(context.providerID);
    if (!id)
        return std::nullopt;
    const QList<AIReasoningEffort> efforts = ModelService::shared().reasoningEfforts(*id, context.model);
    for (AIReasoningEffort least : {AIReasoningEffort::none, AIReasoningEffort::minimal, AIReasoningEffort::low})
        if (efforts.contains(least))
            return least;
    if (efforts.isEmpty())
        return std::nullopt;
    return efforts.first();
}

// Gives none when there is no image, when encoding fails, or when the result is no lighter than
// regionBytes; a regionBytes of 0 skips that comparison. An image within the size limit is encoded
// as it is and not enlarged.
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
    // Zero or a negative value restores the normal limit.
    timeoutMs() = milliseconds > 0 ? milliseconds : requestTimeoutMs;
}

void attach(IntelligentCaptureOverlayView* view, const QString& appBundleID) {
    const std::optional<QString> app = appBundleID.isEmpty() ? std::nullopt : std::optional<QString>(appBundleID);
    // A shared slot around a shared state: both callbacks see the current panel's state through
    // the slot, while running work holds its own PanelState. A late result from an earlier panel
    // thus writes to its own state and not to the new one.
    auto state = std::make_shared<std::shared_ptr<PanelState>>();
    view->onPanelOpened = [state, app](IntelligentCaptureOverlayView* v, IntelligentQuickChat* chat) {
        // Stops the work of the panel opened before, as its chips are no longer wanted.
        if (*state)
            (*state)->token.cancel();
        auto panelState = std::make_shared<PanelState>();
        panelState->started.start();
        *state = panelState;
        QPointer<IntelligentAskPanelView> panel = v->panel();
        if (!panel)
            return;
        QPointer<IntelligentQuickChat> weakChat(chat);
        // The panel is the context object, so the connection ends with it. Once the chat has a
        // message the chips are of no use, and the token stops the request.
        QObject::connect(chat, &IntelligentQuickChat::changed, panel, [panelState, chat] {
            if (!chat->messages().isEmpty())
                panelState->token.cancel();
        });
        // Held as a plain pointer until the language is known, so the store must still exist then.
        const HistoryStore* store = v->quickChatHooks.historyStore;
        // Puts the panel into its loading state before the slower steps start.
        panel->setSuggestions({}, true);
        if (!IntelligentSuggestionMemory::isEnabled() || !store) {
            // No language is read on this path, so languagePending stays false and a prompt is
            // passed on for recording at once, without a language. The model gets no hints.
            requestModelSuggestions(panel, weakChat, panelState, {});
            return;
        }
        // The screenshot's language weighs the habits; reading it takes a moment, off the UI thread.
        const QImage region = v->regionImage();
        // The lambda keeps its own copy of the image, so the worker does not depend on the view.
        QFuture<std::optional<QString>> language = QtConcurrent::run(
            &BackgroundThread::pool(), [region] { return LanguageIdentifier::identifyImage(region); });
        // From here until the result arrives, a sent prompt joins languageWaiters.
        panelState->languagePending = true;
        whenFinished(language, panel, [panel, weakChat, panelState, store, app](std::optional<QString> detected) {
            panelState->languagePending = false;
            panelState->language = detected;
            // Runs before the cancellation check below, because a sent question cancels the token
            // and is also what puts a waiter here; checking first would lose its event. The
            // exchange empties the list before the calls, so a waiter runs once.
            for (const auto& waiter : std::exchange(panelState->languageWaiters, {}))
                waiter(detected);
            if (!panel || !weakChat || panelState->token.isCancelled())
                return;
            QList<SuggestionMemoryEvent> events;
            try {
                // If this throws, the list stays empty, the ranking comes out empty, and the model
                // is still asked.
                events = store->suggestionEvents();
            } catch (const std::exception& e) {
                debugTrace(
                    QStringLiteral("[Glintframe] suggestion memory unreadable: %1").arg(QString::fromUtf8(e.what())));
            }
            const IntelligentSuggestionMemory::Ranking ranking = IntelligentSuggestionMemory::rankHabits(
                events, detected, app, IntelligentSuggestionMemory::preferredLanguageCode(),
                QDateTime::currentDateTimeUtc());
            // Must be set before requestModelSuggestions, which reads shown as the remembered
            // prompts to count and to keep out of the reply.
            panelState->shown = ranking.remembered;
            panelState->rememberedCount = int(ranking.remembered.size());
            // Remembered prompts show at once; the model's join them when they arrive.
            if (!ranking.remembered.isEmpty())
                panel->setSuggestions(chipsFor(*panelState), true);
            requestModelSuggestions(panel, weakChat, panelState, ranking.hints);
        });
    };
    QPointer<IntelligentCaptureOverlayView> weakView(view);
    // Uses a weak pointer to the view, both here and in the recording step, which can run later,
    // once the language is known.
    view->onPromptSent = [state, app, weakView](const QString& prompt, bool) {
        if (!weakView)
            return;
        // Copies the state out of the slot, so opening another panel meanwhile does not change
        // which panel this prompt belongs to.
        const std::shared_ptr<PanelState> panelState = *state;
        // What the panel showed and knew when the question went out; the language may still be on its way.
        const QStringList shown = panelState ? panelState->shown : QStringList();
        const std::optional<QString> contentType = panelState ? panelState->contentType : std::nullopt;
        // Carries copies of what was known at sending. makeEvent uses shown to tell a clicked chip
        // from typed text, and reads the memory setting and the time when this runs.
        auto record = [prompt, shown, contentType, app, weakView](const std::optional<QString>& language) {
            if (!weakView)
                return;
            const std::optional<SuggestionMemoryEvent> event = IntelligentSuggestionMemory::makeEvent(
                prompt, shown, language, app, contentType, QDateTime::currentDateTimeUtc());
            if (event)
                IntelligentSuggestionMemory::record(weakView->quickChatHooks.historyStore, *event);
        };
        // With the language still being read, the event waits for it; otherwise it is recorded
        // now, with the known language or none.
        if (panelState && panelState->languagePending)
            panelState->languageWaiters.append(record);
        else
            record(panelState ? panelState->language : std::nullopt);
    };
}
} // namespace IntelligentSuggestionService
