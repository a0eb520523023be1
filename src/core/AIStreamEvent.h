#pragma once

// A plain stream value with no dependencies beyond Qt Core, so that the cloud client can produce it
// without knowing any provider (see AnswerStream.h).

#include "core/AIUsage.h"

#include <QString>

// One element of an AI answer stream: the next piece of answer text, the next piece of the model's
// visible reasoning (shown apart from the answer, never part of it), a usage report, or the turn's
// status: a notice from the provider while the answer waits ("Reconnecting… 2/5"). A status is no part
// of the answer and no sign of progress; it stands, in place of the waiting line, until the answer goes
// on or the next status replaces it. Usage reports and statuses are never merged: each arrives as its
// own event.
struct AIStreamEvent {
    enum class Kind { text, usage, reasoning, status };

    Kind kind = Kind::text;
    QString text; // text, reasoning and status
    AIUsage usage;

    static AIStreamEvent makeText(QString piece) { return {Kind::text, std::move(piece), {}}; }
    static AIStreamEvent makeReasoning(QString piece) { return {Kind::reasoning, std::move(piece), {}}; }
    static AIStreamEvent makeUsage(AIUsage usage) { return {Kind::usage, {}, usage}; }
    static AIStreamEvent makeStatus(QString notice) { return {Kind::status, std::move(notice), {}}; }

    bool isText() const { return kind == Kind::text; }
    bool isUsage() const { return kind == Kind::usage; }
    bool isReasoning() const { return kind == Kind::reasoning; }
    bool isStatus() const { return kind == Kind::status; }

    bool operator==(const AIStreamEvent& other) const {
        if (kind != other.kind)
            return false;
        return kind == Kind::usage ? usage == other.usage : text == other.text;
    }
};
