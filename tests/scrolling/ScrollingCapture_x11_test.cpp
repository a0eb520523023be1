#include "ScrollingFrames.h"
#include "SyntheticScrollingPage.h"
#include "X11TestDriver.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/engine/CaptureEditorHandOff.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/overlay/CaptureWindow.h"
#include "platform/ScreenGrabber.h"
#include "scrolling/ScrollingCaptureOverlay.h"
#include "scrolling/ScrollingCaptureSelectionView.h"
#include "scrolling/ScrollingCaptureSessionController.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <array>
#include <gtest/gtest.h>

// A real scrolling capture under X: a window scrolls a long synthetic document under a sticky header
// and footer; the area is picked with the mouse, the content is scrolled with the wheel (by xdotool,
// or by the session itself), and what reaches the editor must be header + document + footer, pixel
// for pixel, with nothing of the session's own panels in it.

namespace {
constexpr int pageWidth = 800;
constexpr int viewHeight = 600;
const QPoint windowOrigin(200, 150);

// A window under test: what it shows and how it behaves when scrolled.
struct PageShape {
    const char* name;
    std::function<QImage(int width, int rows)> document;
    int documentHeight = 12000;
    int headerHeight = 0;
    int footerHeight = 0;
    int pixelsPerWheelClick = 120;
    // After a scroll the body is repainted top to bottom in six bands spread over this time, as
    // windows that draw their lines one after another do; 0 repaints at once.
    int repaintMs = 0;
    // How long the test's user waits between two wheel clicks.
    int clickIntervalMs = 90;
};

QImage syntheticDocument(int width, int rows) {
    return SyntheticScrollingPage::document(width, rows);
}

// Lines of one and the same text that differ only in their numbers (drawn from a fixed raster so the
// test does not depend on the fonts installed): 20 rows a line.
QImage numberedLines(int width, int rows) {
    QImage image(width, rows, QImage::Format_RGB32);
    for (int y = 0; y < rows; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = numberedLinePixel(y, x);
    }
    return image;
}

// Long enough for two dozen seams: more of the same page checks nothing more.
const PageShape stickyBarsPage{"sticky header and footer", syntheticDocument, 3600, 48, 40, 120, 0, 90};

class ScrollingPageWindow : public QWidget {
public:
    explicit ScrollingPageWindow(const PageShape& shape = stickyBarsPage)
        : shape(shape), document(shape.document(pageWidth, shape.documentHeight)),
          header(SyntheticScrollingPage::band(pageWidth, std::max(1, shape.headerHeight), 1)),
          footer(SyntheticScrollingPage::band(pageWidth, std::max(1, shape.footerHeight), 2)) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QRect(windowOrigin, QSize(pageWidth, viewHeight)));
    }
    QImage expected() const {
        QImage out(pageWidth, shape.headerHeight + shape.documentHeight + shape.footerHeight, QImage::Format_RGB32);
        QPainter p(&out);
        if (shape.headerHeight > 0)
            p.drawImage(0, 0, header);
        p.drawImage(0, shape.headerHeight, document);
        if (shape.footerHeight > 0)
            p.drawImage(0, shape.headerHeight + shape.documentHeight, footer);
        return out;
    }
    int bodyHeight() const { return viewHeight - shape.headerHeight - shape.footerHeight; }
    int wheelClicksToEnd() const { return (shape.documentHeight - bodyHeight()) / shape.pixelsPerWheelClick + 2; }

    const PageShape shape;
    int scroll = 0;
    const QImage document;
    const QImage header;
    const QImage footer;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setClipRegion(event->region());
        p.drawImage(QPoint(0, shape.headerHeight), document, QRect(0, scroll, pageWidth, bodyHeight()));
        if (shape.headerHeight > 0)
            p.drawImage(0, 0, header);
        if (shape.footerHeight > 0)
            p.drawImage(0, viewHeight - shape.footerHeight, footer);
    }
    void wheelEvent(QWheelEvent* event) override {
        const int steps = event->angleDelta().y() / 120;
        const int maxScroll = shape.documentHeight - bodyHeight();
        scroll = std::clamp(scroll - steps * shape.pixelsPerWheelClick, 0, maxScroll);
        if (shape.repaintMs <= 0) {
            repaint();
            return;
        }
        // Band by band from the top: until the last band is done, the lower rows show the old lines.
        constexpr int bands = 6;
        const int bandHeight = (bodyHeight() + bands - 1) / bands;
        for (int i = 0; i < bands; ++i) {
            const QRect band(0, shape.headerHeight + i * bandHeight, pageWidth,
                             std::min(bandHeight, bodyHeight() - i * bandHeight));
            QTimer::singleShot(shape.repaintMs * i / (bands - 1), this, [this, band] { repaint(band); });
        }
    }
};

