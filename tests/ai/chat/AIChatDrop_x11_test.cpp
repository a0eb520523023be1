/*
 * Exercises the chat window on a real X display with real pointer input and pixels read back from
 * the screen. The drop test builds a DropFixture, shows a source widget beside its window and lets
 * dragWithPointer run xdotool from one to the other, then checks what the conversation and
 * composer hold. The picker test opens the history popover from the same fixture and judges its
 * brightness. Both need the window exposed before anything else happens.
 */
#include "DragSourceWidget.h"
#include "FakeSecretStore.h"
#include "X11TestDriver.h"
#include "ai/chat/AIChatAttachmentTrayView.h"
#include "ai/chat/AIChatComposerTextView.h"
#include "ai/chat/AIChatConversation.h"
#include "ai/chat/AIChatWindowController.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>

namespace {
// Presses on the source, moves over the target in steps and releases there, like a hand would.
void dragWithPointer(QWidget* source, QWidget* target) {
    const QPoint from = source->mapToGlobal(source->rect().center());
    const QPoint to = target->mapToGlobal(target->rect().center());
    QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                     QStringLiteral("sleep"),     QStringLiteral("0.2"),     QStringLiteral("mousedown"),
                     QStringLiteral("1")};
    for (int step = 1; step <= 6; ++step) {
        // Multiplying before dividing keeps the steps apart: step / 6 on its own would be 0 until
        // the last one. From x = 100 to x = 700 the pointer stops at 200, 300 and so on, and step
        // 6 lands exactly on the target's centre.
        const QPoint at = from + (to - from) * step / 6;
        args << QStringLiteral("sleep") << QStringLiteral("0.15") << QStringLiteral("mousemove")
             << QString::number(at.x()) << QString::number(at.y());
    }
    args << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    auto* process = new QProcess;
    // Started without blocking, because source and target both live in this process and must
    // handle their events while xdotool moves the pointer. The sleeps add up to about 1.4 s, far
    // below the 30 s limit.
    process->start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(waitUntil([&] { return process->state() == QProcess::NotRunning; }, 30000));
    delete process;
}

// Members are destroyed in reverse order, so the window goes before the secret store and the
// directory it was built after.
struct DropFixture {
    QTemporaryDir dir;
    FakeSecretStore secrets;
    std::unique_ptr<AIChatWindowController> window;
    bool exposed = false;
    DropFixture() {
        AIChatContext context;
        context.actionName = QStringLiteral("New Chat");
        context.providerID = QStringLiteral("openrouter");
        context.model = QStringLiteral("vendor/model");
        window = std::make_unique<AIChatWindowController>(context, std::nullopt);
        window->resize(1040, 720);
        // Leaves the strip to the left free for the source widgets at x = 20; a source under this
        // window could not be pressed.
        window->move(300, 100);
        window->show();
        window->activateWindow();
        // Kept as a flag because a fatal assertion cannot be used in a constructor; each test
        // asserts it first.
        exposed = QTest::qWaitForWindowExposed(window.get());
    }
};
} // namespace

TEST(AIChatDrop, ADroppedPictureAttachesAndATextFileDropsItsURL) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    DropFixture fixture;
    ASSERT_TRUE(fixture.exposed);
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    const QString picture = fixture.dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(image.save(picture, "PNG"));
    const QString notes = fixture.dir.filePath(QStringLiteral("notes.txt"));
    {
        // The block closes the file, so its bytes are on disk before the drag starts.
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes");
    }

    DragSourceWidget pictureSource({QUrl::fromLocalFile(picture)});
    pictureSource.move(20, 100);
    pictureSource.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pictureSource));
    dragWithPointer(&pictureSource, fixture.window->composer());
    ASSERT_TRUE(pictureSource.dragged);
    // The thumbnail is decoded off the UI thread: wait for the one the user sees.
    ASSERT_TRUE(waitUntil([&] { return fixture.window->attachmentTray()->imageCount() == 1; }, 30000));
    EXPECT_EQ(fixture.window->conversation()->pendingAttachments().size(), 1);
    EXPECT_TRUE(fixture.window->composer()->toPlainText().isEmpty());

    DragSourceWidget textSource({QUrl::fromLocalFile(notes)});
    textSource.move(20, 400);
    textSource.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&textSource));
    dragWithPointer(&textSource, fixture.window->composer());
    ASSERT_TRUE(waitUntil([&] { return !fixture.window->composer()->toPlainText().isEmpty(); }));
    EXPECT_TRUE(fixture.window->composer()->toPlainText().contains(QUrl::fromLocalFile(notes).toString()));
    // Still the picture alone: the text file added its URL to the composer and no attachment.
    EXPECT_EQ(fixture.window->conversation()->pendingAttachments().size(), 1);
}

TEST(AIChatPopovers, TheHistoryPickerIsDrawnOnTheScreen) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    DropFixture fixture;
    ASSERT_TRUE(fixture.exposed);
    fixture.window->attachFromHistory();
    QWidget* popover = reinterpret_cast<QWidget*>(fixture.window->historyPickerPopover());
    ASSERT_TRUE(popover);
    ASSERT_TRUE(waitUntil([&] { return popover->isVisible(); }));
    // A popover the compositor never painted reads back black: wait for a drawn one, then judge it.
    const auto darkShare = [&] {
        const QImage shown =
            popover->screen()->grabWindow(0, popover->x(), popover->y(), popover->width(), popover->height()).toImage();
        // Samples every fourth pixel both ways, so a 400 by 300 popover gives 100 * 75 = 7500
        // samples and passes with fewer than 1875 dark ones. An empty grab counts as wholly dark,
        // which avoids dividing by zero and keeps the wait going.
        int dark = 0;
        int samples = 0;
        for (int y = 0; y < shown.height(); y += 4)
            for (int x = 0; x < shown.width(); x += 4, ++samples)
                dark += qGray(shown.pixel(x, y)) < 30;
        return samples == 0 ? 1.0 : double(dark) / samples;
    };
    // The result is dropped on purpose of the next line, which measures again and prints the share
    // if it is too high.
    waitUntil([&] { return darkShare() < 0.25; }, 30000);
    EXPECT_LT(darkShare(), 0.25);
}
