#include "FakeClock.h"
#include "ScrollingFrames.h"
#include "X11TestDriver.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "platform/BackgroundThread.h"
#include "platform/UserFacingError.h"
#include "scrolling/ScrollingCaptureSessionController.h"
#include "scrolling/ScrollingCaptureSource.h"
#include "support/Eventually.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScreen>
#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>

// The session with a scripted frame stream and a clock the test moves: what is committed and when,
// how a finish ends, what an error keeps, and how automatic mode steps, waits and stops.

namespace {
using State = ScrollingCaptureSessionController::State;

class FakeFrameSource final : public ScrollingCaptureSource {
public:
    explicit FakeFrameSource(std::shared_ptr<ScrollingCaptureFrameBuffer> frames) : frames_(std::move(frames)) {}
    void start() override {}
    void stop() override { frames_->finish(); }
    double scale() const override { return 2.0; }
    std::shared_ptr<ScrollingCaptureFrameBuffer> frames() const override { return frames_; }

private:
    std::shared_ptr<ScrollingCaptureFrameBuffer> frames_;
};

class ScrollingCaptureSessionTest : public ::testing::Test {
public:
    void SetUp() override {
        ScrollingCaptureSource::setFactoryForTesting([this](QScreen*, const QRectF&) {
            buffer = std::make_shared<ScrollingCaptureFrameBuffer>();
            return std::make_unique<FakeFrameSource>(buffer);
        });
        ScrollingCaptureSessionController::AutoScrollInput input;
        input.isAvailable = [] { return true; };
        input.pointer = [this] { return std::optional<QPoint>(pointer); };
        input.warp = [this](const QPoint& p) {
            warps.append(p);
            pointer = p;
            return true;
        };
        input.wheel = [this](int clicks) {
            wheelClicks.append(clicks);
            if (onWheel)
                onWheel();
            return true;
        };
        ScrollingCaptureSessionController::setAutoScrollInputForTesting(input);
    }
    void TearDown() override {
        session.reset();
        ScrollingCaptureSource::setFactoryForTesting(nullptr);
        ScrollingCaptureSessionController::setAutoScrollInputForTesting(std::nullopt);
    }

    void start(ScrollingCaptureStartMode mode, int frameHeight, int frameWidth = 200,
               QRectF selection = QRectF(40, 40, 300, 300)) {
        height = frameHeight;
        width = frameWidth;
        session = std::make_unique<ScrollingCaptureSessionController>(
            QGuiApplication::primaryScreen(), selection, mode, [this] { ++closes; },
            [this](const QImage& image, double scale) {
                result = image;
                resultScale = scale;
            });
        session->start();
        ASSERT_TRUE(waitUntil([&] { return buffer != nullptr; }));
    }

    // Pushes the page window at `offset` and waits until the session has dealt with it.
    void push(int offset) {
        buffer->push(textFrame(offset, height, width, clock.monotonicMs()));
        ++pushed;
        ASSERT_TRUE(waitUntil([&] { return session->handledFrameCount() >= pushed; }));
    }
    // A window that has finished painting shows the same picture in the next grab too.
    void pushSettled(int offset) {
        push(offset);
        push(offset);
    }
    void pushImage(const QImage& image) {
        buffer->push(ScrollingCaptureFrame::fromImage(image, clock.monotonicMs()));
        ++pushed;
        ASSERT_TRUE(waitUntil([&] { return session->handledFrameCount() >= pushed; }));
    }
    // The first frame is taken once two grabs agree.
    void pushFirst(int offset) {
        push(offset);
        push(offset);
        ASSERT_EQ(session->state(), State::capturing);
    }
    QImage page(int rows) const { return pageWindow(SyntheticScrollingPage::documentPixel, 0, rows, width); }

