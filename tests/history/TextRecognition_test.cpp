#include "history/HistoryOCRIndexer.h"
#include "history/VisionOCRService.h"
#include "platform/ImageCodec.h"
#include "platform/TextRecognitionWorker.h"
#include "platform/TextRecognizer.h"

#include "HistoryTestSupport.h"

#include "SyntheticScreens.h"
#include "support/Eventually.h"

#include <QFontDatabase>
#include <QPainter>
#include <QProcess>
#include <QtEndian>
#include <QtTest/QTest>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <link.h>
#include <qcorotask.h>
#include <unistd.h>

namespace {
const QStringList kLines = {
    "File   Edit   View   Window   Help",
    "Save changes to the document before closing?",
    "Your invoice number 4821 is due on 12 March 2025.",
    "Downloads: 3 items, 1.2 GB available",
    "Cancel      Don't Save      Save",
};

QFont pinnedFont(int pixelSize) {
    static const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0, "DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// A 1x window-like image: a dark title bar, a light body with text of 12 to 14 px, button row.
QImage renderedScreenshot() {
    QImage image(760, 230, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 246));
    QPainter p(&image);
    p.fillRect(0, 0, 760, 34, QColor(40, 44, 52));
    p.setPen(QColor(235, 235, 235));
    p.setFont(pinnedFont(13));
    p.drawText(QPoint(14, 22), kLines[0]);
    p.setPen(QColor(30, 30, 30));
    p.setFont(pinnedFont(14));
    p.drawText(QPoint(14, 70), kLines[1]);
    p.setFont(pinnedFont(13));
    p.drawText(QPoint(14, 104), kLines[2]);
    p.setPen(QColor(90, 90, 90));
    p.setFont(pinnedFont(12));
    p.drawText(QPoint(14, 136), kLines[3]);
    p.setPen(QColor(30, 30, 30));
    p.setFont(pinnedFont(13));
    p.drawText(QPoint(14, 196), kLines[4]);
    return image;
}

// One line of it, the least a reading needs: where the tests check where and how a reading runs (a
// child process, another thread, a library loaded late), not how well it reads, the recogniser's time
// under the sanitizers on a busy machine stays within the worker's own limit.
QImage invoiceLine() {
    QImage image(520, 36, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 246));
    QPainter p(&image);
    p.setPen(QColor(30, 30, 30));
    p.setFont(pinnedFont(14));
    p.drawText(QPoint(12, 23), kLines[2]);
    return image;
}

int editDistance(const QString& a, const QString& b) {
    QList<int> previous(b.size() + 1), current(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (int j = 1; j <= b.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(previous, current);
    }
    return previous[b.size()];
}

double characterAccuracy(const QString& expected, const QString& actual) {
    const QString e = expected.simplified(), a = actual.simplified();
    return 1.0 - double(editDistance(e, a)) / e.size();
}
} // namespace

TEST(TextRecognition, ReadsSmallUiTextAccurately) {
    const QImage image = renderedScreenshot();
    const QString expected = kLines.join('\n');
    const QString accurate = VisionOCRService::recognizeTextAccurately(image);
    EXPECT_GE(characterAccuracy(expected, accurate), 0.95) << accurate.toStdString();
    EXPECT_EQ(accurate.count('\n'), kLines.size() - 1) << "one recognised line per line, no trailing line feed";
    const QString fast = TextRecognizer::recognize(image, TextRecognizer::Mode::fast);
    EXPECT_GE(characterAccuracy(expected, fast), 0.95) << fast.toStdString();
}

// Full screens of interface text: a dark code editor, a web page, a dialog over a document.
TEST(TextRecognition, ReadsWholeScreensInBothModes) {
    for (const SyntheticScreens::Screen& screen : SyntheticScreens::all()) {
        SCOPED_TRACE(screen.name.toStdString());
        for (const auto mode : {TextRecognizer::Mode::fast, TextRecognizer::Mode::accurate}) {
            const QString text = TextRecognizer::recognize(screen.image, mode);
            EXPECT_GE(SyntheticScreens::characterScore(screen.lines, text), 0.95) << text.toStdString();
        }
    }
}

