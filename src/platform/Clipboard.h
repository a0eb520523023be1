#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct ClipboardEntry {
    QString mimeType;
    QByteArray data;
};

// The desktop clipboard. On X11 the contents live in this process: they stay pasteable while the
// program runs (it keeps running in the tray) and are lost at exit unless a clipboard manager took them.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard with these representations of one item, in order of preference.
    virtual void setEntries(const QList<ClipboardEntry>& entries) = 0;
    virtual void setText(const QString& text) = 0;

    static Clipboard& shared();
    // Tests install a recording clipboard; nullptr restores the real one.
    static void setSharedForTesting(Clipboard* clipboard);
};
