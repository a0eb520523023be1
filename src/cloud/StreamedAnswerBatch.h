#pragma once

#include "core/AIStreamEvent.h"

#include <QString>
#include <functional>
#include <optional>
#include <utility>

// Stands between a streamed answer's parser and its answer stream. The pieces of text (and of
// reasoning) that one network read brought are handed on as one event: a fast server's million tiny
// events would otherwise be a million entries waiting in the stream for a reader that cannot keep up.
// It also bounds what the answer may hold in all; past the bound it hands on nothing more and says so.
class StreamedAnswerBatch {
public:
    // Far beyond any answer a model writes, far below what would strain memory.
    static constexpr qsizetype maxAnswerChars = 8 * 1024 * 1024;

    explicit StreamedAnswerBatch(std::function<void(AIStreamEvent)> onEvent, qsizetype maxChars = maxAnswerChars)
        : onEvent_(std::move(onEvent)), maxChars_(maxChars) {}

    // Text and reasoning wait for flush(); a usage report goes on at once, after what waits.
    void add(AIStreamEvent event) {
        if (overflowed_)
            return;
        if (event.isUsage()) {
            flush();
            onEvent_(std::move(event));
            return;
        }
        total_ += event.text.size();
        if (total_ > maxChars_) {
            overflowed_ = true;
            pending_.reset();
            return;
        }
        if (pending_ && pending_->kind != event.kind)
            flush();
        if (pending_)
            pending_->text += event.text;
        else
            pending_ = std::move(event);
    }
    // Hands on what waits: after each network read, and at the end of the answer.
    void flush() {
        if (pending_)
            onEvent_(*std::exchange(pending_, std::nullopt));
    }
    // The answer went over its bound: it must end with an error, not as a shorter answer.
    bool overflowed() const { return overflowed_; }

private:
    std::function<void(AIStreamEvent)> onEvent_;
    qsizetype maxChars_;
    qsizetype total_ = 0;
    std::optional<AIStreamEvent> pending_;
    bool overflowed_ = false;
};