// Lines are found once per image and come back block by block: the dialog's own lines stay together,
// in order, after the document lines above it.
TEST(TextRecognition, FindsLinesInReadingOrder) {
    const SyntheticScreens::Screen dialog = SyntheticScreens::dialog();
    const QList<QRect> lines = TextRecognizer::findTextLines(dialog.image);
    EXPECT_GE(lines.size(), 15);
    const QString text = TextRecognizer::recognize(dialog.image, TextRecognizer::Mode::fast);
    const qsizetype question = text.indexOf("Do you want to save");
    const qsizetype lost = text.indexOf("will be lost");
    const qsizetype checkbox = text.indexOf("Always save");
    EXPECT_TRUE(question >= 0 && question < lost && lost < checkbox) << text.toStdString();
    // Nothing is read where nothing is painted.
    QImage blank(1920, 1080, QImage::Format_RGB32);
    blank.fill(QColor(40, 44, 52));
    EXPECT_TRUE(TextRecognizer::findTextLines(blank).isEmpty());
}

// Engines are kept between calls (no model load per capture) and freed once idle.
TEST(TextRecognition, EnginesAreReusedAndReleasedWhenIdle) {
    const QImage image = renderedScreenshot();
    TextRecognizer::recognize(image, TextRecognizer::Mode::accurate);
    const int loaded = TextRecognizer::loadedEngineCount();
    EXPECT_GE(loaded, 1);
    TextRecognizer::recognize(image, TextRecognizer::Mode::accurate);
    EXPECT_EQ(TextRecognizer::loadedEngineCount(), loaded);
    TextRecognizer::releaseIdleEngines(TextRecognizer::kIdleReleaseMs);
    EXPECT_EQ(TextRecognizer::loadedEngineCount(), loaded) << "engines used a moment ago stay";
    TextRecognizer::releaseIdleEngines(0);
    EXPECT_EQ(TextRecognizer::loadedEngineCount(), 0);
    EXPECT_TRUE(TextRecognizer::recognize(image, TextRecognizer::Mode::accurate).contains("invoice"));
}

// The history reads captures in bursts: its accurate engines go a few seconds after a burst, while the
// fast ones the user waits on stay for the next capture.
TEST(TextRecognition, AccurateEnginesGoSoonAfterUseFastOnesStay) {
    const QImage image = renderedScreenshot();
    TextRecognizer::recognize(image, TextRecognizer::Mode::fast);
    TextRecognizer::recognize(image, TextRecognizer::Mode::accurate);
    const int fast = TextRecognizer::loadedEngineCount(TextRecognizer::Mode::fast);
    ASSERT_GE(fast, 1);
    ASSERT_GE(TextRecognizer::loadedEngineCount(TextRecognizer::Mode::accurate), 1);
    GF_TRY_COMPARE_WITH_TIMEOUT(TextRecognizer::loadedEngineCount(TextRecognizer::Mode::accurate), 0,
                                int(TextRecognizer::kAccurateIdleReleaseMs) + 5000);
    EXPECT_EQ(TextRecognizer::loadedEngineCount(TextRecognizer::Mode::fast), fast);
}

static bool tesseractIsLoaded() {
    bool loaded = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/libtesseract.so")) {
                *static_cast<bool*>(found) = true;
                return 1;
            }
            return 0;
        },
        &loaded);
    return loaded;
}

