#include "ScenarioFixture.h"

#include <QDir>
#include <QImageReader>
#include <QPaintEvent>
#include <QProcess>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <atomic>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    bool textColumn = false; // a terminal listing numbers in a column 40 pixels wide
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
    if (kind.textColumn) {
        // Zero-padded numbers, one a line of 19 rows; four digits of 10 × 13 pixels from a fixed raster.
        const int y = row % 19 - 3;
        const int column = x - 4;
        if (y < 0 || y >= 13 || column < 0 || column >= 40)
            return qRgb(255, 255, 255);
        int number = row / 19 + 1;
        for (int place = 3 - column / 10; place > 0; --place)
            number /= 10;
        const uint32_t h = mix(uint32_t(number % 10) * 7717U + uint32_t(y) * 131U + uint32_t(column % 10));
        return h % 100 < 40 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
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
    // What the window shows before it is scrolled.
    QImage firstView() const {
        QImage out(pageWidth, viewHeight, QImage::Format_RGB32);
        QPainter p(&out);
        p.drawImage(QPoint(0, kind.headerHeight), document, QRect(0, 0, pageWidth, body()));
        if (kind.headerHeight > 0)
            p.drawImage(0, 0, header);
        if (kind.footerHeight > 0)
            p.drawImage(0, viewHeight - kind.footerHeight, footer);
        return out;
    }
    // How far the page is scrolled as it was last painted whole.
    int shownScroll() const { return shown_; }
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
        if (event->region().boundingRect().bottom() >= kind.headerHeight + body() - 1)
            shown_ = scroll_; // the last band is painted: the whole body shows this scroll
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
    int shown_ = 0;
};

