/*
 * Checks how two grabs of a scrolling page are placed against each other, on synthetic pages whose
 * true offset is known. A page is drawn as a function of row and column, cut to a window at some
 * offset, wrapped as a frame and prepared; the matcher's answer is then compared with the offset
 * the window was cut at. Later tests go past the plain move: torn repaints, bands that stay put,
 * seams and appended rows. The seam and appended-row checks take raw frames with their row hashes
 * instead of prepared ones. No state is shared between tests, and the noise is seeded, so they can
 * run in any order.
 */
#include "ScrollingFrames.h"
#include "scrolling/ScrollingCaptureMatcher.h"

#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace ScrollingCaptureMatcher;
using Kind = ScrollingCaptureMatchResult::Kind;

namespace {
constexpr int height = 600;
// With 600 rows this is 540: two frames that far apart still share 60 rows.
constexpr int largest = height - 60; // the minimum overlap is 10 % of the frame

PreparedFrame prepared(const ScrollingCaptureFrame& frame) {
    std::optional<PreparedFrame> p = prepare(frame);
    EXPECT_TRUE(p);
    // A failed preparation is recorded by the expectation above, and the test goes on with an
    // empty frame instead of reading an empty optional.
    return p.value_or(PreparedFrame{});
}

PreparedFrame page(const PagePixel& pixel, int offset, int rows = height) {
    return prepared(ScrollingCaptureFrame::fromImage(pageWindow(pixel, offset, rows, 320), 0));
}

// The frame with every channel moved by up to ±`levels`.
PreparedFrame noisy(int offset, int levels, quint32 seed) {
    QImage image = pageWindow(SyntheticScrollingPage::documentPixel, offset, height, 320);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The upper bound of bounded() is exclusive, hence levels + 1. The clamp matters
            // because qRgb keeps only the low 8 bits: 255 + 1 would turn into 0, a jump far larger
            // than the noise meant.
            auto jitter = [&](int c) { return std::clamp(c + random.bounded(-levels, levels + 1), 0, 255); };
            line[x] = qRgb(jitter(qRed(line[x])), jitter(qGreen(line[x])), jitter(qBlue(line[x])));
        }
    }
    return prepared(ScrollingCaptureFrame::fromImage(image, 0));
}

// Turns a result into one string, such as "down 137", so that a failed comparison prints both
// outcomes readably. The movement is read only once the two kinds without one are ruled out.
std::string describe(const ScrollingCaptureMatchResult& r) {
    if (r.kind == Kind::unchanged)
        return "unchanged";
    if (r.kind == Kind::noMatch)
        return "noMatch";
    return (r.movement.direction == ScrollingCaptureDirection::down ? "down " : "up ") +
           std::to_string(r.movement.pixelOffset);
}
} // namespace

TEST(ScrollingCaptureMatcherTest, TextPagesMovedByAnyReachableOffsetAreFoundInBothDirections) {
    const PreparedFrame top = page(SyntheticScrollingPage::documentPixel, 0);
    for (int k : {1, 7, 15, 16, 137, largest}) {
        const PreparedFrame below = page(SyntheticScrollingPage::documentPixel, k);
        EXPECT_EQ(describe(detectMovement(top, below)), "down " + std::to_string(k));
        EXPECT_EQ(describe(detectMovement(below, top)), "up " + std::to_string(k));
        // Only the lower frame is noisy. Using k and k + 1 as seeds keeps the two noise levels
        // from sharing one random sequence.
        EXPECT_EQ(describe(detectMovement(top, noisy(k, 1, k))), "down " + std::to_string(k)) << "±1 level";
        EXPECT_EQ(describe(detectMovement(top, noisy(k, 3, k + 1))), "down " + std::to_string(k)) << "±3 levels";
    }
    // At 541 rows the frames share 59, one fewer than the minimum of 60, so even a perfect match
    // there must not be reported.
    EXPECT_EQ(describe(detectMovement(top, page(SyntheticScrollingPage::documentPixel, largest + 1))), "noMatch")
        << "no search reaches past the minimum overlap";
}

