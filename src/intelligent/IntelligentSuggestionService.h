#pragma once

#include "ai/providers/AIChatContext.h"
#include "intelligent/IntelligentSuggestionMemory.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class IntelligentCaptureOverlayView;

// The one-click prompts of an ask panel: the user's habitual prompts in this application first, then
// what the model proposes for the region (with the other habits as hints). The model has 20 seconds;
// after that, or on an error, only the remembered prompts stay. The first question of each quick chat
// is recorded in the memory.
namespace IntelligentSuggestionService {
inline constexpr int maximumSuggestions = 3;
inline constexpr int requestTimeoutMs = 20000;
inline constexpr int longestSuggestion = 120;
inline constexpr int thumbnailMaxPixelSize = 768;

// The words the model may name the screenshot's content with, in the order the request lists them.
inline const QStringList contentTypes{QStringLiteral("code"),     QStringLiteral("error"), QStringLiteral("chat"),
                                      QStringLiteral("document"), QStringLiteral("table"), QStringLiteral("chart"),
                                      QStringLiteral("ui"),       QStringLiteral("photo"), QStringLiteral("other")};

// The English name of the user's first preferred language ("English" when there is none).
QString languageName();
// The prompts already on screen and the user's frequent prompts, as the request lists them; empty
// when there are neither.
QString makeHintsBlock(const QStringList& shown, const QList<IntelligentSuggestionHint>& hints);
// The request text for n prompts.
QString makePrompt(int n, const QStringList& shown, const QList<IntelligentSuggestionHint>& hints);

struct ParsedReply {
    QStringList prompts;
    std::optional<QString> contentType;
};
// The prompts of a reply: numbering, bullets and quotes removed, lines over 120 characters and
// repeats of what is shown (by normalised text) dropped, at most n; and the content type of its last
// "TYPE:" line when that names one of contentTypes.
ParsedReply parseSuggestionReply(const QString& reply, int n, const QStringList& shown);
QStringList parseReply(const QString& reply, int n, const QStringList& shown);
std::optional<QString> parseContentType(const QString& reply);

// As little reasoning as the model allows: none, minimal or low when it offers them, else its first.
std::optional<AIReasoningEffort> suggestionReasoningEffort(const AIChatContext& context);

// The region as the suggestion request sends it: at most 768 px on its longer side, PNG; none when
// that is not smaller than the region's own PNG of regionBytes (or cannot be made). Safe off the UI thread.
std::optional<QByteArray> makeSuggestionThumbnail(const QImage& region, qsizetype regionBytes);

// Wires the view's panels to the memory and the model. appBundleID: the originating window's class.
void attach(IntelligentCaptureOverlayView* view, const QString& appBundleID);
// Tests shorten the time limit.
void setTimeoutForTesting(int milliseconds);
} // namespace IntelligentSuggestionService
