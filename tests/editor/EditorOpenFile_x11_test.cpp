// Home → Open File as a user meets it under X: the button is clicked through the real window, the
// file is read off the UI thread, and the editor opens or a message says why in words.
#include "X11TestDriver.h"

#include "app/HomeView.h"
#include "capture/engine/CaptureEngine.h"
#include "editor/ScreenshotEditorDocument.h"
#include "editor/ScreenshotEditorWindowController.h"
#include "platform/ImageCodec.h"
#include "platform/ImageEncoder.h"
#include "ui/HomeClosureButton.h"
#include "ui/HomeImageDropZone.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// Takes the last entry of the engine's list. Null comes back both for an empty list and for a last
// entry of another type, so callers first wait for the list to grow.
ScreenshotEditorWindowController* newestEditor() {
    const QList<QObject*> editors = CaptureEngine::shared().editorWindows();
    return editors.isEmpty() ? nullptr : qobject_cast<ScreenshotEditorWindowController*>(editors.constLast());
}

QMessageBox* openMessage() {
    // A closed box can stay among the top-level widgets for a while, so being visible is what
    // counts as open. Without that test, the wait for the message to go away could hang on a box
    // that is already closed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Red grows from left to right and green from top to bottom, with blue held at half. At x = 320 of
// 640 red is 0.5, and since x stays below w no channel reaches 1. Colours are set as fractions so
// that a 64-bit format gets more than 8-bit steps.
QImage gradient(int w, int h, QImage::Format format) {
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor::fromRgbF(float(x) / w, float(y) / h, 0.5f));
    return image;
}

// The bitwise form of the checksum PNG puts behind each chunk. It runs over the chunk's type and
// data, not its length, which is why callers pass an array that begins with the type.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        // The cast keeps a byte such as 0x89 from being sign-extended where char is signed, which
        // would flip the upper 24 bits as well.
        crc ^= quint8(c);
        // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial is
        // mixed in just when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header announces a 16-bit RGBA picture of w × h pixels; its (empty) data is never read.
QByteArray sixteenBitPngHeader(quint32 w, quint32 h) {
    QByteArray ihdr("IHDR");
    char be[4];
    qToBigEndian(w, be);
    ihdr.append(be, 4);
    qToBigEndian(h, be);
    ihdr.append(be, 4);
    // Depth 16, colour type 6 (RGBA), then compression, filter and interlace at zero. With the two
    // 4-byte sizes this makes the 13 data bytes announced below.
    ihdr.append(char(16)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    qToBigEndian(quint32(13), be);
    png.append(be, 4).append(ihdr);
    qToBigEndian(crc32(ihdr), be);
    png.append(be, 4);
    const QByteArray idat("IDAT"); // empty: the reader stops at the first data chunk
    qToBigEndian(quint32(0), be);
    png.append(be, 4).append(idat);
    qToBigEndian(crc32(idat), be);
    png.append(be, 4);
    // The explicit length is needed because the text starts with zero bytes: without it the array
    // would end up empty. The 12 bytes are length, type and checksum.
    png.append(QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12));
    return png;
}

// The file is closed when the helper returns, so the bytes are on disk before the caller goes on.
// A failed open ends this helper and marks the test failed, but does not return from the test
// itself.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// One file to open and what must come of it. A default QSize counts as empty, so leaving out the
// size is what sends a case to the message branch.
struct FileCase {
    const char* name;
    QString file;
    QSize opens;          // the editor's picture, or empty when a message is expected
    QString messageWords; // what the message says, beside the file's name
};

} // namespace