TEST(ScrollingCaptureMatcherTest, FramesThatDifferByLessThanTheUnchangedThresholdAreUnchanged) {
    const PreparedFrame frame = page(SyntheticScrollingPage::documentPixel, 300);
    EXPECT_EQ(describe(detectMovement(frame, frame)), "unchanged");
    EXPECT_EQ(describe(detectMovement(frame, noisy(300, 3, 9))), "unchanged");
}

TEST(ScrollingCaptureMatcherTest, RepeatingRowsAreAmbiguousUntilOneDistinctiveLineSettlesThem) {
    // The stripes repeat every 24 rows, so a move of 36 looks just like one of 12 or 60, or one of
    // 12 upward. Nothing in the pixels can decide, and a guess would corrupt the page.
    EXPECT_EQ(describe(detectMovement(page(stripePixel, 0), page(stripePixel, 36))), "noMatch");
    // One line of text in the middle of the stripes.
    const PagePixel marked = [](int row, int x) {
        // These 16 rows sit at 300 in the first frame and at 264 in the second, so of all the
        // equally good stripe offsets only 36 also lines up the text.
        return row >= 300 && row < 316 ? SyntheticScrollingPage::documentPixel(row, x) : stripePixel(row, x);
    };
    EXPECT_EQ(describe(detectMovement(page(marked, 0), page(marked, 36))), "down 36");
}

TEST(ScrollingCaptureMatcherTest, AFailingOrMisleadingRegistrationStillFindsTheOffset) {
    const PreparedFrame top = page(SyntheticScrollingPage::documentPixel, 0);
    const PreparedFrame below = page(SyntheticScrollingPage::documentPixel, 211);
    const Registration failing = [](const PreparedFrame&, const PreparedFrame&) { return std::optional<double>(); };
    // The misleading answer is far from 211 whether it is read as frame rows or on the 512-row
    // scale used further down, where 37 comes to about 43 rows. Passing therefore needs more than
    // a search around the registration's answer.
    const Registration wrong = [](const PreparedFrame&, const PreparedFrame&) { return std::optional<double>(37.0); };
    EXPECT_EQ(describe(detectMovement(top, below, failing)), "down 211");
    EXPECT_EQ(describe(detectMovement(top, below, wrong)), "down 211");
}

TEST(ScrollingCaptureMatcherTest, TiesGoToTheOffsetNearestThePredictionThenToTheEarlierCandidate) {
    const PreparedFrame a = page(stripePixel, 0);
    const PreparedFrame b = page(stripePixel, 36);
    // Every offset 12 rows past a multiple of the 24-row period scores the same, in both directions;
    // without a rival margin the one nearest the prediction wins.
    EXPECT_EQ(searchRange(a, b, 1, 100, 50, 0.0)->pixelOffset, 60);
    // 84 is 4 rows from the prediction and 60 is 20 away, so 84 wins.
    EXPECT_EQ(searchRange(a, b, 1, 100, 80, 0.0)->pixelOffset, 84);
    const std::optional<ScrollingCaptureMovement> even = searchRange(a, b, 1, 100, 48, 0.0);
    ASSERT_TRUE(even);
    EXPECT_EQ(even->pixelOffset, 36) << "equally near 36 and 60: the earlier candidate stays";
    // Moving up by 36 fits the stripes equally well, so this also pins down which direction
    // survives a tie.
    EXPECT_EQ(even->direction, ScrollingCaptureDirection::down);
    EXPECT_FALSE(searchRange(a, b, 1, 100, 50, 0.005)) << "with the margin the rivals make it ambiguous";
}