    // Moves the fake clock in small steps, letting every frame pushed meanwhile be dealt with. With a
    // `screen`, the stream grabs it every 30 ms as the real one does, and each grab reaches the session
    // `deliveryDelayMs` after it was taken.
    void run(qint64 ms) {
        for (qint64 t = 0; t < ms && session && !session->isClosed(); t += 10) {
            // A stream that has ended takes no more frames.
            ASSERT_TRUE(waitUntil([&] { return session->handledFrameCount() >= pushed || buffer->isFinished(); }));
            clock.advance(10);
            if (screen && clock.monotonicMs() >= nextGrabMs) {
                inFlight.push_back(ScrollingCaptureFrame::fromImage(screen(), clock.monotonicMs()));
                nextGrabMs = clock.monotonicMs() + 30;
            }
            while (!inFlight.isEmpty() &&
                   inFlight.first().presentationTimeMs + deliveryDelayMs <= clock.monotonicMs()) {
                buffer->push(inFlight.takeFirst());
                ++pushed;
            }
            QCoreApplication::processEvents();
        }
    }
    // Every wheel step brings a grab of the page `rows` further down, stamped just after the step.
    void eachStepMovesThePage(int rows) {
        onWheel = [this, rows, offset = 0]() mutable {
            offset += rows;
            buffer->push(textFrame(offset, height, width, clock.monotonicMs() + 1));
            ++pushed;
        };
    }
    void startAutomatic(QPoint pointerAt) {
        pointer = pointerAt;
        start(ScrollingCaptureStartMode::automatic, 600);
        pushFirst(0);
    }

    FakeClock clock;
    std::shared_ptr<ScrollingCaptureFrameBuffer> buffer;
    std::unique_ptr<ScrollingCaptureSessionController> session;
    int height = 600;
    int width = 200;
    int pushed = 0;
    int closes = 0;
    QImage result;
    double resultScale = 0;
    QPoint pointer;
    QList<QPoint> warps;
    QList<int> wheelClicks;
    // What a wheel step brings: tests push the next frame, stamped a millisecond after the step as a
    // grab that began after it would be.
    std::function<void()> onWheel;
    std::function<QImage()> screen;
    qint64 deliveryDelayMs = 0;
    qint64 nextGrabMs = 0;
    QList<ScrollingCaptureFrame> inFlight;
};
} // namespace

TEST_F(ScrollingCaptureSessionTest, SmallMovesWaitAndMovesOfATwelfthOfTheFrameAreCommitted) {
    struct Case {
        int frameHeight;
        int offset;
        std::optional<int> pending;
        int captured;
    };
    for (const Case& c : {Case{150, 15, 15, 150}, Case{150, 16, std::nullopt, 166}, Case{600, 49, 49, 600},
                          Case{600, 50, std::nullopt, 650}}) {
        pushed = 0;
        start(ScrollingCaptureStartMode::manual, c.frameHeight);
        pushFirst(0);
        pushSettled(c.offset);
        EXPECT_EQ(session->pendingOffset(), c.pending) << c.frameHeight << "/" << c.offset;
        EXPECT_EQ(session->capturedHeight(), c.captured) << c.frameHeight << "/" << c.offset;
        session->close();
        buffer.reset();
    }
}

TEST_F(ScrollingCaptureSessionTest, FinishAfterASlowScrollKeepsTheRowsStillHeldBack) {
    start(ScrollingCaptureStartMode::manual, 600);
    pushFirst(0);
    push(20);
    ASSERT_EQ(session->pendingOffset(), 20);
    session->done();
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); })) << session->message().toStdString();
    EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32), page(620));
    EXPECT_EQ(resultScale, 2.0);
    EXPECT_EQ(closes, 1);
}

TEST_F(ScrollingCaptureSessionTest, AJumpThatCannotBePlacedCommitsTheHeldRowsAndIsMatchedAgainstThem) {
    start(ScrollingCaptureStartMode::manual, 600);
    pushFirst(0);
    push(30);
    pushSettled(570); // 570 rows from the first frame is beyond reach, 540 from the held one is not
    EXPECT_EQ(session->capturedHeight(), 1170);
    EXPECT_EQ(session->unmatchedFrameCount(), 0);
    session->done();
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); }));
    EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32), page(1170));
}

