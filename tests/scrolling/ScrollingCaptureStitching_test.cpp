/*
 * Checks stacking of image strips, preview scaling and the placement of panels around a selected
 * area, using in-memory images and rectangles with no window shown. The stacking test cuts a known
 * page into pieces, appends them in order and compares the rendered whole with the source. The
 * layout tests run tables of selections through the same placement call and test the returned
 * rectangles against each other, against the crop and against the visible area. Optional panels
 * are asserted present before they are dereferenced, so a missing one ends the test instead of
 * reading an empty optional.
 */
#include "ScrollingFrames.h"
#include "scrolling/ScrollingCaptureAccumulator.h"
#include "scrolling/ScrollingCapturePanelLayout.h"

#include <gtest/gtest.h>

TEST(ScrollingCaptureAccumulatorTest, StripsOfTheRightWidthStackIntoOneImageTopFirst) {
    const QImage page = pageWindow(SyntheticScrollingPage::documentPixel, 0, 900, 200);
    ScrollingCaptureAccumulator accumulator(page.copy(0, 0, 200, 500));
    struct Case {
        QImage strip;
        bool added;
    };
    // The accepted strips continue where the first 500 rows end: 500 + 250 + 150 = 900. The
    // rejected ones sit between them, one pixel too narrow, one too wide and one without rows, so
    // a refusal must also leave the accumulator able to take the next good strip.
    for (const Case& c : {Case{page.copy(0, 500, 200, 250), true}, Case{page.copy(0, 0, 199, 40), false},
                          Case{page.copy(0, 0, 201, 40), false}, Case{QImage(200, 0, QImage::Format_RGB32), false},
                          Case{page.copy(0, 750, 200, 150), true}}) {
        const int before = accumulator.totalHeight();
        EXPECT_EQ(accumulator.append(c.strip), c.added) << c.strip.width() << "x" << c.strip.height();
        EXPECT_EQ(accumulator.totalHeight(), before + (c.added ? c.strip.height() : 0));
    }
    // Rendering is called on an rvalue, so the accumulator must not be used after this line.
    const std::optional<QImage> whole = std::move(accumulator).renderImage();
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, page);
}

TEST(ScrollingCaptureAccumulatorTest, PreviewsFitTheirBoxScalingUpOrDown) {
    ScrollingCaptureAccumulator tall(QImage(1000, 20000, QImage::Format_RGB32));
    // The tighter side sets the scale: min(400/1000, 600/20000) = 0.03 gives 30 × 600. The small
    // image below grows by min(400/100, 600/50) = 4. Only sizes are compared, so the images'
    // pixels can stay uninitialised.
    EXPECT_EQ(tall.renderPreview(400, 600)->size(), QSize(30, 600));
    ScrollingCaptureAccumulator small(QImage(100, 50, QImage::Format_RGB32));
    EXPECT_EQ(small.renderPreview(400, 600)->size(), QSize(400, 200));
    EXPECT_FALSE(small.renderPreview(0, 600));
}

namespace {
// A 1920 × 1080 screen with a 24-point panel along its top.
const QRect visible(0, 24, 1920, 1056);
const QSize rail(294, 40);
const QSize caption(190, 27);

void expectNothingOverTheCrop(const ScrollingCapturePanelPlacement& p, const char* name) {
    EXPECT_FALSE(p.rail.intersects(p.crop)) << name;
    EXPECT_FALSE(p.preview && p.preview->intersects(p.crop)) << name;
    EXPECT_FALSE(p.caption && p.caption->intersects(p.crop)) << name;
    for (const QRect& piece : p.borderPieces)
        EXPECT_FALSE(piece.intersects(p.crop)) << name << ": border piece";
    // QRect::contains accepts shared edges, so this alone would pass for a ring equal to the crop.
    EXPECT_TRUE(p.ring.contains(p.crop)) << name << ": the ring goes round the crop";
}
} // namespace

