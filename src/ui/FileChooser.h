#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The program's open and folder choosers. Qt's file dialog writes its state (the folder last visited,
// the sidebar, the columns) to its settings file when it is destroyed, and that write waits until the
// file is on the disk: with another program writing much to the same disk, every window waited for it
// after each choice. One dialog serves every chooser and lives as long as the program, so that its state
// is written once, as the program ends; it keeps the last folder between choosers as Qt's does. It tells
// a file's kind by its name, never by reading the file on the UI thread.
namespace FileChooser {
// Empty when the user cancels.
QString openFile(QWidget* parent, const QString& caption, const QString& filter);
QStringList openFiles(QWidget* parent, const QString& caption, const QString& filter);
QString folder(QWidget* parent, const QString& caption, const QString& startFolder);
} // namespace FileChooser