TEST_F(ScrollingCaptureSessionTest, EveryFrameGrabbedBeforeTheFinishIsInThePicture) {
    start(ScrollingCaptureStartMode::manual, 600);
    pushFirst(0);
    // The loop lags behind the screen: these grabs still wait in the buffer when Finish is pressed.
    for (int offset : {100, 100, 200, 200, 300, 300})
        buffer->push(textFrame(offset, 600, width, clock.monotonicMs()));
    session->done();
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); })) << session->message().toStdString();
    EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32), page(900));
}

// The program's pool may be full of other work (a save being encoded, a history being indexed):
// the frames are matched and stitched all the same, as they are grabbed.
TEST_F(ScrollingCaptureSessionTest, FramesAreMatchedWhileTheSharedPoolIsFullOfOtherWork) {
    start(ScrollingCaptureStartMode::manual, 600);
    pushFirst(0);
    // The panels are put away: what is judged is the matching (the capture goes on without them).
    session->previewView()->hide();
    session->railView()->hide();
    session->borderView()->hide();
    QThreadPool& shared = BackgroundThread::pool();
    QSemaphore release;
    std::atomic<int> busy{0};
    const int threads = shared.maxThreadCount();
    for (int i = 0; i < threads; ++i)
        shared.start([&] {
            ++busy;
            release.acquire();
        });
    // The other work ends with the test, whatever it finds.
    const auto freePool = qScopeGuard([&] {
        release.release(threads);
        shared.waitForDone();
    });
    ASSERT_TRUE(waitUntil([&] { return busy.load() == threads; }));
    pushSettled(100);
    pushSettled(200);
    EXPECT_EQ(session->capturedHeight(), 800);
    EXPECT_EQ(session->unmatchedFrameCount(), 0);
}

TEST_F(ScrollingCaptureSessionTest, AFinishAfterAJumpOutOfReachSaysSoAndOffersWhatWasCaptured) {
    // A terminal listing numbers in a narrow column, two pages on at one go.
    start(ScrollingCaptureStartMode::manual, 600, 800);
    const auto column = [](int offset) { return pageWindow(textColumnPixel, offset, 600, 800); };
    pushImage(column(0));
    pushImage(column(0));
    pushImage(column(70 * 19));
    pushImage(column(70 * 19));
    session->done();
    ASSERT_TRUE(waitUntil([&] { return session->state() == State::error; })) << session->message().toStdString();
    EXPECT_EQ(session->message(), QStringLiteral("Glintframe could not align the final scrolling content."));
    EXPECT_TRUE(result.isNull()) << "nothing short is handed on as the page";
    CaptureToolbarButton* open = session->railView()->button(QStringLiteral("Open What Was Captured"));
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); }));
    EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32), column(0));
}

TEST_F(ScrollingCaptureSessionTest, AWideCaptureFinishesByItselfWhenTheImageReaches64MillionPixels) {
    start(ScrollingCaptureStartMode::manual, 600, 2000);
    pushFirst(0);
    int offset = 0;
    while (session->state() == State::capturing && offset < 40000) {
        offset += 540;
        pushSettled(offset);
    }
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); }));
    EXPECT_EQ(offset, 59 * 540) << "the commit that reached 32,000 rows was the last";
    EXPECT_EQ(result.height(), 600 + 59 * 540);
    const QImage bottom = result.copy(0, result.height() - 600, 2000, 600).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(bottom, pageWindow(SyntheticScrollingPage::documentPixel, offset, 600, 2000));
    EXPECT_EQ(closes, 1);
}

