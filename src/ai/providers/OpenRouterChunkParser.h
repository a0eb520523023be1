#pragma once

#include "ai/providers/AIStreamEvent.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

// Reads OpenRouter's chat-completion event stream one line at a time. Only "data:" lines count: a
// payload of "[DONE]" ends the answer; a JSON object yields its usage (before its text), the first
// choice's delta text and delta reasoning; an object with an "error" member ends the answer with that
// error's message, since a partial answer reported as complete would be a failure shown as success.
class OpenRouterChunkParser {
public:
    enum class Outcome { more, done, failed };

    explicit OpenRouterChunkParser(std::function<void(AIStreamEvent)> onEvent) : onEvent_(std::move(onEvent)) {}

    Outcome handleLine(QByteArrayView line);
    // The text the answer failed with, once handleLine returned failed.
    const QString& error() const { return error_; }

private:
    std::function<void(AIStreamEvent)> onEvent_;
    QString error_;
};
