#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QMimeData;

struct ClipboardEntry {
    QString mimeType;
    QByteArray data;
};

// The desktop clipboard. On X11 the contents live in this process and are served to other programs from
// a thread of their own (ClipboardOwner): they stay pasteable while the program runs (it keeps running in
// the tray); at quit a running clipboard manager is asked to keep them, otherwise they are lost.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard with these representations of one item, in order of preference.
    virtual void setEntries(const QList<ClipboardEntry>& entries) = 0;
    virtual void setText(const QString& text) = 0;
    // What this program serves on the clipboard right now, read in memory; empty while another program
    // (or Qt's own clipboard in this program) holds it.
    virtual QList<ClipboardEntry> served() const { return {}; }
    // At quit: hands what it serves to a running clipboard manager, waiting at most timeoutMs.
    virtual void handOverAtQuit(int timeoutMs) { (void)timeoutMs; }

    // The clipboard as readers on the UI thread should see it: what this program serves, from memory,
    // never by a transfer to itself; otherwise Qt's view of it. Valid until the next call.
    static const QMimeData* mimeData();

    static Clipboard& shared();
    // Tests install a recording clipboard; nullptr restores the real one.
    static void setSharedForTesting(Clipboard* clipboard);
};