TEST_F(ScrollingCaptureSessionTest, OnlyFramesTheWindowHasFinishedPaintingAreStitchedIn) {
    const PagePixel pixel = SyntheticScrollingPage::documentPixel;
    start(ScrollingCaptureStartMode::manual, 600);
    pushFirst(0);
    // After each scroll the window repaints top to bottom; grabs catch it at several stages.
    for (int offset : {90, 180, 270}) {
        for (int painted : {120, 330, 540}) {
            pushImage(tornWindow(pixel, offset - 90, offset, painted, height, width));
            EXPECT_EQ(session->capturedHeight(), 600 + offset - 90) << offset << " " << painted;
        }
        pushSettled(offset);
        EXPECT_EQ(session->capturedHeight(), 600 + offset) << offset;
    }
    session->done();
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); })) << session->message().toStdString();
    EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32), page(870));
}

// On a busy machine a window may be grabbed twice alike while its lowest lines still show an earlier
// scroll position, one the capture never saw. What was stitched from such grabs is taken back once a
// later grab shows other rows there, and the page comes out whole, no row twice.
TEST_F(ScrollingCaptureSessionTest, RowsStitchedFromAGrabCaughtMidRepaintAreTakenBackOnceALaterGrabShowsOthers) {
    struct Case {
        const char* name;
        PagePixel pixel;
        int earlier; // where the lowest rows of the grab are from
        int offset;
        int painted;
        QList<int> then; // the painted picture at these places, each grabbed twice
    };
    const PagePixel text = SyntheticScrollingPage::documentPixel;
    const Case cases[] = {
        {"a click's repaint unfinished, then the window at rest", text, 120, 240, 500, {240}},
        {"two bands unfinished, then scrolled on", text, 120, 240, 400, {360}},
        {"numbered lines a click short, then at rest", numberedLinePixel, 49, 56, 560, {56}},
        {"numbered lines a click short, then scrolled on", numberedLinePixel, 49, 56, 560, {63, 112}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pushed = 0;
        result = QImage();
        start(ScrollingCaptureStartMode::manual, 600);
        pushImage(pageWindow(c.pixel, 0, height, width));
        pushImage(pageWindow(c.pixel, 0, height, width));
        pushImage(tornWindow(c.pixel, c.earlier, c.offset, c.painted, height, width));
        pushImage(tornWindow(c.pixel, c.earlier, c.offset, c.painted, height, width));
        for (int offset : c.then) {
            pushImage(pageWindow(c.pixel, offset, height, width));
            pushImage(pageWindow(c.pixel, offset, height, width));
        }
        session->done();
        ASSERT_TRUE(waitUntil([&] { return !result.isNull(); })) << session->message().toStdString();
        EXPECT_EQ(firstDifferentRow(result.convertToFormat(QImage::Format_RGB32),
                                    pageWindow(c.pixel, 0, height + c.then.last(), width)),
                  -1);
        buffer.reset();
    }
}

// Scrolled on faster than it repaints (a busy machine bunches the wheel clicks), a window that paints top
// to bottom is grabbed again and again with its lower part a click behind its upper part, each grab as
// far behind as the last. Such a grab matches the last accepted picture on its top rows alone, and the
// next grab agrees with it; stitched in, its lower part would add rows the page already has. It is
// never stitched in, and the page comes out whole, no row twice.
TEST_F(ScrollingCaptureSessionTest, GrabsWhoseLowerPartLagsAClickBehindAreNeverStitchedIn) {
    const PagePixel pixel = numberedLinePixel;
    start(ScrollingCaptureStartMode::manual, 600);
    pushImage(pageWindow(pixel, 0, height, width));
    pushImage(pageWindow(pixel, 0, height, width));
    for (int offset : {120, 240, 360})
        pushImage(pageWindow(pixel, offset, height, width));
    // The top 400 rows at 480, the rest still at 360; then the top 300 at 600, the rest at 480.
    pushImage(tornWindow(pixel, 360, 480, 400, height, width));
    pushImage(tornWindow(pixel, 480, 600, 300, height, width));
    pushImage(pageWindow(pixel, 720, height, width));
    pushImage(pageWindow(pixel, 720, height, width));
    session->done();
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); })) << session->message().toStdString();
    const QImage got = result.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(got.height(), 1320);
    EXPECT_EQ(firstDifferentRow(got, pageWindow(pixel, 0, 1320, width)), -1);
}

