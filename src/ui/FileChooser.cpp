#include "ui/FileChooser.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPointer>

namespace {
// A file's kind told by its name alone. Qt's reads the start of every file whose name does not tell
// (a README, a file without an extension) on the UI thread as the folder is listed, which on a busy
// disk held the window for a second.
class NamedKinds final : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType kind = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return kind.comment().isEmpty() ? kind.name() : kind.comment();
    }
};

QFileDialog* sharedDialog() {
    static QPointer<QFileDialog> dialog;
    static NamedKinds* kinds = new NamedKinds; // lives as long as the program
    if (!dialog) {
        dialog = new QFileDialog;
        dialog->setIconProvider(kinds);
        // Destroyed (and so its state written) as the program ends, when nothing waits for a window.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { delete dialog.data(); });
    }
    return dialog;
}

// Shows the dialog over the parent's window for one choice and answers the files chosen (none on a
// cancel). Each choice starts as a new dialog would: in the folder of the last choice (or the one
// asked for), with an empty name field. Afterwards the dialog belongs to no window: closing that window
// must not destroy it.
QStringList choose(QWidget* parent, const QString& caption, QFileDialog::FileMode mode, const QString& filter,
                   const QString& startFolder) {
    static QString lastFolder;
    QPointer<QFileDialog> dialog = sharedDialog();
    dialog->setParent(parent ? parent->window() : nullptr, Qt::Dialog);
    dialog->setWindowTitle(caption);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(mode);
    dialog->setOption(QFileDialog::ShowDirsOnly, mode == QFileDialog::Directory);
    dialog->setNameFilters(filter.isEmpty() ? QStringList() : QStringList{filter});
    if (const QString folder = startFolder.isEmpty() ? lastFolder : startFolder; !folder.isEmpty())
        dialog->setDirectory(folder);
    // What was picked last would stay picked: the name in the field, to which what the user types next
    // would be added, and the rows of the folder lists, which Return would open instead of the name typed.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->clear();
    for (QAbstractItemView* list : dialog->findChildren<QAbstractItemView*>())
        list->clearSelection();
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return {}; // its window was closed while it was up, and it with it
    const QStringList chosen = accepted ? dialog->selectedFiles() : QStringList();
    if (!chosen.isEmpty())
        lastFolder = mode == QFileDialog::Directory ? chosen.first() : QFileInfo(chosen.first()).absolutePath();
    dialog->setParent(nullptr, Qt::Dialog);
    return chosen;
}
} // namespace

namespace FileChooser {
QString openFile(QWidget* parent, const QString& caption, const QString& filter) {
    return choose(parent, caption, QFileDialog::ExistingFile, filter, {}).value(0);
}

QStringList openFiles(QWidget* parent, const QString& caption, const QString& filter) {
    return choose(parent, caption, QFileDialog::ExistingFiles, filter, {});
}

QString folder(QWidget* parent, const QString& caption, const QString& startFolder) {
    return choose(parent, caption, QFileDialog::Directory, {}, startFolder).value(0);
}
} // namespace FileChooser
