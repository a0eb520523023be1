#pragma once

#include "ai/providers/AIProvider.h"

#include <QList>
#include <QString>
#include <functional>
#include <qcorotask.h>

// Reads an answer stream to its end in a test: the events in order and how it ended.
struct AnswerStreamOutcome {
    QList<AIStreamEvent> events;
    bool finished = false;         // ended normally
    bool cancelled = false;        // ended with AnswerStreamCancelled
    QString error;                 // the text of any other error
    std::function<void()> rethrow; // rethrows the error (to check its type)

    // The events with neighbouring pieces of the same kind joined: a network provider hands on what one
    // read brought as one piece, so where a piece ends depends on how the bytes arrived.
    QList<AIStreamEvent> joinedEvents() const {
        QList<AIStreamEvent> joined;
        for (const auto& e : events) {
            if (!e.isUsage() && !e.isStatus() && !joined.isEmpty() && joined.last().kind == e.kind)
                joined.last().text += e.text;
            else
                joined.append(e);
        }
        return joined;
    }

    QString text() const {
        QString all;
        for (const auto& e : events)
            if (e.isText())
                all += e.text;
        return all;
    }
};

// stopAfter: the reader cancels the stream after that many events (-1: reads to the end).
inline QCoro::Task<AnswerStreamOutcome> readAnswerStream(AIAnswerStream stream, int stopAfter = -1) {
    AnswerStreamOutcome outcome;
    try {
        for (;;) {
            if (stopAfter >= 0 && outcome.events.size() >= stopAfter)
                stream.cancel();
            std::optional<AIStreamEvent> event = co_await stream.next();
            if (!event)
                break;
            outcome.events.append(*event);
        }
        outcome.finished = true;
    } catch (const AnswerStreamCancelled&) {
        outcome.cancelled = true;
    } catch (const UserFacingError& e) {
        outcome.error = e.message();
        outcome.rethrow = [ex = std::current_exception()] { std::rethrow_exception(ex); };
    }
    co_return outcome;
}

inline AnswerStreamOutcome readAll(AIAnswerStream stream, int stopAfter = -1) {
    return QCoro::waitFor(readAnswerStream(std::move(stream), stopAfter));
}
