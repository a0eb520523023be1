// The screen-sized buffers a capture uses are kept for the next capture and handed back when idle,
// and a capture after that still shows and grabs whole.
#include "capture/overlay/CaptureWindow.h"
#include "platform/FreedMemory.h"
#include "platform/ScreenGrabber.h"
#include "support/Eventually.h"

#include <QFuture>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

class SolidView : public QWidget {
public:
    QColor colour = Qt::magenta;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

// Whether the screen, sampled across its whole area, shows only this colour.
bool screenShowsOnly(QScreen* screen, const QColor& colour) {
    const std::optional<QImage> shot = ScreenGrabber::shared().grabRootRect(screen->geometry());
    if (!shot)
        return false;
    for (int y = 0; y < shot->height(); y += 41)
        for (int x = 0; x < shot->width(); x += 37)
            if (shot->pixelColor(x, y).rgb() != colour.rgb())
                return false;
    return shot->pixelColor(shot->width() - 1, shot->height() - 1).rgb() == colour.rgb();
}

// A capture window on the primary screen whose content is one colour.
struct SolidCaptureWindow {
    QScreen* screen = QGuiApplication::primaryScreen();
    CaptureWindow window{screen};
    SolidView* view = new SolidView;
    SolidCaptureWindow() { window.setContentView(view); }

    // Shows the window with its content in `colour` until the screen shows it whole.
    void showWholeIn(const QColor& colour) {
        view->colour = colour;
        window.showOnScreen();
        GF_TRY_VERIFY(screenShowsOnly(screen, colour));
    }

    // A capture that ended: the window showed whole with its whole buffer, then hid and gave the buffer back.
    void showWholeThenGiveTheBufferBack() {
        ASSERT_NO_FATAL_FAILURE(showWholeIn(view->colour));
        EXPECT_TRUE(window.holdsFullBuffer());
        window.orderOut();
        window.releaseBuffer();
        ASSERT_FALSE(window.holdsFullBuffer());
    }
};

} // namespace

TEST(CaptureBuffers, HiddenCaptureWindowGivesItsBufferBackAndShowsWholeAgain) {
    if (!ScreenGrabber::shared().isAvailable())
        GTEST_SKIP() << "needs an X display";
    SolidCaptureWindow solid;
    ASSERT_NO_FATAL_FAILURE(solid.showWholeThenGiveTheBufferBack());
    CaptureWindow& window = solid.window;

    ASSERT_NO_FATAL_FAILURE(solid.showWholeIn(Qt::green));
    EXPECT_TRUE(window.holdsFullBuffer());
    window.orderOut();
}

// Readied while hidden (as a hot key does while the screens are grabbed), a window holds its whole
// buffer before it shows, and the worker that wrote its pages changed none of what it then shows.
TEST(CaptureBuffers, AReadiedWindowHoldsItsWholeBufferBeforeItShowsAndShowsWhole) {
    if (!ScreenGrabber::shared().isAvailable())
        GTEST_SKIP() << "needs an X display";
    SolidCaptureWindow solid;
    ASSERT_NO_FATAL_FAILURE(solid.showWholeThenGiveTheBufferBack());
    CaptureWindow& window = solid.window;

    QFuture<void> ready = CaptureWindow::readyPaintBuffers({&window});
    GF_TRY_VERIFY(ready.isFinished());
    EXPECT_TRUE(window.holdsFullBuffer()) << "readied, yet the buffer is made only when the window shows";
    ASSERT_NO_FATAL_FAILURE(solid.showWholeIn(Qt::green));
    window.orderOut();
}

// Each screen's grab finds a segment made ready beforehand, also two screens of one size; a segment
// already waiting is used rather than a new one made.
TEST(CaptureBuffers, PreparedSegmentsWaitForEachScreensGrab) {
    ScreenGrabber grabber;
    if (!grabber.isAvailable())
        GTEST_SKIP() << "needs an X display";
    const QRect area(0, 0, 320, 200);
    grabber.prepareBuffers({area, area});
    EXPECT_EQ(grabber.idleBufferCount(), 2);
    {
        const std::optional<QImage> first = grabber.grabRootRect(area);
        const std::optional<QImage> second = grabber.grabRootRect(area);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(grabber.idleBufferCount(), 0) << "both grabs went into the prepared segments";
        grabber.prepareBuffers({area});
        EXPECT_EQ(grabber.idleBufferCount(), 1);
    }
    EXPECT_EQ(grabber.idleBufferCount(), 3);
    grabber.prepareBuffers({area, area});
    EXPECT_EQ(grabber.idleBufferCount(), 3) << "segments already waiting serve; none is made";
}

TEST(CaptureBuffers, StillSegmentWaitsForTheNextGrabUntilIdle) {
    ScreenGrabber grabber;
    if (!grabber.isAvailable())
        GTEST_SKIP() << "needs an X display";
    const QRect area(0, 0, 320, 200);
    {
        const std::optional<QImage> still = grabber.grabRootRect(area);
        ASSERT_TRUE(still);
        EXPECT_EQ(grabber.idleBufferCount(), 0) << "the still lives in its segment";
    }
    EXPECT_EQ(grabber.idleBufferCount(), 1);
    grabber.releaseIdleBuffers(FreedMemory::kScreenBufferIdleMs);
    EXPECT_EQ(grabber.idleBufferCount(), 1) << "kept for a capture in quick succession";
    grabber.releaseIdleBuffers(0);
    EXPECT_EQ(grabber.idleBufferCount(), 0);
    const std::optional<QImage> next = grabber.grabRootRect(area);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->size(), area.size());
}
