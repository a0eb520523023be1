// The file choosers as a user meets them. One dialog serves every choice; each choice starts as a new
// dialog would: in the folder of the last one, with nothing picked and the name field empty, so that
// what the user types and Return choose exactly that.
#include "X11TestDriver.h"
#include "ui/FileChooser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Once the chooser about to open has the keyboard, types into it and presses Return, as a user does.
// A chooser still open long after is closed, so that a failing test ends.
void answerChooser(const QString& typed) {
    QTimer::singleShot(0, [typed] {
        const bool ready = waitUntil([] {
            QWidget* dialog = QApplication::activeModalWidget();
            return dialog && isShownOnScreen(dialog) && dialog->isActiveWindow();
        });
        EXPECT_TRUE(ready) << "the chooser never had the keyboard";
        if (ready) {
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), typed});
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        }
        QTimer::singleShot(20000, [] {
            if (QWidget* dialog = QApplication::activeModalWidget())
                dialog->close();
        });
    });
}

void writePicture(const QString& path) {
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path));
}
} // namespace

TEST(FileChooserX11, EachChoiceStartsInTheLastFolderWithNothingPicked) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("trip/day one")) && dir.mkpath(QStringLiteral("work")));
    for (const char* name : {"trip/beach.png", "trip/harbour.png", "work/board.png"})
        ASSERT_NO_FATAL_FAILURE(writePicture(dir.filePath(QString::fromLatin1(name))));
    const QString filter = QStringLiteral("Images (*.png)");

    answerChooser(dir.filePath(QStringLiteral("trip/beach.png")));
    EXPECT_EQ(FileChooser::openFile(nullptr, QStringLiteral("Pick"), filter),
              dir.filePath(QStringLiteral("trip/beach.png")));
    // A name alone is looked for in the folder of the last choice.
    answerChooser(QStringLiteral("harbour.png"));
    EXPECT_EQ(FileChooser::openFile(nullptr, QStringLiteral("Pick"), filter),
              dir.filePath(QStringLiteral("trip/harbour.png")));
    answerChooser(dir.filePath(QStringLiteral("work")));
    EXPECT_EQ(FileChooser::folder(nullptr, QStringLiteral("Folder"), dir.filePath(QStringLiteral("trip"))),
              dir.filePath(QStringLiteral("work")));
    answerChooser(QStringLiteral("board.png"));
    EXPECT_EQ(FileChooser::openFiles(nullptr, QStringLiteral("Pick"), filter),
              QStringList{dir.filePath(QStringLiteral("work/board.png"))});
}
