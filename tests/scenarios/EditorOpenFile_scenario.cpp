#include "DragSourceWidget.h"
#include "ScenarioFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest/QTest>
#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace Scenario;

namespace {

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendChunk(QByteArray& png, const QByteArray& type, const QByteArray& data) {
    char be[4];
    qToBigEndian(quint32(data.size()), be);
    png.append(be, 4).append(type).append(data);
    qToBigEndian(crc32(type + data), be);
    png.append(be, 4);
}

// A PNG whose header announces a 16-bit RGBA picture of side × side pixels (its data chunk is empty):
// what a very large 16-bit export looks like to a reader before it allocates anything.
QByteArray large16BitPng(quint32 side) {
    QByteArray header(13, '\0');
    qToBigEndian(side, header.data());
    qToBigEndian(side, header.data() + 4);
    header[8] = 16; // bits per channel
    header[9] = 6;  // RGBA
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", {});
    appendChunk(png, "IEND", {});
    return png;
}

class ScenarioEditorOpenFile : public ScenarioTestBase {
protected:
    // The message that says why, read from the screen once it names the file; dismissed afterwards.
    QString messageWords(const QString& fileName) {
        const std::optional<Screen::Window> box = Screen::waitForWindow(QStringLiteral("Image Not Opened"), 15000);
        if (!box)
            return {};
        Screen::waitForText(box->frame, fileName, 15000);
        const QString words = Screen::text(box->frame);
        User::keys(QStringLiteral("Return"));
        Screen::waitUntilGone(QStringLiteral("Image Not Opened"), 5000);
        return words;
    }
};

} // namespace

