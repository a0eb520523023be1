#pragma once

// A plain stream value with no dependencies beyond Qt Core, so that the cloud client can produce it
// without knowing any provider (see AnswerStream.h).

#include "core/AIUsage.h"

#include <QString>

// One element of an AI answer stream: the next piece of answer text, the next piece of the model's
// visible reasoning (shown apart from the answer, never part of it), or a usage report. Usage reports
// are never merged: each arrives as its own event.
struct AIStreamEvent {
    enum class Kind { text, usage, reasoning };

    Kind kind = Kind::text;
    QString text; // text and reasoning
    AIUsage usage;

    static AIStreamEvent makeText(QString piece) { return {Kind::text, std::move(piece), {}}; }
    static AIStreamEvent makeReasoning(QString piece) { return {Kind::reasoning, std::move(piece), {}}; }
    static AIStreamEvent makeUsage(AIUsage usage) { return {Kind::usage, {}, usage}; }

    bool isText() const { return kind == Kind::text; }
    bool isUsage() const { return kind == Kind::usage; }
    bool isReasoning() const { return kind == Kind::reasoning; }

    bool operator==(const AIStreamEvent& other) const {
        if (kind != other.kind)
            return false;
        return kind == Kind::usage ? usage == other.usage : text == other.text;
    }
};
