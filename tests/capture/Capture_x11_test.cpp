/*
 * Runs display capture, the window list and window detection against a live X11 session and
 * compares the results with pixels and geometry known in advance. A widget paints a computed
 * pattern, captureNow takes the stills, and matchesPattern checks a region against the same
 * formula. Windows of other processes are started with xmessage and found again by title through
 * entryNamed. Showing, stacking and activating a window happen asynchronously, so the tests wait
 * for the state they need before they capture.
 */
#include "X11TestDriver.h"
#include "capture/engine/CaptureGeometry.h"
#include "capture/engine/DisplayCapture.h"
#include "capture/engine/WindowDetector.h"
#include "platform/CancellationToken.h"
#include "platform/ScreenGrabber.h"
#include "platform/WindowList.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <qcorotask.h>

namespace {

// Every pixel differs from its neighbours, so any shift or colour change shows.
QColor patternAt(int x, int y) {
    // Red and green carry the coordinates and blue mixes both: pixel (3, 2) gives (3, 2, 47), from
    // 3 * 7 + 2 * 13. The masks keep each channel within 0 to 255, so the pattern repeats every
    // 256 pixels along either axis.
    return QColor(x & 0xff, y & 0xff, (x * 7 + y * 13) & 0xff);
}

class PatternWidget : public QWidget {
public:
    explicit PatternWidget(Qt::WindowFlags flags = {}) : QWidget(nullptr, flags) {
        // paintEvent covers every pixel itself, so Qt needs no background fill before it.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, patternAt(x, y));
        // The temporary painter ends with this statement, before the image and the paint event go
        // away.
        QPainter(this).drawImage(0, 0, image);
    }
};

// The area is in image pixels, while pattern coordinates start at 0,0 in its top-left corner, so
// one check serves both a full still and a cut-out. It stops at the first wrong pixel and
// describes it in firstMismatch, which stays untouched on success. A pixel outside the image reads
// as an invalid colour and counts as a mismatch.
bool matchesPattern(const QImage& image, const QRect& area, QString* firstMismatch) {
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const QColor got = image.pixelColor(area.x() + x, area.y() + y);
            if (got != patternAt(x, y)) {
                *firstMismatch =
                    QStringLiteral("at %1,%2: got %3 want %4").arg(x).arg(y).arg(got.name(), patternAt(x, y).name());
                return false;
            }
        }
    }
    return true;
}

QList<CaptureFrame> captureNow() {
    // waitFor runs an event loop until the coroutine is done, so the test's own widgets can still
    // handle events meanwhile.
    return QCoro::waitFor(DisplayCapture::captureDisplays(CancellationToken()));
}

// Gives nothing both when the list is unavailable and when the title is absent, so waitUntil can
// simply poll it. If several windows share a title, the first in list order is returned.
std::optional<WindowListEntry> entryNamed(const QString& title) {
    const auto entries = WindowList::shared().onScreenWindows();
    if (!entries)
        return std::nullopt;
    for (const WindowListEntry& e : *entries)
        if (e.windowName == title)
            return e;
    return std::nullopt;
}

} // namespace

