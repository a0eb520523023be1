#pragma once

#include <QByteArray>
#include <QString>

// What another program offers on the clipboard, read without the UI thread. Qt's own reader waits for
// every piece of a transfer on the thread that asks, and a copied photo comes in many pieces, each as
// fast as its owner sends it.
namespace ClipboardReader {
// Whether the clipboard belongs to another program on an X display, so that reading it is a transfer
// between two programs (this program's own clipboard is read in memory).
bool holdsAnotherProgramsClipboard();
// The bytes the clipboard's owner gives for this type, asked for over a connection of its own and taken
// in as many pieces as the owner sends them. Empty when the owner refuses, or sends nothing for
// idleTimeoutMs. Blocks while the transfer lasts: call it on the pool.
QByteArray read(const QString& mimeType, int idleTimeoutMs = 5000);
} // namespace ClipboardReader