TEST(EditorOpenFileX11, HomeOpensWhatCanBeOpenedAndSaysWhyForTheRest) {
    QTemporaryDir dir;
    const QImage picture = gradient(640, 360, QImage::Format_RGB32);

    QList<FileCase> cases;
    // Without an encoder the case is left out and the rest still runs; the skip is reported at the
    // very end for that reason.
    const std::optional<QByteArray> heic = ImageEncoder::encode(picture, {ImageEncoder::Format::heic, 0.9});
    if (heic) {
        write(dir.filePath(QStringLiteral("photo.heic")), *heic);
        cases.append({"HEIC through the program's codec", dir.filePath(QStringLiteral("photo.heic")), {640, 360}, {}});
    }
    const QImage deep = gradient(800, 500, QImage::Format_RGBA64);
    ASSERT_TRUE(deep.save(dir.filePath(QStringLiteral("deep.png"))));
    // Read back to prove that the file kept its depth (4 channels of 16 bits). Had it been saved
    // with 8 bits, the conversion case would pass without converting.
    ASSERT_EQ(QImage(dir.filePath(QStringLiteral("deep.png"))).depth(), 64) << "a real 16-bit PNG";
    cases.append({"16-bit PNG, converted", dir.filePath(QStringLiteral("deep.png")), {800, 500}, {}});

    QFile whole(dir.filePath(QStringLiteral("deep.png")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    write(dir.filePath(QStringLiteral("damaged.png")), whole.readAll().left(600)); // cut off in its data
    cases.append({"damaged PNG", dir.filePath(QStringLiteral("damaged.png")), {}, QStringLiteral("can't be")});
    write(dir.filePath(QStringLiteral("fake.png")), "these are words, not pixels\n");
    cases.append({"fake PNG",
                  dir.filePath(QStringLiteral("fake.png")),
                  {},
                  QStringLiteral("is not an image this computer can read")});
    // At 8 bytes per pixel this picture would need 3.2 billion bytes, while the file itself is 57
    // bytes long. The refusal therefore has to come from the announced size.
    write(dir.filePath(QStringLiteral("huge.png")), sixteenBitPngHeader(20000, 20000));
    cases.append({"16-bit PNG beyond the memory limit",
                  dir.filePath(QStringLiteral("huge.png")),
                  {},
                  QStringLiteral("is too large to open: 20000 × 20000 pixels at 16 bits per channel")});

    // The chooser captures this variable by reference, so setting it before a click decides which
    // file that click opens.
    QString chosen;
    HomeView::setOpenFileChooserForTesting([&chosen] { return chosen; });
    HomeView view;
    view.resize(760, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        chosen = c.file;
        // Counted afresh before the click, because both branches compare against it: one expects
        // growth, the other no change.
        const int editorsBefore = int(CaptureEngine::shared().editorWindows().size());
        auto* zone = view.findChild<HomeImageDropZone*>();
        ASSERT_TRUE(zone);
        view.activateWindow();
        // Nothing of the previous case (an editor closing, a message) covers the button any more.
        ASSERT_TRUE(waitUntil([&] { return view.isActiveWindow(); }));
        // The click goes to a place on the screen, not to a widget, so the window must really be
        // there before the pointer moves.
        ASSERT_TRUE(waitUntilShownOnScreen(&view));
        HomeClosureButton* button = zone->openFileButton();
        const QPoint p = button->mapToGlobal(button->rect().center());
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
        if (!c.opens.isEmpty()) {
            // This has to be an ASSERT: the lines below use the newest editor without a null
            // check.
            ASSERT_TRUE(waitUntil([&] { return CaptureEngine::shared().editorWindows().size() > editorsBefore; }));
            ScreenshotEditorWindowController* editor = newestEditor();
            EXPECT_EQ(editor->document().baseImage().size(), c.opens);
            EXPECT_EQ(editor->document().baseImage().depth(), 32) << "8 bits per channel";
            EXPECT_FALSE(openMessage());
            editor->window()->close();
            // The next case starts by counting editors, so this one has to be gone from the list
            // first.
            EXPECT_TRUE(
                waitUntil([&] { return int(CaptureEngine::shared().editorWindows().size()) == editorsBefore; }));
        } else {
            ASSERT_TRUE(waitUntil([] { return openMessage() != nullptr; }));
            QMessageBox* box = openMessage();
            // The file's name and the reason may stand in either part of the box, so both are
            // searched as one text.
            const QString words = box->text() + QLatin1Char('\n') + box->informativeText();
            EXPECT_TRUE(words.contains(QFileInfo(c.file).fileName())) << words.toStdString();
            EXPECT_TRUE(words.contains(c.messageWords)) << words.toStdString();
            EXPECT_FALSE(words.contains(dir.path())) << "the name, not the whole path";
            EXPECT_EQ(int(CaptureEngine::shared().editorWindows().size()), editorsBefore);
            box->close();
            // A message left open would be taken for the next case's answer.
            ASSERT_TRUE(waitUntil([] { return openMessage() == nullptr; }));
        }
        EXPECT_TRUE(button->isEnabled()) << "the button is back once the file is read";
    }
    // Taken out again before the captured path goes out of scope.
    HomeView::setOpenFileChooserForTesting(nullptr);
    if (!heic)
        GTEST_SKIP() << "no HEIC encoder (libheif) here: the other files were checked, the HEIC one was not";
}