TEST(ScrollingCapturePanelLayoutTest, PanelsGoAroundTheAreaAndNeverOverIt) {
    struct Case {
        const char* name;
        QRect selection;
        std::optional<QPoint> preview; // expected top-left, or none when hidden
        bool railBelow;
        bool cropShrinks;
    };
    const int previewHeight = ScrollingCapturePanelLayout::previewHeight(visible);
    // "left edge" has no room on the left (10 - 210 is negative), so the preview moves to the
    // right at x = 730. "wide" has room on neither side. "bottom edge" ends at y = 1060, leaving
    // 20 rows for a 40-row rail, which therefore goes above.
    const Case cases[] = {
        {"middle", QRect(600, 200, 700, 500), QPoint(600 - 6 - 14 - 190, 450 - previewHeight / 2), true, false},
        {"left edge", QRect(10, 200, 700, 500), QPoint(10 + 700 + 6 + 14, 450 - previewHeight / 2), true, false},
        {"wide", QRect(100, 200, 1720, 500), std::nullopt, true, false},
        {"bottom edge", QRect(600, 500, 700, 560), QPoint(600 - 6 - 14 - 190, 780 - previewHeight / 2), false, false},
        {"whole screen", QRect(0, 24, 1920, 1056), std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        const ScrollingCapturePanelPlacement p =
            ScrollingCapturePanelLayout::place(c.selection, visible, rail, caption);
        expectNothingOverTheCrop(p, c.name);
        ASSERT_EQ(p.preview.has_value(), c.preview.has_value()) << c.name;
        if (c.preview) {
            QPoint expected = *c.preview;
            // QRect::bottom() is the last row inside, hence the + 1. The preview's top stays
            // between 36 and 1068 - previewHeight, 12 points clear of both ends.
            expected.setY(std::clamp(expected.y(), visible.top() + 12, visible.bottom() + 1 - previewHeight - 12));
            EXPECT_EQ(p.preview->topLeft(), expected) << c.name;
        }
        // Measured from the returned crop, not the selection: a full-screen selection has nothing
        // below it until the crop shrinks.
        EXPECT_EQ(p.rail.top() > p.crop.bottom(), c.railBelow) << c.name;
        EXPECT_EQ(p.crop != c.selection, c.cropShrinks) << c.name;
        EXPECT_TRUE(visible.contains(p.rail)) << c.name;
        if (c.cropShrinks) {
            EXPECT_EQ(p.crop.width(), c.selection.width()) << c.name;
            // With the 40-row rail inside the visible area its top is at most 1040, so the crop's
            // last row is at most 1022.
            EXPECT_LE(p.crop.bottom() + 6 + 12, p.rail.top()) << c.name << ": the crop gave up the rail's strip";
        }
    }
}

// On a small screen (683 × 384 and 960 × 540 points, a 12-point panel along the top) an area in the
// lower right sends the rail above it: the rail goes above the caption, and the preview gives up the
// height the rail takes beside it, so no panel lies over another, whether the rail shows one line or a
// message over several.
TEST(ScrollingCapturePanelLayoutTest, OnASmallScreenNoPanelLiesOverAnother) {
    struct Case {
        const char* name;
        QRect visible;
        QRect selection;
        QSize rail;
    };
    // Both selections end 24 points above the bottom of the visible area, too little for even the
    // 40-point rail.
    const Case cases[] = {
        {"683 × 384", QRect(0, 12, 683, 372), QRect(409, 192, 250, 168), QSize(294, 40)},
        {"683 × 384, a message", QRect(0, 12, 683, 372), QRect(409, 192, 250, 168), QSize(520, 70)},
        {"960 × 540", QRect(0, 12, 960, 528), QRect(576, 270, 360, 246), QSize(294, 40)},
        {"960 × 540, a message", QRect(0, 12, 960, 528), QRect(576, 270, 360, 246), QSize(600, 86)},
    };
    for (const Case& c : cases) {
        const ScrollingCapturePanelPlacement p =
            ScrollingCapturePanelLayout::place(c.selection, c.visible, c.rail, caption);
        expectNothingOverTheCrop(p, c.name);
        ASSERT_TRUE(p.caption) << c.name;
        ASSERT_TRUE(p.preview) << c.name;
        EXPECT_LT(p.rail.bottom(), p.caption->top()) << c.name << ": the rail goes above the caption";
        EXPECT_FALSE(p.preview->intersects(p.rail)) << c.name;
        EXPECT_FALSE(p.preview->intersects(*p.caption)) << c.name;
        EXPECT_GE(p.preview->height(), ScrollingCapturePanelLayout::previewMinimumHeight) << c.name;
        for (const QRect& panel : {p.rail, *p.caption, *p.preview})
            EXPECT_TRUE(c.visible.contains(panel)) << c.name;
    }
}