QPoint globalCenter(QWidget* widget) {
    return widget->mapToGlobal(widget->rect().center());
}

void click(QPoint at) {
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

class ScrollingCaptureX11Test : public ::testing::Test {
protected:
    virtual const PageShape& pageShape() const { return stickyBarsPage; }

    void SetUp() override {
        if (!ScreenGrabber::shared().isAvailable())
            GTEST_SKIP() << "no X display";
        CaptureEngine::shared().setPermissionCheckForTesting([] { return true; });
        handOffs = QObject::connect(&CaptureEngine::shared(), &CaptureEngine::editorHandOffRequested,
                                    [this](const CaptureEditorHandOff& h) { result = h.image; });
        pagePointer = std::make_unique<ScrollingPageWindow>(pageShape());
        pagePointer->show();
        ASSERT_TRUE(waitUntil([&] { return pagePointer->windowHandle() && pagePointer->windowHandle()->isExposed(); }));
    }
    void TearDown() override {
        QObject::disconnect(handOffs);
        if (auto* session =
                qobject_cast<ScrollingCaptureSessionController*>(CaptureEngine::shared().scrollingSession()))
            session->close();
        if (auto* overlay = qobject_cast<ScrollingCaptureOverlay*>(CaptureEngine::shared().scrollingOverlay()))
            overlay->close();
        CaptureEngine::shared().setPermissionCheckForTesting(nullptr);
    }

    ScrollingCaptureSessionController* session() const {
        return qobject_cast<ScrollingCaptureSessionController*>(CaptureEngine::shared().scrollingSession());
    }

    // Opens the picker, drags the page's rectangle and presses one of the setup bar's buttons.
    void pickPageAndStart(bool automatic) {
        CaptureEngine::shared().startScrollingCapture();
        ScrollingCaptureOverlay* overlay = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            overlay = qobject_cast<ScrollingCaptureOverlay*>(CaptureEngine::shared().scrollingOverlay());
            return overlay && !overlay->windows().isEmpty() && overlay->windows().first()->isVisible() &&
                   overlay->windows().first()->windowHandle() &&
                   overlay->windows().first()->windowHandle()->isExposed();
        }));
        const QPoint from = windowOrigin;
        const QPoint to = windowOrigin + QPoint(pageWidth, viewHeight);
        xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                 QStringLiteral("mousedown"), QStringLiteral("1")});
        xdotool({QStringLiteral("mousemove"), QString::number(to.x() - 100), QString::number(to.y() - 100)});
        xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()),
                 QStringLiteral("mouseup"), QStringLiteral("1")});
        ScrollingCaptureSelectionView* view = nullptr;
        for (const QPointer<CaptureWindow>& w : overlay->windows())
            if (auto* v = qobject_cast<ScrollingCaptureSelectionView*>(w->contentView()); v && v->selectionRect())
                view = v;
        ASSERT_TRUE(view) << "the drag made a selection";
        EXPECT_EQ(view->selectionRect()->size(), QSizeF(pageWidth, viewHeight));
        ASSERT_TRUE(view->setupBar()->isVisible());
        click(globalCenter(automatic ? view->setupBar()->automaticStartButton() : view->setupBar()->startButton()));
        ASSERT_TRUE(waitUntil([&] {
            return session() && session()->state() == ScrollingCaptureSessionController::State::capturing;
        })) << (session() ? session()->message().toStdString() : std::string("no session"));
    }

    void expectPixelExactPage() {
        ASSERT_FALSE(result.isNull());
        const QImage expected = page().expected();
        const QImage got = result.convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_EQ(firstDifferentRow(got, expected), -1) << "header + document + footer, and nothing else";
        if (const QByteArray dir = qgetenv("GF_SCROLLING_SHOTS"); !dir.isEmpty())
            got.save(QString::fromLocal8Bit(dir) + QStringLiteral("/scrolling-result.png"));
    }

    void saveScreenIfAsked(const char* name) {
        if (const QByteArray dir = qgetenv("GF_SCROLLING_SHOTS"); !dir.isEmpty())
            if (auto shot = ScreenGrabber::shared().grabRootRect(QRect(0, 0, 1920, 1080)))
                shot->save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
    }

    // Scrolls to the end of the page with the wheel over it, one click at a time, then finishes.
    void scrollByHandAndFinish() {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("450")});
        const int clicks = page().wheelClicksToEnd();
        for (int i = 0; i < clicks; ++i) {
            xdotool({QStringLiteral("click"), QStringLiteral("5")});
            QTest::qWait(page().shape.clickIntervalMs); // the user's pace on the wheel
            if (i == clicks / 2)
                saveScreenIfAsked("scrolling-manual-panels.png");
        }
        // The user presses Finish once the page shows its end and the capture has caught up with it (its
        // preview shows the end too).
        ASSERT_TRUE(waitUntil([&] { return page().scroll == page().shape.documentHeight - page().bodyHeight(); }));
        const int whole = page().expected().height() - page().shape.footerHeight;
        ASSERT_TRUE(waitUntil(
            [&] { return session() && session()->capturedHeight() + session()->pendingOffset().value_or(0) >= whole; },
            60000))
            << "the capture did not catch up with the page";
        ScrollingCaptureSessionController* s = session();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->state(), ScrollingCaptureSessionController::State::capturing) << s->message().toStdString();
        CaptureToolbarButton* finish = s->railView()->button(QStringLiteral("Finish Capture"));
        ASSERT_TRUE(finish);
        click(globalCenter(finish));
        ASSERT_TRUE(waitUntil([&] { return !result.isNull(); }, 30000))
            << (session() ? session()->message().toStdString() : std::string());
    }

    ScrollingPageWindow& page() const { return *pagePointer; }

    std::unique_ptr<ScrollingPageWindow> pagePointer;
    QImage result;
    QMetaObject::Connection handOffs;
};
} // namespace

