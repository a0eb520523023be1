#pragma once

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

// The request text for n prompts, with the remembered hints.
QString makePrompt(int n, const QList<IntelligentSuggestionHint>& hints);
// The prompts of a reply: numbering, bullets and quotes removed, lines over 120 characters, "TYPE:"
// lines and repeats of what is shown (by normalised text) dropped, at most n.
QStringList parseReply(const QString& reply, int n, const QStringList& shown);
// The content type a reply names on its "TYPE: <word>" line, if any.
std::optional<QString> parseContentType(const QString& reply);

// The region as the suggestion request sends it: at most 768 px on its longer side, PNG; none when
// that is not smaller than the region's own PNG of regionBytes (or cannot be made). Safe off the UI thread.
std::optional<QByteArray> makeSuggestionThumbnail(const QImage& region, qsizetype regionBytes);

// Wires the view's panels to the memory and the model. appBundleID: the originating window's class.
void attach(IntelligentCaptureOverlayView* view, const QString& appBundleID);
// Tests shorten the time limit.
void setTimeoutForTesting(int milliseconds);
} // namespace IntelligentSuggestionService