// Every core kept busy for as long as it lives, as another job on the computer would; at the lowest
// priority (niceness 19), so that it takes only time nothing else wants and leaves a scenario running
// beside this one alone. It lives as long as the scenario's busy part, and ends with it in any case.
class BusyCores {
public:
    BusyCores() {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            burners_.emplace_back([this] {
                ::setpriority(PRIO_PROCESS, id_t(::gettid()), 19);
                volatile uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    spin = spin * 6364136223846793005ULL + 1;
            });
    }
    ~BusyCores() {
        stop_ = true;
        for (std::thread& burner : burners_)
            burner.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> burners_;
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

    // Home → Scrolling, the page's rectangle dragged out, Start or Start & Auto Scroll (wrap in
    // ASSERT_NO_FATAL_FAILURE).
    void pickPageAndStart(const PageKind& kind, bool automatic) {
        program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
        program.start();
        const std::optional<Screen::Window> home = Screen::waitForWindow(QStringLiteral("Glintframe"), 10000);
        ASSERT_TRUE(home) << "Home did not open";
        const std::optional<QPoint> tile = Screen::waitForTextAt(home->frame, QStringLiteral("Scrolling"), 10000);
        ASSERT_TRUE(tile) << "Home shows no Scrolling tile";
        // The page lies where it leaves the tile free.
        const QPoint at(tile->x() < 960 ? 1920 - pageWidth - 40 : 40, 120);
        page = std::make_unique<ScrollingPage>(kind, at);
        area = QRect(at, QSize(pageWidth, viewHeight));
        const QImage top = page->firstView();
        ASSERT_TRUE(waitFor([&] { return Screen::grab(area).convertToFormat(QImage::Format_RGB32) == top; }, 30000))
            << "the page does not show on the screen";

        User::click(*tile);
        ASSERT_TRUE(waitFor([&] { return overlayShows(); }, 30000)) << "the scrolling picker did not open";
        User::drag(area.topLeft(), area.bottomRight() + QPoint(1, 1));
        below = QRect(area.left(), area.bottom() + 6, area.width(), 74);
        // "Start" by its label; "Start & Auto Scroll" is the filled blue button beside it.
        std::optional<QPoint> start;
        if (automatic)
            waitFor([&] { return bool(start = Screen::findColour(below, QColor(0, 122, 255), 12)); }, 30000);
        else
            start = Screen::waitForTextAt(below, QStringLiteral("Start"), 30000);
        keepScreen(QStringLiteral("scrolling-picked"));
        ASSERT_TRUE(start) << "the setup bar shows no start button";
        User::click(*start);
        // The capture has begun once the rail offers its green button (Finish Capture, or Stop & Open
        // Editor): before, it is still preparing and only offers Cancel.
        ASSERT_TRUE(waitFor([&] { return bool(Screen::findColour(below, QColor(40, 205, 65), 30)); }, 60000))
            << "the capture did not begin";
        keepScreen(QStringLiteral("scrolling-started"));
    }

    // The rail's green button: Finish Capture by hand, Stop & Open Editor in automatic mode.
    void pressFinish() {
        const std::optional<QPoint> finish = Screen::findColour(below, QColor(40, 205, 65), 30);
        ASSERT_TRUE(finish) << "the rail offers no Finish Capture";
        User::click(*finish);
    }

    // The editor opened with the stitched page: Ctrl+S, and the saved file read back.
    void saveFromEditor(int timeoutMs, QImage& saved) {
        const std::optional<Screen::Window> editor = Screen::waitForWindow(QStringLiteral("^Glintframe — "), timeoutMs);
        ASSERT_TRUE(editor) << "the editor did not open with the stitched page";
        ASSERT_TRUE(waitFor(
            [&] {
                const std::optional<Screen::Window> active = Screen::activeWindow();
                return active && active->id == editor->id;
            },
            30000))
            << "the editor does not have the keyboard";
        User::keys(QStringLiteral("ctrl+s"));
        // The file is there once it reads back whole.
        ASSERT_TRUE(waitFor(
            [&] {
                const QStringList files = savedFiles();
                if (files.size() != 1)
                    return false;
                saved = QImageReader(program.saveFolder() + QLatin1Char('/') + files.first()).read();
                return !saved.isNull();
            },
            30000))
            << "no file was saved";
        saved = saved.convertToFormat(QImage::Format_RGB32);
    }

    // The saved picture is the top `rows` rows of the whole page, pixel for pixel.
    static void expectTopOfPage(const QImage& saved, const QImage& whole, int rows) {
        ASSERT_EQ(saved.width(), pageWidth);
        ASSERT_EQ(saved.height(), rows) << "the stitched page has the wrong height";
        for (int y = 0; y < saved.height(); ++y)
            ASSERT_EQ(std::memcmp(saved.constScanLine(y), whole.constScanLine(y), size_t(pageWidth) * 4), 0)
                << "the saved page differs from row " << y;
    }

    // The row of the whole-page table this test is named after: by hand the wheel to the end and Finish
    // Capture, or automatically to the page end; then Ctrl+S in the editor. The saved file is the page.
    void captureThePageThisTestNames();

    void captureWholePage(const PageKind& kind, bool automatic, bool busy) {
        ASSERT_NO_FATAL_FAILURE(pickPageAndStart(kind, automatic));
        std::optional<BusyCores> burners;
        if (busy) {
            // The program's own waits are judged up to here; on a machine kept busy they are not its own.
            program.checkResponsiveness();
            burners.emplace();
        }
        if (automatic) {
            User::moveTo(QPoint(area.right() + 300, area.bottom() - 20)); // the pointer rests elsewhere
        } else {
            User::moveTo(area.center());
            for (int i = 0; i < page->clicksToTheEnd(); ++i) {
                wheelDown();
                QTest::qWait(kind.clickIntervalMs); // the user's pace on the wheel
            }
            // The page has painted its end: what the user sees when they press Finish.
            const int end = kind.documentHeight - page->body();
            ASSERT_TRUE(waitFor([&] { return page->shownScroll() == end; }, 60000)) << "the page did not scroll";
            QTest::qWait(800); // the user's pause before Finish, while the preview catches up
            keepScreen(QStringLiteral("scrolling-scrolled"));
            ASSERT_NO_FATAL_FAILURE(pressFinish());
        }
        QImage saved;
        ASSERT_NO_FATAL_FAILURE(saveFromEditor(automatic ? 240000 : 60000, saved));
        const QImage expected = page->whole();
        expectTopOfPage(saved, expected, expected.height());
    }

    std::unique_ptr<ScrollingPage> page;
    QRect area;
    QRect below;
};

const PageKind slowRepaint{false, 6000, 0, 0, 120, 60, 150};
const PageKind stickyBars{false, 6000, 48, 40, 120, 30, 90};
const PageKind numberedLines{true, 500 * 20, 0, 0, 120, 30, 90};
const PageKind lessThanALine{true, 80 * 20, 0, 0, 7, 30, 90};
// A terminal paging through a long list of numbers: one wheel click moves a whole page, as Space does.
const PageKind terminalPages{false, 300 * 19, 0, 0, viewHeight, 0, 300, true};
} // namespace

// The content jumped two pages between two looks, so nothing joins the new rows to the picture: Finish
// says so, nothing opens as if it were the page, and what was captured is offered as it is.
TEST_F(ScenarioScrolling, TerminalJumpedTwoPagesByHandIsNotOfferedAsTheWholePage) {
    ASSERT_NO_FATAL_FAILURE(pickPageAndStart(terminalPages, false));
    User::moveTo(area.center());
    wheelDown();
    ASSERT_TRUE(waitFor([&] { return page->shownScroll() == viewHeight; }, 30000));
    wheelDown();
    ASSERT_TRUE(waitFor([&] { return page->shownScroll() == 2 * viewHeight; }, 30000));
    ASSERT_NO_FATAL_FAILURE(pressFinish());
    // The rail's title; its message, "Glintframe could not align the final scrolling content.", is too
    // small and faint for the text recogniser.
    const bool said = Screen::waitForText(below, QStringLiteral("Capture failed"), 30000);
    keepScreen(QStringLiteral("scrolling-jumped"));
    ASSERT_TRUE(said) << "the rail says: " << Screen::text(below).toStdString();
    EXPECT_TRUE(Screen::windows(QStringLiteral("^Glintframe — ")).isEmpty()) << "no editor opened by itself";
    // What was captured is offered: the rail's green button now opens it.
    ASSERT_NO_FATAL_FAILURE(pressFinish());
    QImage saved;
    ASSERT_NO_FATAL_FAILURE(saveFromEditor(60000, saved));
    expectTopOfPage(saved, page->whole(), viewHeight);
}