TEST_F(ScrollingCaptureSessionTest, NewRowsTheWindowNeverRepaintedAreNeverStitchedAndTheCaptureSaysSo) {
    const PagePixel pixel = SyntheticScrollingPage::documentPixel;
    start(ScrollingCaptureStartMode::manual, 600);
    pushFirst(0);
    pushSettled(200);
    // The content moved another 90 rows but the bottom 90 rows keep the old picture, grab after grab.
    for (int i = 0; i < 8 && session->state() == State::capturing; ++i)
        pushImage(tornWindow(pixel, 200, 290, 510, height, width));
    EXPECT_EQ(session->state(), State::failed);
    EXPECT_EQ(session->message(), QStringLiteral("Glintframe could not align this frame."));
    EXPECT_EQ(session->capturedHeight(), 800) << "nothing of the wrong seam was appended";
    CaptureToolbarButton* open = session->railView()->button(QStringLiteral("Open What Was Captured"));
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); }));
    EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32), page(800));
}

// A busy machine: the grab the capture was about to stitch in turns out unpainted at the bottom, and
// the page has meanwhile moved on further than a frame's height from the last accepted picture. The
// shorter move held before it goes in instead, and the capture catches up with the page from there.
TEST_F(ScrollingCaptureSessionTest, AfterASeamThatDidNotHoldAShorterMoveHeldBeforeGoesInAndThePageIsCaughtUp) {
    const PagePixel pixel = SyntheticScrollingPage::documentPixel;
    struct Case {
        const char* name;
        int unpaintedGrabs; // grabs of the window 90 rows on whose lowest 90 rows still show the first picture
    };
    for (const Case& c : {Case{"the unpainted grab settled and was committed", 2},
                          Case{"the unpainted grab committed as the page jumped on", 1}}) {
        SCOPED_TRACE(c.name);
        pushed = 0;
        result = QImage();
        start(ScrollingCaptureStartMode::manual, 600);
        pushFirst(0);
        push(60); // a short move, held back
        for (int i = 0; i < c.unpaintedGrabs; ++i)
            pushImage(tornWindow(pixel, 0, 90, 510, height, width));
        // 590 rows on: out of reach of the first picture (at most 540), within reach of the held move.
        pushSettled(590);
        EXPECT_EQ(session->capturedHeight(), 1190);
        EXPECT_EQ(session->state(), State::capturing) << session->message().toStdString();
        session->done();
        ASSERT_TRUE(waitUntil([&] { return !result.isNull(); })) << session->message().toStdString();
        EXPECT_EQ(firstDifferentRow(result.convertToFormat(QImage::Format_RGB32), page(1190)), -1);
        buffer.reset();
    }
}

TEST_F(ScrollingCaptureSessionTest, AFinishWithAWrongLastSeamEndsWithAnErrorNotAWrongPicture) {
    const PagePixel pixel = SyntheticScrollingPage::documentPixel;
    start(ScrollingCaptureStartMode::manual, 600);
    pushFirst(0);
    pushImage(tornWindow(pixel, 0, 90, 510, height, width));
    session->done();
    ASSERT_TRUE(waitUntil([&] { return session->state() == State::error; })) << session->message().toStdString();
    EXPECT_EQ(session->message(), QStringLiteral("Glintframe could not align the final scrolling content."));
    EXPECT_TRUE(result.isNull());
}

TEST_F(ScrollingCaptureSessionTest, AnAreaThatKeepsChangingWithoutMovingEndsWithAClearMessage) {
    start(ScrollingCaptureStartMode::manual, 600);
    pushFirst(0);
    // Scrolled by 90, but a spinner in the newly shown rows turns with every grab.
    for (int i = 0; i < 40 && session->state() == State::capturing; ++i) {
        QImage image = pageWindow(SyntheticScrollingPage::documentPixel, 90, height, width);
        QPainter(&image).fillRect(QRect(20 + (i % 8) * 10, 560, 10, 10), Qt::red);
        pushImage(image);
        clock.advance(100);
    }
    EXPECT_EQ(session->state(), State::failed);
    EXPECT_EQ(session->message(),
              QStringLiteral("The selected area keeps changing, so Glintframe could not capture it steadily."));
    EXPECT_EQ(session->capturedHeight(), 600);
}

