#pragma once

#include <QString>
#include <exception>

// Where a running turn delivers its answer: text pieces in order, then exactly one end (no error for
// a complete answer, ChatGPTCancelledError for a stop, any other error for a failure).
class ChatGPTTurnSink {
public:
    virtual ~ChatGPTTurnSink() = default;
    virtual void yieldText(const QString& text) = 0;
    virtual void finish(std::exception_ptr error) = 0;
};