// Stop pressed while the program scrolls: every line that was on screen 0.4 s before is in the picture.
TEST_F(ScenarioScrolling, AutomaticStopMidPageKeepsEveryLineShownBeforeIt) {
    ASSERT_NO_FATAL_FAILURE(pickPageAndStart(slowRepaint, true));
    User::moveTo(QPoint(area.right() + 300, area.bottom() - 20));
    ASSERT_TRUE(waitFor([&] { return page->shownScroll() >= 1500; }, 120000)) << "the page did not scroll";
    const int shownBefore = page->shownScroll();
    QTest::qWait(400); // the 0.4 s between what the user saw and the press
    ASSERT_NO_FATAL_FAILURE(pressFinish());
    QImage saved;
    ASSERT_NO_FATAL_FAILURE(saveFromEditor(60000, saved));
    EXPECT_GE(saved.height(), shownBefore + viewHeight) << "rows on screen before Stop are missing";
    expectTopOfPage(saved, page->whole(), saved.height());
}

namespace {
// The whole-page scenarios, one row each: a page, by hand or automatic, on a quiet machine or while
// another job keeps every core busy (then the matching lags behind the screen and must catch up or
// wait, never misjudge).
struct WholePageRow {
    const char* test;
    const PageKind& kind;
    bool automatic;
    bool busy;
};
const WholePageRow wholePageRows[] = {
    {"SlowRepaintByHand", slowRepaint, false, false},
    {"SlowRepaintAutomatic", slowRepaint, true, false},
    {"StickyHeaderAndFooterByHand", stickyBars, false, false},
    {"StickyHeaderAndFooterAutomatic", stickyBars, true, false},
    {"FiveHundredNumberedLinesByHand", numberedLines, false, false},
    {"FiveHundredNumberedLinesAutomatic", numberedLines, true, false},
    {"LessThanALinePerWheelClickByHand", lessThanALine, false, false},
    {"LessThanALinePerWheelClickAutomatic", lessThanALine, true, false},
    {"SlowRepaintByHandOnABusyMachine", slowRepaint, false, true},
    {"SlowRepaintAutomaticOnABusyMachine", slowRepaint, true, true},
    {"StickyHeaderAndFooterByHandOnABusyMachine", stickyBars, false, true},
    {"StickyHeaderAndFooterAutomaticOnABusyMachine", stickyBars, true, true},
    {"FiveHundredNumberedLinesByHandOnABusyMachine", numberedLines, false, true},
    {"FiveHundredNumberedLinesAutomaticOnABusyMachine", numberedLines, true, true},
    {"LessThanALinePerWheelClickByHandOnABusyMachine", lessThanALine, false, true},
    {"LessThanALinePerWheelClickAutomaticOnABusyMachine", lessThanALine, true, true},
};
} // namespace

void ScenarioScrolling::captureThePageThisTestNames() {
    const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    for (const WholePageRow& row : wholePageRows)
        if (name == QLatin1String(row.test)) {
            captureWholePage(row.kind, row.automatic, row.busy);
            return;
        }
    FAIL() << "no row of the whole-page table is named " << name.toStdString();
}

// Each row is a test of its own (a desktop of its own, and a line of its own in the results).
// clang-format off
TEST_F(ScenarioScrolling, SlowRepaintByHand) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, SlowRepaintAutomatic) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, StickyHeaderAndFooterByHand) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, StickyHeaderAndFooterAutomatic) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, FiveHundredNumberedLinesByHand) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, FiveHundredNumberedLinesAutomatic) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, LessThanALinePerWheelClickByHand) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, LessThanALinePerWheelClickAutomatic) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, SlowRepaintByHandOnABusyMachine) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, SlowRepaintAutomaticOnABusyMachine) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, StickyHeaderAndFooterByHandOnABusyMachine) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, StickyHeaderAndFooterAutomaticOnABusyMachine) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, FiveHundredNumberedLinesByHandOnABusyMachine) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, FiveHundredNumberedLinesAutomaticOnABusyMachine) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, LessThanALinePerWheelClickByHandOnABusyMachine) { captureThePageThisTestNames(); }
TEST_F(ScenarioScrolling, LessThanALinePerWheelClickAutomaticOnABusyMachine) { captureThePageThisTestNames(); }
// clang-format on