TEST(CaptureX11, StillOfAPaintedPatternIsPixelExact) {
    // Without the window manager there is no frame and no repositioning, so the geometry set below
    // is where the pattern lands on the screen.
    PatternWidget widget(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    const QRect area(200, 150, 256, 160);
    widget.setGeometry(area);
    widget.show();
    ASSERT_TRUE(waitUntilShownOnScreen(&widget));

    const QList<CaptureFrame> frames = captureNow();
    ASSERT_EQ(frames.size(), QGuiApplication::screens().size());
    // The first frame is compared with the primary screen, so this relies on the primary screen
    // coming first.
    const CaptureFrame& frame = frames.first();
    QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(frame.displayID, screen->name());
    EXPECT_EQ(frame.logicalSize, QSizeF(screen->geometry().size()));
    EXPECT_EQ(frame.image.size(), screen->geometry().size() * screen->devicePixelRatio());
    QString mismatch;
    // The widget's area is used as image pixels without scaling, which presumes a device pixel
    // ratio of 1.
    EXPECT_TRUE(matchesPattern(frame.image, area, &mismatch)) << mismatch.toStdString();

    // The selection image of that area is the pattern itself (bottom-left points on the screen).
    const ScreenDescription desc = ScreenGrabber::screens().first();
    // Qt counts y down from the top, the selection up from the bottom. On a screen 768 points high
    // the lower edge at 150 + 160 = 310 becomes y = 458.
    const QRectF selection(area.x(), frame.logicalSize.height() - (area.y() + area.height()), area.width(),
                           area.height());
    const auto selected = DisplayCapture::captureSelectionImage(frame, desc, std::nullopt, selection);
    ASSERT_TRUE(selected);
    EXPECT_TRUE(matchesPattern(selected->image, QRect(QPoint(0, 0), area.size()), &mismatch)) << mismatch.toStdString();
}

TEST(CaptureX11, TwoClientWindowsAreDetectedWithTheirBoundsFrontMostFirst) {
    // The frames, stacking and activation checked below come from a window manager, so the test
    // cannot go on without one.
    ASSERT_TRUE(WindowList::shared().hasWindowManager());
    // The clients go away with the test, also when an assertion ends it early.
    struct Client : QProcess {
        ~Client() override {
            // kill only requests the end; waiting for it keeps the process from outliving its
            // QProcess object.
            kill();
            waitForFinished();
        }
    };
    auto launch = [](const QString& title, const QString& geometry) {
        auto process = std::make_unique<Client>();
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(QStringLiteral("xmessage"),
                       {QStringLiteral("-geometry"), geometry, QStringLiteral("-title"), title, title});
        return process;
    };
    // The geometry reads width x height + x + y. This window spans x 100 to 499 and y 120 to 419,
    // and the next one starts at 300,250, so the two overlap and their stacking matters.
    auto back = launch(QStringLiteral("gf-back"), QStringLiteral("400x300+100+120"));
    // The first window must be listed before the second is started, or the start order would not
    // settle which one is newer.
    ASSERT_TRUE(waitUntil([] { return entryNamed(QStringLiteral("gf-back")).has_value(); }));
    auto front = launch(QStringLiteral("gf-front"), QStringLiteral("300x200+300+250"));
    ASSERT_TRUE(waitUntil([] { return entryNamed(QStringLiteral("gf-front")).has_value(); }));

    // Each call takes a fresh capture, and the prefix filter leaves out whatever else is on the
    // desktop.
    const auto order = [] {
        QList<QString> titles;
        const QList<CaptureFrame> frames = captureNow();
        for (const DetectedWindow& w : frames.first().detectedWindows)
            if (w.windowName.startsWith(QLatin1String("gf-")))
                titles.append(w.windowName);
        return titles;
    };
    // Once the window manager has stacked the newer window above.
    EXPECT_TRUE(waitUntil([&] { return order() == QList<QString>{"gf-front", "gf-back"}; }));
    // Compares once more with a new capture; unlike the boolean above, a failure here prints the
    // titles found.
    EXPECT_EQ(order(), (QList<QString>{"gf-front", "gf-back"}));

    const CaptureFrame frame = captureNow().first();
    const double height = frame.logicalSize.height();
    for (const DetectedWindow& w : frame.detectedWindows) {
        if (!w.windowName.startsWith(QLatin1String("gf-")))
            continue;
        EXPECT_EQ(w.ownerName, "Xmessage");
        // The bounds are the window manager's frame around the client, flipped to bottom-left points.
        const auto frameRect = ScreenGrabber::shared().windowFrameRect(w.windowID);
        ASSERT_TRUE(frameRect);
        EXPECT_EQ(w.globalBounds, QRectF(frameRect->x(), height - (frameRect->y() + frameRect->height()),
                                         frameRect->width(), frameRect->height()))
            << w.windowName.toStdString();
        // The windows lie wholly on the first screen, so clipping to it changes nothing.
        EXPECT_EQ(w.localBounds, w.globalBounds);
        // The requested client size is the lower limit for the frame: for gf-front, heights from
        // 200 to just under 260 pass.
        const QSizeF client = w.windowName == QLatin1String("gf-front") ? QSizeF(300, 200) : QSizeF(400, 300);
        EXPECT_GE(w.globalBounds.width(), client.width());
        EXPECT_GE(w.globalBounds.height(), client.height());
        EXPECT_LT(w.globalBounds.height(), client.height() + 60) << "a title bar, not more";
    }

    // Giving the focus back to the back window raises it; the next capture sees the new order.
    const auto backEntry = entryNamed(QStringLiteral("gf-back"));
    ASSERT_TRUE(WindowList::shared().activateWindow(backEntry->windowId));
    // Activation is a request to the window manager, so its effect has to be awaited before the
    // active window is read.
    ASSERT_TRUE(waitUntil([&] {
        const auto active = WindowList::shared().activeWindow();
        return active && active->windowId == backEntry->windowId;
    }));
    EXPECT_EQ(WindowList::shared().activeWindow()->ownerName, "Xmessage");
    EXPECT_TRUE(waitUntil([&] { return order() == QList<QString>{"gf-back", "gf-front"}; }));
}

TEST(CaptureX11, WindowImageMatchesItsContent) {
    PatternWidget widget;
    widget.setWindowTitle(QStringLiteral("gf-pattern"));
    widget.resize(320, 200);
    widget.move(500, 400);
    widget.show();
    // The three waits cover different stages: exposed to Qt, present in the window list, and
    // visible in the screen's pixels.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    ASSERT_TRUE(waitUntil([] { return entryNamed(QStringLiteral("gf-pattern")).has_value(); }));
    ASSERT_TRUE(waitUntilShownOnScreen(&widget));

    // This program's own windows are offered for clicking like any other.
    const auto screens = ScreenGrabber::screens();
    const double primary = CaptureGeometry::primaryHeight(screens);
    // Sends the single entry through the detection steps by hand, which gives a window to look for
    // in the full capture.
    const auto windows = WindowDetector::filter(WindowDetector::candidates({*entryNamed("gf-pattern")}, screens),
                                                CaptureGeometry::screenFrame(screens.first(), primary), primary);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(captureNow().first().detectedWindows.contains(windows.first()))
        << "own windows are in the clickable list";

    const auto image = DisplayCapture::captureWindowImage(windows.first());
    ASSERT_TRUE(image);
    EXPECT_EQ(QSizeF(image->size()), windows.first().globalBounds.size());
    // The client area sits inside the frame where the window manager put it.
    const QRect frame = *ScreenGrabber::shared().windowFrameRect(windows.first().windowID);
    // geometry() leaves out the frame, so the difference is the border and title bar. A client at
    // 500,400 in a frame at 496,376 gives the offset 4,24.
    const QPoint clientOffset = widget.geometry().topLeft() - frame.topLeft();
    QString mismatch;
    EXPECT_TRUE(matchesPattern(*image, QRect(clientOffset, widget.size()), &mismatch)) << mismatch.toStdString();
}