TEST_F(ScrollingCaptureSessionTest, AFailureMessageOnTheRailIsShownWholeAboveItsBottomEdge) {
    start(ScrollingCaptureStartMode::manual, 600);
    ScrollingCaptureRailView* rail = session->railView();
    const QList<ScrollingCaptureRailView::Action> actions{
        {QStringLiteral("xmark"), QStringLiteral("Cancel"), ScrollingCaptureRailView::ButtonTone::danger, {}},
        {QStringLiteral("arrow.clockwise"),
         QStringLiteral("Retry"),
         ScrollingCaptureRailView::ButtonTone::primary,
         {}}};
    const QStringList messages{QStringLiteral("Glintframe could not align this frame."),
                               QStringLiteral("The selected area keeps changing, so Glintframe could not capture it "
                                              "steadily. Scroll more slowly or pick an area without moving pictures, "
                                              "then try again.")};
    for (const QString& message : messages) {
        rail->configure(QStringLiteral("Capture paused"), Qt::darkYellow, message, actions, true, 600);
        const QImage shot = rail->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const QByteArray dir = qgetenv("GF_SCROLLING_SHOTS"); !dir.isEmpty())
            shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/rail-%1.png").arg(message.size()));
        const int textRight = int((rail->width() - 8 - 63) * shot.devicePixelRatio());
        // Lines of text are bands of rows with ink, between rows of plain rail.
        int lowestInk = -1;
        int bands = 0;
        bool inBand = false;
        for (int y = 0; y < shot.height(); ++y) {
            bool ink = false;
            for (int x = int(30 * shot.devicePixelRatio()); x < textRight && !ink; ++x)
                ink = qGray(shot.pixel(x, y)) < 215;
            if (ink)
                lowestInk = y;
            bands += ink && !inBand;
            inBand = ink;
        }
        const int expectedLines = message.size() < 60 ? 2 : 3; // the title, then the message wrapped
        EXPECT_GE(bands, expectedLines) << "every line of the message shows: " << message.toStdString();
        EXPECT_LE(lowestInk, shot.height() - 1 - 6 * shot.devicePixelRatio())
            << "the last line is drawn inside the rail's padding: " << message.toStdString();
    }
}

