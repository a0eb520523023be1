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

#include <QPainter>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>

// A real scrolling capture under X: a window scrolls a long synthetic document under a sticky header
// and footer; the area is picked with the mouse, the content is scrolled with the wheel (by xdotool,
// or by the session itself), and what reaches the editor must be header + document + footer, pixel
// for pixel, with nothing of the session's own panels in it.

namespace {
constexpr int pageWidth = 800;
constexpr int viewHeight = 600;
constexpr int headerHeight = 48;
constexpr int footerHeight = 40;
constexpr int documentHeight = 12000;
constexpr int pixelsPerWheelClick = 120;
const QPoint windowOrigin(200, 150);

class ScrollingPageWindow : public QWidget {
public:
    ScrollingPageWindow()
        : document(SyntheticScrollingPage::document(pageWidth, documentHeight)),
          header(SyntheticScrollingPage::band(pageWidth, headerHeight, 1)),
          footer(SyntheticScrollingPage::band(pageWidth, footerHeight, 2)) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QRect(windowOrigin, QSize(pageWidth, viewHeight)));
    }
    QImage expected() const {
        QImage out(pageWidth, headerHeight + documentHeight + footerHeight, QImage::Format_RGB32);
        QPainter p(&out);
        p.drawImage(0, 0, header);
        p.drawImage(0, headerHeight, document);
        p.drawImage(0, headerHeight + documentHeight, footer);
        return out;
    }
    int scroll = 0;
    const QImage document;
    const QImage header;
    const QImage footer;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int visible = viewHeight - headerHeight - footerHeight;
        p.drawImage(QPoint(0, headerHeight), document, QRect(0, scroll, pageWidth, visible));
        p.drawImage(0, 0, header);
        p.drawImage(0, viewHeight - footerHeight, footer);
    }
    void wheelEvent(QWheelEvent* event) override {
        const int steps = event->angleDelta().y() / 120;
        const int maxScroll = documentHeight - (viewHeight - headerHeight - footerHeight);
        scroll = std::clamp(scroll - steps * pixelsPerWheelClick, 0, maxScroll);
        repaint();
    }
};

QPoint globalCenter(QWidget* widget) {
    return widget->mapToGlobal(widget->rect().center());
}

void click(QPoint at) {
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

// The first row where the two differ, or -1.
int firstDifferentRow(const QImage& a, const QImage& b) {
    const int rows = std::min(a.height(), b.height());
    for (int y = 0; y < rows; ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0)
            return y;
    return a.height() == b.height() ? -1 : rows;
}

class ScrollingCaptureX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ScreenGrabber::shared().isAvailable())
            GTEST_SKIP() << "no X display";
        CaptureEngine::shared().setPermissionCheckForTesting([] { return true; });
        handOffs = QObject::connect(&CaptureEngine::shared(), &CaptureEngine::editorHandOffRequested,
                                    [this](const CaptureEditorHandOff& h) { result = h.image; });
        page.show();
        ASSERT_TRUE(waitUntil([&] { return page.isVisible(); }));
        QTest::qWait(200);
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
            return overlay && !overlay->windows().isEmpty() && overlay->windows().first()->isVisible();
        }));
        QTest::qWait(200);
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
        const QImage expected = page.expected();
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

    ScrollingPageWindow page;
    QImage result;
    QMetaObject::Connection handOffs;
};
} // namespace

TEST_F(ScrollingCaptureX11Test, ManualWheelScrollingStitchesTheWholePageWithStickyBandsOnce) {
    pickPageAndStart(false);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("450")});
    const int clicks = (documentHeight - (viewHeight - headerHeight - footerHeight)) / pixelsPerWheelClick + 2;
    for (int i = 0; i < clicks; ++i) {
        xdotool({QStringLiteral("click"), QStringLiteral("5")});
        QTest::qWait(90);
        if (i == clicks / 2)
            saveScreenIfAsked("scrolling-manual-panels.png");
    }
    QTest::qWait(600);
    ScrollingCaptureSessionController* s = session();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->state(), ScrollingCaptureSessionController::State::capturing) << s->message().toStdString();
    CaptureToolbarButton* finish = s->railView()->button(QStringLiteral("Finish Capture"));
    ASSERT_TRUE(finish);
    click(globalCenter(finish));
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); }, 20000))
        << (session() ? session()->message().toStdString() : std::string());
    expectPixelExactPage();
}

TEST_F(ScrollingCaptureX11Test, AutomaticScrollingRunsToThePageEndWithThePointerElsewhere) {
    pickPageAndStart(true);
    // The pointer rests outside the area: every step brings it in for the wheel and puts it back.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("1700"), QStringLiteral("1000")});
    QTest::qWait(1500);
    saveScreenIfAsked("scrolling-automatic-panels.png");
    ASSERT_TRUE(waitUntil([&] { return !result.isNull(); }, 120000))
        << (session() ? session()->message().toStdString() : std::string());
    expectPixelExactPage();
    QProcess location;
    location.start(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")});
    location.waitForFinished(3000);
    const QByteArray where = location.readAllStandardOutput();
    EXPECT_TRUE(where.startsWith("x:1700 y:1000")) << "the pointer is back: " << where.toStdString();
}