namespace {
// Notes the area of every paint a widget gets.
class PaintLog : public QObject {
public:
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

qint64 area(const QRegion& region) {
    qint64 sum = 0;
    for (const QRect& r : region)
        sum += qint64(r.width()) * r.height();
    return sum;
}
} // namespace

// Dragging out the area repaints what the selection covered before and after each move: the full-screen
// still is not copied and dimmed again for every move of the pointer.
TEST_F(ScrollingCaptureX11Test, DraggingTheAreaRepaintsOnlyAroundTheSelection) {
    CaptureEngine::shared().startScrollingCapture();
    ScrollingCaptureSelectionView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto* overlay = qobject_cast<ScrollingCaptureOverlay*>(CaptureEngine::shared().scrollingOverlay());
        if (!overlay || overlay->windows().isEmpty() || !overlay->windows().first()->isVisible())
            return false;
        view = qobject_cast<ScrollingCaptureSelectionView*>(overlay->windows().first()->contentView());
        return view != nullptr;
    }));
    // The first frame shows the whole still; what is judged is what the drag repaints after it.
    ASSERT_TRUE(waitUntil([&] { return view->window()->windowHandle()->isExposed(); }));
    view->repaint();
    PaintLog log;
    view->installEventFilter(&log);
    const qint64 screenArea = qint64(view->width()) * view->height();
    // The paints judged are those of the moves after the first: the window's first exposure may still
    // be painted (whole) until the press and the first move have been dealt with.
    qsizetype judgedFrom = 0;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("250"), QStringLiteral("mousedown"),
             QStringLiteral("1")});
    for (int step = 1; step <= 6; ++step) {
        const qsizetype paints = log.regions.size();
        xdotool({QStringLiteral("mousemove"), QString::number(300 + step * 60), QString::number(250 + step * 40)});
        ASSERT_TRUE(waitUntil([&] { return log.regions.size() > paints; })) << "the move at step " << step;
        if (step == 1)
            judgedFrom = log.regions.size();
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return view->setupBar()->isVisible(); }));
    view->removeEventFilter(&log);
    ASSERT_GT(log.regions.size(), judgedFrom + 4);
    for (qsizetype i = judgedFrom; i < log.regions.size(); ++i)
        EXPECT_LT(area(log.regions[i]), screenArea / 4) << "a paint of " << log.regions[i].boundingRect().width() << "x"
                                                        << log.regions[i].boundingRect().height() << " while dragging";
}

