#pragma once

#include <QString>

// One-line diagnostics: every message goes to the system log (stderr, which journald keeps for
// desktop sessions) and is appended to the per-user trace file. Never fails towards the caller.
// Callers start their messages with "[Glintframe] " and never pass keys, tokens, prompts or answers.
void debugTrace(const QString& message);

class TraceLog {
public:
    // $XDG_STATE_HOME/Glintframe/gf-trace.log (falls back to ~/.local/state).
    static QString defaultPath();
    // Appends message + "\n" to the file at path: created 0600 when absent, never through a symlink.
    // Returns false when the line could not be written (the caller of debugTrace never sees this).
    static bool appendLine(const QString& path, const QString& message);
    // Tests point the trace elsewhere; an empty path restores the default.
    static void setPathForTesting(const QString& path);
    static QString currentPath();
};
