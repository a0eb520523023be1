#pragma once

#include "platform/Clipboard.h"

#include <QList>
#include <memory>

// The X CLIPBOARD selection held by this program, served from a connection and a thread of its own:
// however large what it holds and however slowly a program pastes it, no piece of the transfer is
// written from the UI thread. Large values go in pieces (the incremental protocol), to several
// requestors at once; a requestor that vanishes or stops asking is dropped. Another program (or Qt's
// own clipboard in this process) taking the selection drops what it held.
class ClipboardOwner {
public:
    // The owner on the display Qt opened; nullptr when the program does not run on X.
    static ClipboardOwner* shared();

    ClipboardOwner();
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    bool connected() const;
    // Takes the selection with these representations; returns once the X server names this program's
    // window its owner (false when it could not).
    bool own(const QList<ClipboardEntry>& entries);
    // What it serves right now; empty once another owner took the selection.
    QList<ClipboardEntry> served() const;
    bool owns() const { return !served().isEmpty(); }
    // Asks a running clipboard manager to keep what it serves, and serves the manager meanwhile.
    // False when none runs, it refused, or it did not finish within the bound.
    bool handOverToManager(int timeoutMs);

    // How long a requestor may leave a piece of an incremental transfer unasked before it is dropped.
    static constexpr int idleRequestorMs = 10000;

private:
    struct State;
    std::unique_ptr<State> d_;
};
