#pragma once

#include <QString>

// One-line diagnostics: every message goes to the system log (stderr, which journald keeps for
// desktop sessions) and is appended to the per-user trace file. Never fails towards the caller.
// Callers start their messages with "[Glintframe] " and never pass keys, tokens, prompts or answers.
// Messages often carry a server's or a file's text: control characters are written escaped (a line
// feed in a message cannot forge a line), a line is cut at maxLineBytes, and the file is moved aside
// to "gf-trace.log.1" once it reaches rotateBytes, so it never grows without bound.
void debugTrace(const QString& message);

class TraceLog {
public:
    // $XDG_STATE_HOME/Glintframe/gf-trace.log (falls back to ~/.local/state).
    static QString defaultPath();
    static constexpr qsizetype maxLineBytes = 16 * 1024;
    static constexpr qint64 rotateBytes = 4 * 1024 * 1024;
    // The message as one line: control characters escaped (\n, \t, \x1b…), cut to maxLineBytes of UTF-8.
    static QByteArray lineFor(const QString& message);
    // Appends lineFor(message) + "\n" to the file at path: created 0600 when absent, never through a
    // symlink; a file at rotateBytes or more is first renamed to path + ".1" (replacing the older one).
    // Returns false when the line could not be written (the caller of debugTrace never sees this).
    static bool appendLine(const QString& path, const QString& message);
    // Tests point the trace elsewhere; an empty path restores the default.
    static void setPathForTesting(const QString& path);
    static QString currentPath();
};
