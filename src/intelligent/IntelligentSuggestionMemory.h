#pragma once

#include "history/SuggestionMemoryEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class HistoryStore;

// A prompt offered for one click: from the memory, or proposed by the model.
struct IntelligentSuggestion {
    QString text;
    bool isRemembered = false;
    bool operator==(const IntelligentSuggestion&) const = default;
};

// A remembered prompt handed to the model as a hint, with where the user tends to send it.
struct IntelligentSuggestionHint {
    QString text;
    std::optional<QString> context; // "usually on code screenshots"
    bool operator==(const IntelligentSuggestionHint&) const = default;
};

// One remembered prompt as the review sheet lists it.
struct SuggestionMemoryHabit {
    QString normalizedPrompt;
    QString prompt; // the newest wording
    int uses = 0;
    QDateTime lastUsedAt;
    QStringList appBundleIDs;
    QStringList languages;
    bool operator==(const SuggestionMemoryHabit&) const = default;
};

// What intelligent capture learns from the first question of each quick chat: events in the history
// store, scored against the current application and screenshot language with a 30-day half-life.
namespace IntelligentSuggestionMemory {
inline constexpr const char* enabledKey = "intelligent_capture_memory_enabled";
inline constexpr int longestTypedPrompt = 80;
inline constexpr double maximumAgeSeconds = 7776000; // 90 days
inline constexpr int maximumEvents = 300;
inline constexpr double decayPeriodSeconds = 2592000; // 30 days

struct Ranking {
    QStringList remembered;
    QList<IntelligentSuggestionHint> hints;
};

bool isEnabled();
// Lowercased, white space collapsed, trailing and leading ". ! ? 。 ！ ？ …" removed.
QString normalize(const QString& prompt);
// The base language of the user's first preferred language ("en" for "en-GB").
std::optional<QString> preferredLanguageCode();
Ranking rankHabits(const QList<SuggestionMemoryEvent>& events, const std::optional<QString>& detectedLanguage,
                   const std::optional<QString>& appBundleID, const std::optional<QString>& preferredLanguage,
                   const QDateTime& now);
// The event a first question makes; none when it must not be recorded (memory off, empty, a typed
// prompt over 80 characters).
std::optional<SuggestionMemoryEvent> makeEvent(const QString& question, const QStringList& currentSuggestions,
                                               const std::optional<QString>& language,
                                               const std::optional<QString>& appBundleID,
                                               const std::optional<QString>& contentType, const QDateTime& now);
// Stores the event, pruning to 90 days and 300 events; a failed write is traced and dropped.
void record(const HistoryStore* store, const SuggestionMemoryEvent& event);
// Every habit, newest use first; throws the store's error.
QList<SuggestionMemoryHabit> loadHabits(const HistoryStore& store);
// Gives every event of the habit the new wording; nothing for an empty or unchanged text; throws.
void renameHabit(const SuggestionMemoryHabit& habit, const QString& newText, const HistoryStore& store);
} // namespace IntelligentSuggestionMemory