// Tesseract and the many libraries it brings are mapped only once text is read: a running program
// that never reads text does not pay for them. Looked at in a fresh process of this executable, since
// the other tests here load it.
TEST(TextRecognitionDeathTest, TesseractIsLoadedWhenTextIsFirstRead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (tesseractIsLoaded())
                ::_exit(1);
            QImage blank(640, 360, QImage::Format_RGB32);
            blank.fill(Qt::white);
            if (!TextRecognizer::recognize(blank, TextRecognizer::Mode::fast).isEmpty() || tesseractIsLoaded())
                ::_exit(2); // nothing to read: still not needed
            if (!TextRecognizer::recognize(invoiceLine(), TextRecognizer::Mode::fast).contains("invoice"))
                ::_exit(3);
            ::_exit(tesseractIsLoaded() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TextRecognition, EmptyImageGivesEmptyText) {
    QImage blank(640, 360, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(VisionOCRService::recognizeTextAccurately(blank), QString());
    EXPECT_EQ(TextRecognizer::recognize(QImage(), TextRecognizer::Mode::fast), QString());
}

TEST(TextRecognition, FastVariantRunsOffTheCallingThread) {
    std::optional<QString> result;
    auto task = [&]() -> QCoro::Task<> { result = co_await VisionOCRService::recognizeText(invoiceLine()); };
    task();
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->contains("invoice")) << result->toStdString();
}

namespace {
// The worker's child: the tests' stand-in for the program, or it dying at the first request.
struct WorkerProgram {
    explicit WorkerProgram(const QStringList& arguments = {}, const QString& program = GF_TEXT_RECOGNITION_WORKER) {
        TextRecognitionWorker::setProgram(program, arguments);
    }
    ~WorkerProgram() { TextRecognitionWorker::setProgram({}, {}); }
};

QByteArray frame(const QByteArray& payload) {
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), out.data());
    return out + payload;
}

// The next answer of a child started by hand: status byte and text; nothing when it ended instead.
std::optional<std::pair<int, QString>> readAnswer(QProcess& child) {
    const auto waitFor = [&](qint64 bytes) {
        while (child.bytesAvailable() < bytes)
            if (!child.waitForReadyRead(60000))
                return false;
        return true;
    };
    if (!waitFor(4))
        return std::nullopt;
    const quint32 size = qFromBigEndian<quint32>(child.read(4).constData());
    if (size < 1 || !waitFor(size))
        return std::nullopt;
    const QByteArray payload = child.read(size);
    return std::make_pair(int(payload.at(0)), QString::fromUtf8(payload.mid(1)));
}
} // namespace

// The history's accurate reading happens in a child: the same text as read here, and no engine of
// this process loaded for it.
TEST(TextRecognitionWorker, ReadsInAChildProcessWhatThisProcessWouldRead) {
    const QImage image = invoiceLine();
    const QString here = TextRecognizer::recognize(image, TextRecognizer::Mode::accurate);
    TextRecognizer::releaseIdleEngines(0);
    WorkerProgram program;
    qint64 pid = 0;
    {
        // The worker's limit is not what this test checks: a sanitized run on a busy machine keeps this one.
        TextRecognitionWorker worker(10 * 60 * 1000);
        EXPECT_EQ(worker.recognize(image), here);
        pid = worker.childProcessId();
        EXPECT_NE(pid, 0);
        EXPECT_EQ(worker.recognize(image.convertToFormat(QImage::Format_ARGB32)), here);
        EXPECT_EQ(worker.childProcessId(), pid) << "one child for the whole batch";
        QImage blank(640, 360, QImage::Format_RGB32);
        blank.fill(Qt::white);
        EXPECT_EQ(worker.recognize(blank), QString());
        EXPECT_EQ(worker.fallbackCount(), 0);
        EXPECT_EQ(TextRecognizer::loadedEngineCount(TextRecognizer::Mode::accurate), 0);
    }
    EXPECT_NE(::kill(pid_t(pid), 0), 0) << "the child ends with the batch";
}

// The child checks every frame: a request that holds no image is refused and the child goes on; a
// frame past the size limit ends it.
TEST(TextRecognitionWorker, ChildRefusesMalformedRequests) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(GF_TEXT_RECOGNITION_WORKER, {});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray lying(12, '\0'); // 100 x 100 pixels announced, none sent
    qToBigEndian(quint32(100), lying.data());
    qToBigEndian(quint32(100), lying.data() + 4);
    qToBigEndian(quint32(100), lying.data() + 8);
    for (const QByteArray& garbage : {QByteArray("hello"), lying, QByteArray()}) {
        child.write(frame(garbage));
        const auto answer = readAnswer(child);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->first, 2) << answer->second.toStdString();
    }
    const QImage gray = invoiceLine().convertToFormat(QImage::Format_Grayscale8);
    QByteArray request(12, Qt::Uninitialized);
    qToBigEndian(quint32(gray.width()), request.data());
    qToBigEndian(quint32(gray.height()), request.data() + 4);
    qToBigEndian(quint32(gray.bytesPerLine()), request.data() + 8);
    request.append(reinterpret_cast<const char*>(gray.constBits()), gray.sizeInBytes());
    child.write(frame(request));
    const auto answer = readAnswer(child);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, 0);
    EXPECT_TRUE(answer->second.contains("invoice")) << answer->second.toStdString();

    QByteArray huge(4, Qt::Uninitialized);
    qToBigEndian(TextRecognitionWorker::kMaxFrameBytes + 1, huge.data());
    child.write(huge);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitCode(), 2);
}