TEST(ScrollingCaptureMatcherTest, PhaseCorrelationLandsWithinTheGuidedWindowOnTextPhotosAndSparsePages) {
    const double rowsPerThumbRow = double(height) / 512.0;
    // One thumb row stands for 600 / 512, about 1.17 frame rows. Six of them make 7.03, rounded up
    // to a window of 8 rows.
    const int window = int(std::ceil(6 * rowsPerThumbRow));
    struct Page {
        const char* name;
        PagePixel pixel;
    };
    for (const Page& p :
         {Page{"text", SyntheticScrollingPage::documentPixel}, Page{"photo", photoPixel}, Page{"sparse", sparsePixel}})
        for (int k : {12, 120, 333}) {
            const std::optional<double> ty = phaseCorrelation(page(p.pixel, 40), page(p.pixel, 40 + k));
            ASSERT_TRUE(ty) << p.name << " " << k;
            // The sign of the estimate is dropped: only the distance is checked here, not the
            // direction.
            EXPECT_LE(std::abs(std::abs(*ty) * rowsPerThumbRow - k), window) << p.name << " " << k;
        }
}

TEST(ScrollingCaptureMatcherTest, ABandThatStaysPutAtTheBottomIsAFooterButPlainScrollingIsNot) {
    auto framed = [](int offset) {
        QImage image = pageWindow(SyntheticScrollingPage::documentPixel, offset, height, 320);
        const QImage footer = SyntheticScrollingPage::band(320, 40, 2);
        // The band overwrites rows 560 to 599 after the page is cut, so it is the same in both
        // frames while the page behind it moves by 90.
        for (int y = 0; y < 40; ++y)
            std::memcpy(image.scanLine(height - 40 + y), footer.constScanLine(y), 320 * 4);
        return prepared(ScrollingCaptureFrame::fromImage(image, 0));
    };
    const ScrollingCaptureMovement down{ScrollingCaptureDirection::down, 90, 0};
    EXPECT_EQ(footerRows(framed(0), framed(90), down), 40);
    EXPECT_EQ(footerRows(page(SyntheticScrollingPage::documentPixel, 0),
                         page(SyntheticScrollingPage::documentPixel, 90), down),
              0);
}

TEST(ScrollingCaptureMatcherTest, LinesThatDifferOnlyInTheirNumbersAreToldApartByWholeRows) {
    // 800 columns wide: the numbers fill 32 of them, too few for the narrow comparison buffer.
    auto numbered = [](int offset) {
        return prepared(ScrollingCaptureFrame::fromImage(pageWindow(numberedLinePixel, offset, height, 800), 0));
    };
    const PreparedFrame top = numbered(0);
    // A numbered line is 20 rows high, so at 20, 40, 60 and 400 the lines fall exactly onto other
    // lines and only the digits tell a right offset from a wrong one. The other offsets fall
    // between lines.
    for (int k : {1, 7, 20, 40, 60, 137, 400})
        EXPECT_EQ(describe(detectMovement(top, numbered(k))), "down " + std::to_string(k)) << k;
    EXPECT_EQ(describe(detectMovement(numbered(100), top)), "up 100");
    EXPECT_EQ(describe(detectMovement(top, numbered(0))), "unchanged");
}

TEST(ScrollingCaptureMatcherTest, AFrameCaughtHalfwayThroughItsRepaintIsNotPlaced) {
    auto frame = [](const QImage& image) { return prepared(ScrollingCaptureFrame::fromImage(image, 0)); };
    const PagePixel pixel = SyntheticScrollingPage::documentPixel;
    const PreparedFrame before = frame(pageWindow(pixel, 0, height, 320));
    for (int painted : {150, 300, 420}) {
        // The top `painted` rows show the page at 90 and the rest still show it at 0. Each part
        // fits one offset well, and neither offset holds for the whole frame.
        const PreparedFrame torn = frame(tornWindow(pixel, 0, 90, painted, height, 320));
        EXPECT_EQ(describe(detectMovement(before, torn)), "noMatch") << painted << " rows repainted";
    }
    EXPECT_EQ(describe(detectMovement(before, frame(tornWindow(pixel, 0, 90, height, height, 320)))), "down 90")
        << "once painted completely it is placed";
}