// The rail is configured again with every refresh of the preview, several times a second while the
// page moves: a press on Stop that such a refresh comes between must still stop the capture.
TEST_F(ScrollingCaptureSessionTest, APressOnTheRailThatARefreshComesBetweenStillClicks) {
    start(ScrollingCaptureStartMode::manual, 600);
    ScrollingCaptureRailView* rail = session->railView();
    int stops = 0;
    int cancels = 0;
    const QList<ScrollingCaptureRailView::Action> actions{
        {QStringLiteral("xmark"), QStringLiteral("Cancel"), ScrollingCaptureRailView::ButtonTone::danger,
         [&] { ++cancels; }},
        {QStringLiteral("stop.fill"), QStringLiteral("Stop"), ScrollingCaptureRailView::ButtonTone::success,
         [&] { ++stops; }}};
    rail->configure(QStringLiteral("Auto-scrolling downward"), Qt::blue, QString(), actions, false, 600);
    const QPointer<CaptureToolbarButton> stop = rail->button(QStringLiteral("Stop"));
    ASSERT_TRUE(stop);
    QTest::mousePress(stop, Qt::LeftButton);
    rail->configure(QStringLiteral("Auto-scrolling downward"), Qt::blue, QStringLiteral("1,200 px"), actions, false,
                    600);
    ASSERT_TRUE(stop) << "the button pressed is still there for the release";
    QTest::mouseRelease(stop, Qt::LeftButton);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(cancels, 0);
    // Other actions make other buttons, and those run what they show.
    const QList<ScrollingCaptureRailView::Action> failed{{QStringLiteral("xmark"), QStringLiteral("Cancel"),
                                                          ScrollingCaptureRailView::ButtonTone::danger,
                                                          [&] { ++cancels; }}};
    rail->configure(QStringLiteral("Capture failed"), Qt::red, QString(), failed, true, 600);
    EXPECT_EQ(rail->actionTitles(), QStringList{QStringLiteral("Cancel")});
    QTest::mouseClick(rail->button(QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(stops, 1);
}

TEST_F(ScrollingCaptureSessionTest, ClosingTwiceReportsOnceAndOpensNoEditor) {
    start(ScrollingCaptureStartMode::manual, 600);
    EXPECT_EQ(session->state(), State::preparing);
    EXPECT_TRUE(session->railView()->isVisible());
    session->cancel();
    session->close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(session->railView()->isVisible());
    // Nothing was being stitched: what closing left for the next turns of the event loop is all that could
    // still hand a picture on.
    ASSERT_TRUE(Eventually::queuedWorkRan());
    EXPECT_TRUE(result.isNull());
}

TEST_F(ScrollingCaptureSessionTest, AfterAnErrorWhatWasCapturedCanStillBeOpened) {
    struct Case {
        const char* name;
        std::function<void(ScrollingCaptureSessionTest&)> fail;
        QString message;
    };
    const Case cases[] = {
        {"stream ended", [](ScrollingCaptureSessionTest& t) { t.buffer->finish(); },
         QStringLiteral("Scrolling capture stopped unexpectedly.")},
        {"finish after scrolling back up",
         [](ScrollingCaptureSessionTest& t) {
             t.push(40);
             t.session->done();
         },
         QStringLiteral("Glintframe could not align the final scrolling content.")},
    };
    for (const Case& c : cases) {
        pushed = 0;
        result = QImage();
        start(ScrollingCaptureStartMode::manual, 600);
        pushFirst(100);
        pushSettled(200);
        c.fail(*this);
        ASSERT_TRUE(waitUntil([&] { return session->state() == State::error; })) << c.name;
        EXPECT_EQ(session->message(), c.message) << c.name;
        CaptureToolbarButton* open = session->railView()->button(QStringLiteral("Open What Was Captured"));
        ASSERT_TRUE(open) << c.name;
        QTest::mouseClick(open, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !result.isNull(); })) << c.name;
        EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32),
                  pageWindow(SyntheticScrollingPage::documentPixel, 100, 700, width))
            << c.name;
        buffer.reset();
    }
}

TEST_F(ScrollingCaptureSessionTest, AutomaticStepsGrowWithTheSelectionHeight) {
    for (auto [points, lines] : {std::pair{300.0, 2}, {540.0, 3}, {900.0, 5}, {1200.0, 6}})
        EXPECT_EQ(ScrollingCaptureSessionController::stepLines(points), lines) << points;
}

TEST_F(ScrollingCaptureSessionTest, SmallAutomaticStepsAreProgressEvenBeforeTheyAreCommitted) {
    int offset = 0;
    onWheel = [&] {
        offset += 10;
        for (int grab = 0; grab < 2; ++grab)
            buffer->push(textFrame(offset, height, width, clock.monotonicMs() + 1));
        pushed += 2;
    };
    startAutomatic(QPoint(200, 150));
    run(12000);
    EXPECT_EQ(session->state(), State::capturing) << session->message().toStdString();
    EXPECT_GE(wheelClicks.size(), 20);
    EXPECT_GE(session->capturedHeight(), 600 + 150) << "rows are committed every five steps";
    EXPECT_TRUE(result.isNull());
}

TEST_F(ScrollingCaptureSessionTest, ThreeStepsWithoutNewContentEndThePage) {
    screen = [&] { return page(600); };
    startAutomatic(QPoint(200, 150));
    run(5000);
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); }));
    EXPECT_EQ(wheelClicks.size(), 3);
    EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32), page(600));
}