// A child that cannot start, dies reading or is killed between images costs no text: the image is
// read in this process.
TEST(TextRecognitionWorker, FailingChildFallsBackToThisProcess) {
    const QImage image = invoiceLine();
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        bool killBetweenImages;
    };
    const Case cases[] = {
        {"missing program", "/nonexistent/glintframe", {}, false},
        {"dies on request", GF_TEXT_RECOGNITION_WORKER, {"--exit-on-request"}, false},
        {"killed between images", GF_TEXT_RECOGNITION_WORKER, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerProgram program(c.arguments, c.program);
        TextRecognitionWorker worker;
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(worker.recognize(image).contains("invoice"));
            if (c.killBetweenImages && worker.childProcessId() != 0)
                ::kill(pid_t(worker.childProcessId()), SIGKILL);
        }
        EXPECT_GE(worker.fallbackCount(), c.killBetweenImages ? 1 : 3);
    }
}

// The indexer's own reader: each pass reads in a child, and a child that dies mid-pass loses no text.
TEST(TextRecognitionWorker, IndexerReadsCapturesInAChildEvenWhenItDies) {
    for (const QStringList& arguments : {QStringList(), QStringList{"--exit-on-request"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        WorkerProgram program(arguments);
        HistoryFixture f;
        const QDateTime t = QDateTime::currentDateTimeUtc();
        QList<CaptureSession> sessions;
        for (int i = 0; i < 2; ++i) {
            sessions << f.session(t.addSecs(i), "s", false);
            ASSERT_TRUE(invoiceLine().save(sessions.last().imagePath, "PNG"));
            f.store->insertSession(sessions.last());
        }
        TextRecognizer::releaseIdleEngines(0);
        HistoryOCRIndexer indexer{HistoryStore(f.dbPath)};
        indexer.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !indexer.isPassRunning(); }, 120000));
        for (const CaptureSession& s : sessions)
            EXPECT_TRUE(f.store->fetchSession(s.id)->ocrText.value_or("").contains("invoice"));
        if (arguments.isEmpty()) {
            EXPECT_EQ(TextRecognizer::loadedEngineCount(TextRecognizer::Mode::accurate), 0) << "read in the child";
        }
    }
}

TEST(ImageDecoding, SniffsContentAndRefusesWhatIsNotAnImage) {
    QTemporaryDir dir;
    const QString png = dir.filePath("shot.jpg"); // the name lies; the bytes decide
    renderedScreenshot().save(png, "PNG");
    EXPECT_EQ(ImageCodec::sniffFile(png), ImageCodec::Format::png);
    EXPECT_EQ(ImageCodec::decodeFile(png).size(), QSize(760, 230));
    const QString text = dir.filePath("notes.png");
    QFile f(text);
    f.open(QIODevice::WriteOnly);
    f.write("just some notes");
    f.close();
    QString error;
    EXPECT_TRUE(ImageCodec::decodeFile(text, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(ImageCodec::decodeFile(dir.filePath("missing.png")).isNull());
}

TEST(ImageDecoding, TallScrollingCaptureDecodesPastQtsDefaultLimit) {
    QTemporaryDir dir;
    // 1600 × 24000 ARGB is about 146 MB decoded: more than Qt's default 128 MB allocation limit.
    QImage tall(1600, 24000, QImage::Format_RGB32);
    tall.fill(Qt::white);
    const QString path = dir.filePath("tall.png");
    ASSERT_TRUE(tall.save(path, "PNG", 100));
    tall = QImage();
    EXPECT_EQ(ImageCodec::decodeFile(path).size(), QSize(1600, 24000));
    const QImage thumb = ImageCodec::thumbnail(path, 200);
    EXPECT_EQ(thumb.height(), 200);
    EXPECT_LE(thumb.width(), 14);
}
