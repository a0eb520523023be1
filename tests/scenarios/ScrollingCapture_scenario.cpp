#include "ScenarioFixture.h"

#include <QDir>
#include <QImageReader>
#include <QPaintEvent>
#include <QProcess>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <cstring>

using namespace Scenario;

// Scrolling capture on windows that behave like real ones: the page of a window of the test's own is
// scrolled by the user's wheel (or by the program), and the picture the editor saves must be the
// whole page, pixel for pixel.

namespace {
constexpr int pageWidth = 760;
constexpr int viewHeight = 560;

struct PageKind {
    bool numbered = false; // lines that differ only in their numbers, else a page where every row differs
    int documentHeight = 0;
    int headerHeight = 0;
    int footerHeight = 0;
    int pixelsPerWheelClick = 120;
    int repaintMs = 30; // the body repaints top to bottom in six bands over this time
    int clickIntervalMs = 90;
};

uint32_t mix(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

QRgb pagePixel(const PageKind& kind, int row, int x) {
    if (kind.numbered) {
        const int line = row / 20;
        const int y = row % 20;
        if (y >= 14)
            return qRgb(252, 252, 252);
        const uint32_t h = x >= 24 && x < 56 ? mix(uint32_t(line) * 131U + uint32_t(y) * 17U + uint32_t(x / 4) * 7U)
                                             : mix(uint32_t(y) * 977U + uint32_t(x / 3) * 31U + 5U);
        return h % 100 < 35 ? qRgb(40, 40, 48) : qRgb(252, 252, 252);
    }
    const uint32_t h = mix(uint32_t(row) * 7919U + uint32_t(x / 6) * 104729U + 17U);
    if (h % 100 < 30) {
        const int ink = int((h >> 8) % 90);
        return qRgb(ink, ink, ink + int((h >> 20) % 40));
    }
    const int paper = 236 + int((h >> 16) % 20);
    return qRgb(paper, paper, paper);
}

QImage band(int height, int seed) {
    QImage image(pageWidth, std::max(1, height), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < pageWidth; ++x) {
            const uint32_t h = mix(uint32_t(seed) * 1000003U + uint32_t(y) * 613U + uint32_t(x / 10) * 389U);
            image.setPixel(x, y, seed == 1 ? qRgb(30, 60, 150 + int(h % 80)) : qRgb(20, 120 + int(h % 80), 60));
        }
    return image;
}

// The other application: a page that scrolls under the wheel, repainting its lines from the top down.
class ScrollingPage : public QWidget {
public:
    ScrollingPage(const PageKind& kind, QPoint at)
        : kind(kind), document(pageWidth, kind.documentHeight, QImage::Format_RGB32),
          header(band(kind.headerHeight, 1)), footer(band(kind.footerHeight, 2)) {
        for (int y = 0; y < document.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(document.scanLine(y));
            for (int x = 0; x < pageWidth; ++x)
                line[x] = pagePixel(kind, y, x);
        }
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QRect(at, QSize(pageWidth, viewHeight)));
        show();
    }
    QImage whole() const {
        QImage out(pageWidth, kind.headerHeight + kind.documentHeight + kind.footerHeight, QImage::Format_RGB32);
        QPainter p(&out);
        if (kind.headerHeight > 0)
            p.drawImage(0, 0, header);
        p.drawImage(0, kind.headerHeight, document);
        if (kind.footerHeight > 0)
            p.drawImage(0, kind.headerHeight + kind.documentHeight, footer);
        return out;
    }
    int body() const { return viewHeight - kind.headerHeight - kind.footerHeight; }
    int clicksToTheEnd() const { return (kind.documentHeight - body()) / kind.pixelsPerWheelClick + 2; }

    const PageKind kind;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setClipRegion(event->region());
        p.drawImage(QPoint(0, kind.headerHeight), document, QRect(0, scroll_, pageWidth, body()));
        if (kind.headerHeight > 0)
            p.drawImage(0, 0, header);
        if (kind.footerHeight > 0)
            p.drawImage(0, viewHeight - kind.footerHeight, footer);
    }
    void wheelEvent(QWheelEvent* event) override {
        const int steps = event->angleDelta().y() / 120;
        scroll_ = std::clamp(scroll_ - steps * kind.pixelsPerWheelClick, 0, kind.documentHeight - body());
        constexpr int bands = 6;
        const int bandHeight = (body() + bands - 1) / bands;
        for (int i = 0; i < bands; ++i) {
            const QRect rows(0, kind.headerHeight + i * bandHeight, pageWidth,
                             std::min(bandHeight, body() - i * bandHeight));
            QTimer::singleShot(kind.repaintMs * i / (bands - 1), this, [this, rows] { repaint(rows); });
        }
    }

private:
    QImage document;
    QImage header;
    QImage footer;
    int scroll_ = 0;
};

// The screen as it is now, kept in GF_SHOT_DIR when that names a folder (for a failure's review).
void keepScreen(const QString& name) {
    const QString dir = qEnvironmentVariable("GF_SHOT_DIR");
    if (!dir.isEmpty())
        Screen::grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void wheelDown() {
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("5")});
}

