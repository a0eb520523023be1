#pragma once

#include "core/AIStreamEvent.h"
#include "platform/LineSplitter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Reads the cloud AI relay's server-sent events: "event:" names the next dispatch, "data:" lines
// collect (one leading space removed), and an empty line, a new "event:" line or the end of the answer
// dispatches them. "done" carries the usage report, "error" ends the answer with its message, every
// other name (the empty one included) is answer text, passed on exactly as sent. Other fields and
// comment lines change nothing.
//
// One event may hold at most maxEventBytes (a longer one ends the reading: tooLarge()), and an error
// text is cut to maxErrorChars: it is shown to the user as it stands.
class CloudRelayEventReader {
public:
    static constexpr qsizetype maxEventBytes = 4 * 1024 * 1024;
    static constexpr qsizetype maxErrorChars = 2000;

    explicit CloudRelayEventReader(std::function<void(AIStreamEvent)> onEvent) : onEvent_(std::move(onEvent)) {}

    // Feeds raw bytes of the answer body, cut anywhere (for readers that get the body in pieces).
    void feed(QByteArrayView chunk) {
        if (failed_)
            return;
        if (!splitter_.feed(chunk, [this](QByteArrayView line) { handleLine(line); }))
            failed_ = tooLarge_ = true;
    }
    // One complete line without its terminator.
    void handleLine(QByteArrayView line);
    // The answer body ended: dispatches what is pending.
    void finish();

    // Set once an "error" event arrived; nothing is read after it.
    const std::optional<QString>& error() const { return error_; }
    // Set once an event went over its bound; nothing is read after it.
    bool tooLarge() const { return tooLarge_; }

    // The user's text in an error payload: "message", else "error" when the payload is a JSON object
    // (none when neither is a string); the payload itself when it is not a JSON object; none when empty.
    // Cut to maxErrorChars, with "…" at the cut.
    static std::optional<QString> streamErrorMessage(QByteArrayView payload);
    // The usage of a "done" event; none when it holds none of the four keys as usable numbers.
    static std::optional<AIUsage> parseUsage(QByteArrayView payload);

private:
    void dispatch();
    static std::optional<QString> unboundedErrorMessage(QByteArrayView payload);

    std::function<void(AIStreamEvent)> onEvent_;
    LineSplitter splitter_{maxEventBytes};
    QByteArray eventName_;
    QByteArray data_; // pending data lines joined by line feeds
    bool hasData_ = false;
    bool failed_ = false;
    bool tooLarge_ = false;
    std::optional<QString> error_;
};