TEST_F(ScrollingCaptureSessionTest, StepsThatOnlyBringUnalignableFramesFailAndOfferRetry) {
    screen = [&] {
        QImage noise(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                noise.setPixel(x, y, QRandomGenerator::global()->generate() | 0xff000000u);
        return noise;
    };
    startAutomatic(QPoint(200, 150));
    run(4000);
    EXPECT_EQ(session->state(), State::failed);
    EXPECT_EQ(session->message(), QStringLiteral("Glintframe could not align the scrolling content."));
    EXPECT_TRUE(session->railView()->button(QStringLiteral("Retry")));
    // Or the page so far goes to the editor.
    CaptureToolbarButton* open = session->railView()->button(QStringLiteral("Open What Was Captured"));
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); }));
    EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32), page(600));
}

TEST_F(ScrollingCaptureSessionTest, APointerInsideTheAreaIsNeverMoved) {
    eachStepMovesThePage(100);
    start(ScrollingCaptureStartMode::automatic, 600);
    pointer = session->placement().crop.center();
    pushFirst(0);
    run(2000);
    EXPECT_GE(wheelClicks.size(), 3);
    EXPECT_TRUE(warps.isEmpty());
}

// A pointer resting on the rail is on its way to Stop or Finish: no step takes it into the area (a press
// in that moment went to the page, and Stop was lost); once it leaves the rail the page scrolls on.
TEST_F(ScrollingCaptureSessionTest, APointerOnTheRailIsNeverTakenIntoTheArea) {
    eachStepMovesThePage(100);
    const QPoint away(3, 3);
    startAutomatic(away);
    ASSERT_EQ(wheelClicks.size(), 1);
    ASSERT_EQ(warps.size(), 1) << "the pointer was brought into the area for the step";
    // The user takes the pointer to the rail while the step holds it in the area.
    ASSERT_TRUE(session->railView() && session->railView()->isVisible());
    pointer = session->railView()->frameGeometry().center(); // the offscreen screen has one pixel a point
    const qsizetype stepsBefore = wheelClicks.size(), warpsBefore = warps.size();
    run(3000);
    EXPECT_EQ(wheelClicks.size(), stepsBefore) << "the page was scrolled from under a pointer on the rail";
    EXPECT_EQ(warps.size(), warpsBefore) << "the pointer was taken off the rail";
    pointer = away;
    run(3000);
    EXPECT_GT(wheelClicks.size(), stepsBefore) << "the page did not scroll on once the pointer left the rail";
}

TEST_F(ScrollingCaptureSessionTest, PauseDuringAStepPutsThePointerBackAndPostsNothingMore) {
    const QPoint away(3, 3);
    startAutomatic(away);
    ASSERT_EQ(wheelClicks.size(), 1);
    ASSERT_EQ(warps.size(), 1) << "the pointer was brought into the area for the step";
    session->pause();
    ASSERT_TRUE(waitUntil([&] { return warps.size() == 2; }));
    EXPECT_EQ(warps.last(), away);
    EXPECT_EQ(session->state(), State::paused);
    run(3000);
    EXPECT_EQ(wheelClicks.size(), 1);
}

TEST_F(ScrollingCaptureSessionTest, GrabsThatReachTheSessionLateAreWaitedForAndTheWholePageIsTaken) {
    // A busy machine: every grab reaches the session a second after it was taken, longer than a step
    // waits. The page moves 10 rows a step, too little to commit at once, and ends 300 rows down.
    int offset = 0;
    onWheel = [&] { offset = std::min(offset + 10, 300); };
    screen = [&] { return pageWindow(SyntheticScrollingPage::documentPixel, offset, height, width); };
    deliveryDelayMs = 1000;
    startAutomatic(QPoint(200, 150));
    run(60000);
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); })) << session->message().toStdString();
    EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32), page(900)) << "the page end was said only at the end";
}