TEST(ScrollingCaptureMatcherTest, ASeamHoldsOnlyWhenTheOverlapMatchesAndTheNewRowsWerePainted) {
    const PagePixel pixel = numberedLinePixel;
    auto frame = [](const QImage& image) { return ScrollingCaptureFrame::fromImage(image, 0); };
    const ScrollingCaptureFrame before = frame(pageWindow(pixel, 0, height, 800));
    const ScrollingCaptureFrame after = frame(pageWindow(pixel, 120, height, 800));
    // The top 480 rows are at 120 and the lowest 120 still at 0. The overlap for a move of 120 is
    // thus perfect, and only the rows that would be appended are wrong.
    const ScrollingCaptureFrame stale = frame(tornWindow(pixel, 0, 120, height - 120, height, 800));
    auto holds = [&](const ScrollingCaptureFrame& next, int offset) {
        return seamHolds(before, hashRows(before), next, hashRows(next), offset, 0);
    };
    EXPECT_TRUE(holds(after, 120));
    // The true move is 120; 100 lays each line on its neighbour, which looks the same apart from
    // the number.
    EXPECT_FALSE(holds(after, 100)) << "one line off";
    EXPECT_FALSE(holds(after, 140)) << "one line off the other way";
    EXPECT_FALSE(holds(stale, 120)) << "the new rows still show the old picture";
}

TEST(ScrollingCaptureMatcherTest, APageThatJumpedOutOfReachIsNoMatchEvenWhereTheNarrowBufferSeesLittle) {
    struct Case {
        const char* name;
        PagePixel pixel;
        int from;
        int to;
        std::string expected;
    };
    // The jumps are whole numbers of lines: 35 * 19 = 665 rows for the column, 1200 = 60 * 20 for
    // the numbered lines. Lines can then still fall onto lines at a wrong offset, although the
    // frames share no page rows. The move of 95 and the unmoved frame guard against refusing
    // everything on such sparse pages.
    const Case cases[] = {
        {"a 40-px text column, one page on", textColumnPixel, 0, 35 * 19, "noMatch"},
        {"a 40-px text column, two pages on", textColumnPixel, 0, 70 * 19, "noMatch"},
        {"wide lines that differ only in their numbers, two pages on", numberedLinePixel, 0, 2 * height, "noMatch"},
        {"a 40-px text column, five lines on", textColumnPixel, 0, 5 * 19, "down 95"},
        {"a 40-px text column that did not move", textColumnPixel, 19 * 70, 19 * 70, "unchanged"},
    };
    for (const Case& c : cases) {
        const auto frame = [&](int offset) {
            return prepared(ScrollingCaptureFrame::fromImage(pageWindow(c.pixel, offset, height, 800), 0));
        };
        EXPECT_EQ(describe(detectMovement(frame(c.from), frame(c.to))), c.expected) << c.name;
    }
}

TEST(ScrollingCaptureMatcherTest, StickyBandsAroundALargeStepAreNotTakenForAHalfPaintedFrame) {
    // A window 560 rows high with a header of 48 rows and a footer of 40 over its scrolled body.
    constexpr int view = 560;
    constexpr int header = 48;
    constexpr int footer = 40;
    // 560 - 48 - 40 leaves 472 rows. At a step of 400 only 72 body rows are shared, fewer than the
    // 88 band rows that stay put, so the bands must not outvote the body.
    constexpr int body = view - header - footer;
    const QImage top = SyntheticScrollingPage::band(320, header, 1);
    const QImage bottom = SyntheticScrollingPage::band(320, footer, 2);
    auto framed = [&](QImage bodyRows) {
        QImage image(320, view, QImage::Format_RGB32);
        QPainter p(&image);
        p.drawImage(0, 0, top);
        p.drawImage(0, header, bodyRows);
        p.drawImage(0, view - footer, bottom);
        // The painter would otherwise stay active on the image until the lambda returns, after the
        // image has been read.
        p.end();
        return prepared(ScrollingCaptureFrame::fromImage(image, 0));
    };
    const PagePixel pixel = SyntheticScrollingPage::documentPixel;
    const PreparedFrame before = framed(pageWindow(pixel, 0, body, 320));
    for (int step : {120, 240, 360, 400})
        EXPECT_EQ(describe(detectMovement(before, framed(pageWindow(pixel, step, body, 320)))),
                  "down " + std::to_string(step))
            << step;
    // Here body rows really do lag: 322 of the 472 are old at 150 painted, 172 at 300. Tolerating
    // the bands must not let these through.
    for (int painted : {150, 300})
        EXPECT_EQ(describe(detectMovement(before, framed(tornWindow(pixel, 0, 120, painted, body, 320)))), "noMatch")
            << "caught with " << painted << " rows of the body repainted";
}