class ScenarioScrolling : public ScenarioTestBase {
protected:
    QStringList savedFiles() const {
        return QDir(program.saveFolder()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    }

    // Home → Scrolling, the page's rectangle dragged out, Start or Start & Auto Scroll; by hand the
    // wheel to the end and Finish Capture; then Ctrl+S in the editor. The saved file is the page.
    void captureWholePage(const PageKind& kind, bool automatic) {
        program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
        program.start();
        const std::optional<Screen::Window> home = Screen::waitForWindow(QStringLiteral("Glintframe"), 10000);
        ASSERT_TRUE(home) << "Home did not open";
        const std::optional<QPoint> tile = Screen::waitForTextAt(home->frame, QStringLiteral("Scrolling"), 10000);
        ASSERT_TRUE(tile) << "Home shows no Scrolling tile";
        // The page lies where it leaves the tile free.
        const QPoint at(tile->x() < 960 ? 1920 - pageWidth - 40 : 40, 120);
        ScrollingPage page(kind, at);
        ASSERT_TRUE(waitFor([&] { return page.isVisible(); }, 5000));
        QTest::qWait(300);

        User::click(*tile);
        ASSERT_TRUE(program.waitForTrace(QStringLiteral("overlay opens kind=scrolling"), 10000))
            << "the scrolling picker did not open";
        QTest::qWait(500);
        const QRect area(at, QSize(pageWidth, viewHeight));
        User::drag(area.topLeft(), area.bottomRight() + QPoint(1, 1));
        QTest::qWait(400);
        keepScreen(QStringLiteral("scrolling-picked"));
        const QRect below(area.left(), area.bottom() + 6, area.width(), 74);
        // "Start" by its label; "Start & Auto Scroll" is the filled blue button beside it.
        const std::optional<QPoint> start = automatic ? Screen::findColour(below, QColor(0, 122, 255), 12)
                                                      : Screen::waitForTextAt(below, QStringLiteral("Start"), 5000);
        ASSERT_TRUE(start) << "the setup bar shows no start button";
        User::click(*start);
        QTest::qWait(1200);
        keepScreen(QStringLiteral("scrolling-started"));

        if (automatic) {
            User::moveTo(QPoint(area.right() + 300, area.bottom() - 20)); // the pointer rests elsewhere
        } else {
            User::moveTo(area.center());
            for (int i = 0; i < page.clicksToTheEnd(); ++i) {
                wheelDown();
                QTest::qWait(kind.clickIntervalMs);
            }
            QTest::qWait(800);
            keepScreen(QStringLiteral("scrolling-scrolled"));
            // The rail's green check mark: Finish Capture.
            const std::optional<QPoint> finish = Screen::findColour(below, QColor(40, 205, 65), 30);
            ASSERT_TRUE(finish) << "the rail offers no Finish Capture";
            User::click(*finish);
        }
        const std::optional<Screen::Window> editor =
            Screen::waitForWindow(QStringLiteral("^Glintframe — "), automatic ? 150000 : 30000);
        ASSERT_TRUE(editor) << "the editor did not open with the stitched page";
        QTest::qWait(800);
        User::keys(QStringLiteral("ctrl+s"));
        ASSERT_TRUE(waitFor([&] { return savedFiles().size() == 1; }, 15000)) << "no file was saved";
        QTest::qWait(300);
        const QImage saved = QImageReader(program.saveFolder() + QLatin1Char('/') + savedFiles().first())
                                 .read()
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage expected = page.whole();
        ASSERT_EQ(saved.size(), expected.size()) << "the stitched page has the wrong height";
        for (int y = 0; y < saved.height(); ++y)
            ASSERT_EQ(std::memcmp(saved.constScanLine(y), expected.constScanLine(y), size_t(pageWidth) * 4), 0)
                << "the saved page differs from row " << y;
    }
};

const PageKind slowRepaint{false, 6000, 0, 0, 120, 60, 150};
const PageKind stickyBars{false, 6000, 48, 40, 120, 30, 90};
const PageKind numberedLines{true, 500 * 20, 0, 0, 120, 30, 90};
const PageKind lessThanALine{true, 80 * 20, 0, 0, 7, 30, 90};
} // namespace

TEST_F(ScenarioScrolling, SlowRepaintByHand) {
    captureWholePage(slowRepaint, false);
}

TEST_F(ScenarioScrolling, SlowRepaintAutomatic) {
    captureWholePage(slowRepaint, true);
}

TEST_F(ScenarioScrolling, StickyHeaderAndFooterByHand) {
    captureWholePage(stickyBars, false);
}

TEST_F(ScenarioScrolling, StickyHeaderAndFooterAutomatic) {
    captureWholePage(stickyBars, true);
}

TEST_F(ScenarioScrolling, FiveHundredNumberedLinesByHand) {
    captureWholePage(numberedLines, false);
}

TEST_F(ScenarioScrolling, FiveHundredNumberedLinesAutomatic) {
    captureWholePage(numberedLines, true);
}

TEST_F(ScenarioScrolling, LessThanALinePerWheelClickByHand) {
    captureWholePage(lessThanALine, false);
}

TEST_F(ScenarioScrolling, LessThanALinePerWheelClickAutomatic) {
    captureWholePage(lessThanALine, true);
}
