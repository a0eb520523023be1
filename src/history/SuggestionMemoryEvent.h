#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// One remembered use of a prompt in intelligent capture (table suggestionMemory). Events with the same
// normalizedPrompt form one habit.
struct SuggestionMemoryEvent {
    QString id;
    QString prompt;
    QString normalizedPrompt;
    QString source; // "typed" or "chip"
    std::optional<QString> language;
    std::optional<QString> appBundleID;
    std::optional<QString> contentType;
    QDateTime createdAt;
    bool operator==(const SuggestionMemoryEvent&) const = default;
};