// Home → Open File with a HEIC photo, a damaged PNG and a very large 16-bit PNG: the photo opens in the
// editor; for the other two a message says why, in words, and no editor opens.
TEST_F(ScenarioEditorOpenFile, AHeicOpensTheOthersSayWhy) {
    const QString folder = QDir(program.home()).filePath(QStringLiteral("Pictures"));
    QDir().mkpath(folder);
    const QString heic = QDir(folder).filePath(QStringLiteral("holiday.heic"));
    QImage photo(640, 360, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixelColor(x, y, QColor::fromRgbF(float(x) / 640, float(y) / 360, 0.6f));
    const QString source = QDir(folder).filePath(QStringLiteral("source.png"));
    ASSERT_TRUE(photo.save(source));
    // The photo is made by another program, as a phone or camera would (heif-enc, from libheif's tools).
    if (QStandardPaths::findExecutable(QStringLiteral("heif-enc")).isEmpty())
        GTEST_SKIP() << "no HEIC writer (heif-enc) to make the photo";
    ASSERT_EQ(QProcess::execute(QStringLiteral("heif-enc"),
                                {QStringLiteral("-q"), QStringLiteral("90"), QStringLiteral("-o"), heic, source}),
              0);
    ASSERT_TRUE(QFile::exists(heic));

    const QString damaged = QDir(folder).filePath(QStringLiteral("damaged.png"));
    {
        QFile whole(source);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile cut(damaged);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(whole.readAll().left(700)); // the file ends in the middle of its pixels
    }
    const QString large = QDir(folder).filePath(QStringLiteral("poster.png"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(large16BitPng(20000));
    }

    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();

    ASSERT_NO_FATAL_FAILURE(openFromHome(heic));
    const std::optional<Screen::Window> editor =
        Screen::waitForWindow(QStringLiteral("^Glintframe — 640 × 360$"), 15000);
    EXPECT_TRUE(editor) << "the HEIC photo did not open in the editor\n" << program.output().toStdString();
    if (editor) {
        User::keys(QStringLiteral("ctrl+w"));
        EXPECT_TRUE(Screen::waitUntilGone(QStringLiteral("^Glintframe — "), 5000));
    }

    ASSERT_NO_FATAL_FAILURE(openFromHome(damaged));
    const QString damagedWords = messageWords(QStringLiteral("damaged.png"));
    EXPECT_TRUE(damagedWords.contains(QStringLiteral("damaged.png"))) << damagedWords.toStdString();
    EXPECT_TRUE(damagedWords.contains(QStringLiteral("decoded"))) << damagedWords.toStdString();
    EXPECT_TRUE(Screen::windows(QStringLiteral("^Glintframe — ")).isEmpty()) << "an editor opened";

    ASSERT_NO_FATAL_FAILURE(openFromHome(large));
    const QString largeWords = messageWords(QStringLiteral("poster.png"));
    EXPECT_TRUE(largeWords.contains(QStringLiteral("poster.png"))) << largeWords.toStdString();
    EXPECT_TRUE(largeWords.contains(QStringLiteral("too large"))) << largeWords.toStdString();
    EXPECT_TRUE(largeWords.contains(QStringLiteral("16 bits"))) << largeWords.toStdString();
    EXPECT_TRUE(Screen::windows(QStringLiteral("^Glintframe — ")).isEmpty()) << "an editor opened";
}

namespace {
// Another program writing large files to the same disk, each flushed to it as it is finished (a backup,
// a download, a build): the disk's queue stays long, and anything that waits for the disk waits behind it.
class DiskWriter {
public:
    explicit DiskWriter(const QString& folder)
        : path_(QFile::encodeName(QDir(folder).filePath(QStringLiteral("backup.bin")))) {
        thread_ = std::thread([this] {
            const QByteArray block(4 << 20, 'b');
            while (!stopping_) {
                const int fd = ::open(path_.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0)
                    return;
                for (int i = 0; i < 256 && !stopping_; ++i) // 1 GB a file
                    if (::write(fd, block.constData(), size_t(block.size())) != block.size())
                        break;
                ::fdatasync(fd);
                ::close(fd);
                ++files_;
            }
        });
    }
    ~DiskWriter() {
        stopping_ = true;
        thread_.join();
        ::unlink(path_.constData());
    }
    int files() const { return files_; }

private:
    QByteArray path_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> files_{0};
    std::thread thread_;
};
} // namespace

// A picture chosen in Open File… while another program writes to the disk: the editor opens, and no
// window waits for the disk on the way (the file dialog's own state is written when it is destroyed,
// and that write waits until it is on the disk).
TEST_F(ScenarioEditorOpenFile, APictureChosenWhileTheDiskIsBusyOpensWithoutHoldingTheWindows) {
    const QString folder = QDir(program.home()).filePath(QStringLiteral("Pictures"));
    QDir().mkpath(folder);
    const QString photo = QDir(folder).filePath(QStringLiteral("holiday.png"));
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    ASSERT_TRUE(picture.save(photo));
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();
    DiskWriter writer(program.home());
    ASSERT_TRUE(waitFor([&] { return writer.files() >= 1; }, 60000)) << "the other program wrote nothing";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(openFromHome(photo));
        ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Glintframe — 640 × 360$"), 30000))
            << "the picture did not open in the editor\n"
            << program.output().toStdString();
        User::keys(QStringLiteral("ctrl+w"));
        ASSERT_TRUE(Screen::waitUntilGone(QStringLiteral("^Glintframe — "), 10000));
    }
    program.checkResponsiveness();
}

// A phone's photo (HEIC, 4032 × 3024) dragged from another program's window and dropped on Home: it is
// read as Open File reads it, and opens in the editor without holding the windows.
TEST_F(ScenarioEditorOpenFile, AHeicPhotoDroppedOnHomeOpensInTheEditor) {
    const QString folder = QDir(program.home()).filePath(QStringLiteral("Pictures"));
    QDir().mkpath(folder);
    const QString source = QDir(folder).filePath(QStringLiteral("source.png"));
    QImage photo(4032, 3024, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb(x * 255 / photo.width(), y * 255 / photo.height(), (x ^ y) & 0xff);
    }
    ASSERT_TRUE(photo.save(source));
    if (QStandardPaths::findExecutable(QStringLiteral("heif-enc")).isEmpty())
        GTEST_SKIP() << "no HEIC writer (heif-enc) to make the photo";
    const QString heic = QDir(folder).filePath(QStringLiteral("IMG_0001.heic"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("heif-enc"),
                                {QStringLiteral("-q"), QStringLiteral("80"), QStringLiteral("-o"), heic, source}),
              0);

    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();
    const std::optional<Screen::Window> home = Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000);
    ASSERT_TRUE(home) << "Home is not open";
    const std::optional<QPoint> zone = Screen::waitForTextAt(home->frame, QStringLiteral("Drop an image"), 10000);
    ASSERT_TRUE(zone) << "Home shows no place to drop an image";
    // The other program's window, beside Home; the drag goes from it to the drop zone.
    DragSourceWidget files({QUrl::fromLocalFile(heic)});
    files.move(home->frame.right() + 40, home->frame.top() + 40);
    files.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&files));
    // One xdotool run does the whole gesture at a hand's pace: the drag runs its own event loop in this
    // process from the first move on, so the steps cannot wait for this test's code.
    const QPoint from = files.mapToGlobal(files.rect().center());
    QStringList gesture{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                        QStringLiteral("sleep"),     QStringLiteral("0.2"),     QStringLiteral("mousedown"),
                        QStringLiteral("1")};
    for (int step = 1; step <= 8; ++step) {
        const QPoint at = from + (*zone - from) * step / 8;
        gesture << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mousemove")
                << QString::number(at.x()) << QString::number(at.y());
    }
    gesture << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    QProcess hand;
    hand.start(QStringLiteral("xdotool"), gesture);
    ASSERT_TRUE(waitFor([&] { return hand.state() == QProcess::NotRunning; }, 30000)) << "the gesture never ended";
    ASSERT_TRUE(waitFor([&] { return files.dragged; }, 10000)) << "the drag never started";
    const std::optional<Screen::Window> editor =
        Screen::waitForWindow(QStringLiteral("^Glintframe — 4032 × 3024$"), 60000);
    EXPECT_TRUE(editor) << "the dropped photo did not open in the editor\n" << program.output().toStdString();
    program.checkResponsiveness();
}
