#pragma once

#include <QString>
#include <exception>

// Where a running turn delivers its answer: text pieces in order, then exactly one end (no error for
// a complete answer, ChatGPTCancelledError for a stop, any other error for a failure). In between, the
// runtime's notices ("Reconnecting… 2/5") as the turn's status.
class ChatGPTTurnSink {
public:
    virtual ~ChatGPTTurnSink() = default;
    virtual void yieldText(const QString& text) = 0;
    virtual void yieldStatus(const QString& notice) = 0;
    virtual void finish(std::exception_ptr error) = 0;
};