TEST_F(ScrollingCaptureX11Test, ManualWheelScrollingStitchesTheWholePageWithStickyBandsOnce) {
    pickPageAndStart(false);
    scrollByHandAndFinish();
    expectPixelExactPage();
}

TEST_F(ScrollingCaptureX11Test, AutomaticScrollingRunsToThePageEndWithThePointerElsewhere) {
    pickPageAndStart(true);
    // The pointer rests outside the area: every step brings it in for the wheel and puts it back.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("1700"), QStringLiteral("1000")});
    if (qEnvironmentVariableIsSet("GF_SCROLLING_SHOTS")) {
        waitUntil([&] { return session() && session()->segmentCount() >= 3; });
        saveScreenIfAsked("scrolling-automatic-panels.png");
    }
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); }, 120000))
        << (session() ? session()->message().toStdString() : std::string());
    expectPixelExactPage();
    QProcess location;
    location.start(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")});
    location.waitForFinished(3000);
    const QByteArray where = location.readAllStandardOutput();
    EXPECT_TRUE(where.startsWith("x:1700 y:1000")) << "the pointer is back: " << where.toStdString();
}

// Windows that behave like real ones: each is captured by hand and automatically, and the result must
// be the page rendered whole, pixel for pixel.
namespace {
const PageShape realWindows[] = {
    {"slow top-to-bottom repaint", syntheticDocument, 3600, 0, 0, 120, 60, 150},
    {"sticky header and footer, repainting", syntheticDocument, 3600, 48, 40, 120, 30, 90},
    {"200 lines that differ only in their numbers", numberedLines, 200 * 20, 0, 0, 120, 30, 90},
    {"less than a line per wheel click", numberedLines, 60 * 20, 0, 0, 7, 30, 90},
};

class ScrollingCaptureRealWindowX11Test : public ScrollingCaptureX11Test,
                                          public ::testing::WithParamInterface<std::tuple<int, bool>> {
protected:
    const PageShape& pageShape() const override { return realWindows[std::get<0>(GetParam())]; }
};
} // namespace

// Each real-behaving page, by hand and automatic, stitched into exactly the whole page. A seam that did
// not hold or a strip taken back once left the grabs that followed out of reach of the older frame, so
// the capture never caught up with the page; the moves held before the failed one now carry it on.
TEST_P(ScrollingCaptureRealWindowX11Test, TheStitchedImageIsTheWholePage) {
    const bool automatic = std::get<1>(GetParam());
    SCOPED_TRACE(std::string(pageShape().name) + (automatic ? ", automatic" : ", by hand"));
    pickPageAndStart(automatic);
    if (automatic) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("1700"), QStringLiteral("1000")});
        ASSERT_TRUE(waitUntil([&] { return !result.isNull(); }, 240000))
            << (session() ? session()->message().toStdString() : std::string());
    } else {
        scrollByHandAndFinish();
    }
    expectPixelExactPage();
}

namespace {
std::string windowCaseName(const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
    const std::array<const char*, 4> names{"SlowRepaint", "StickyBars", "NumberedLines", "LessThanALinePerClick"};
    return std::string(names[size_t(std::get<0>(info.param))]) + (std::get<1>(info.param) ? "Automatic" : "Manual");
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Windows, ScrollingCaptureRealWindowX11Test,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Bool()), windowCaseName);