TEST(ScrollingCaptureMatcherTest, ALaterGrabBearsOutOrContradictsTheRowsAppendedLast) {
    // The last frame was placed 240 rows below the one before it (56 for the numbered lines, moved
    // less than a line a click): its lowest rows of that many were appended. It may have been grabbed
    // while its lowest lines still showed an earlier scroll position.
    using Grab = std::function<QImage(const PagePixel&)>;
    auto at = [](int offset) -> Grab {
        // The offset is captured by value because the returned grab runs after at() has returned;
        // torn() copies its arguments for the same reason.
        return [offset](const PagePixel& pixel) { return pageWindow(pixel, offset, height, 320); };
    };
    auto torn = [](int earlier, int offset, int painted) -> Grab {
        return [=](const PagePixel& pixel) { return tornWindow(pixel, earlier, offset, painted, height, 320); };
    };
    struct Case {
        const char* name;
        PagePixel pixel;
        Grab last;
        int appended;
        Grab later;
        // The move found from the last frame to the later one, such as 360 - 240 = 120, or empty
        // when none is given.
        std::optional<int> move;
        LaterGrab expected;
    };
    const PagePixel text = SyntheticScrollingPage::documentPixel;
    // With 240 rows appended, the doubtful rows are 360 to 599 of the last frame; painted only to
    // 500, its lowest 100 still show the page from 120. An identical second grab proves nothing,
    // since it may be just as stale. In the numbered case the stale rows come from 49 and the
    // later grab is at 56, so they agree with a false move of 7 although the window stayed at 56;
    // the verdict must still be contradicted.
    const Case cases[] = {
        {"painted, then scrolled on", text, at(240), 240, at(360), 120, LaterGrab::shown},
        {"painted, then the same picture", text, at(240), 240, at(240), std::nullopt, LaterGrab::nothing},
        {"a band short, then painted in place", text, torn(120, 240, 500), 240, at(240), std::nullopt,
         LaterGrab::contradicted},
        {"two bands short, then scrolled on", text, torn(120, 240, 400), 240, at(360), 120, LaterGrab::contradicted},
        {"a band short, grabbed alike again", text, torn(120, 240, 500), 240, torn(120, 240, 500), std::nullopt,
         LaterGrab::nothing},
        {"numbered lines a click short, then painted in place (taken for a move of one click)", numberedLinePixel,
         torn(49, 56, 560), 56, at(56), 7, LaterGrab::contradicted},
        {"numbered lines painted, then a click on", numberedLinePixel, at(56), 56, at(63), 7, LaterGrab::shown},
    };
    for (const Case& c : cases) {
        const ScrollingCaptureFrame last = ScrollingCaptureFrame::fromImage(c.last(c.pixel), 0);
        const ScrollingCaptureFrame later = ScrollingCaptureFrame::fromImage(c.later(c.pixel), 0);
        EXPECT_EQ(judgeAppendedRows(last, hashRows(last), later, hashRows(later), c.move, c.appended, 0), c.expected)
            << c.name;
    }
}
