/*
 * Checks the arithmetic that turns crop, padding, inset, ratio, alignment, turns and flips into an
 * output size and a place for the screenshot, without opening a window. Each test fills a
 * presentation, builds a layout from it with the crop and a scale, and compares the results with
 * numbers worked out by hand or maps a rectangle there and back. A changed presentation gets a new
 * layout. In image coordinates y grows upwards, so the top edge of a crop 300 high that starts at
 * 0 is y = 300.
 */
#include "EditorTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace EditorTest;

namespace {

// Puts the crop at the origin, so only its size, the padding, the ratio and the scale affect the
// result.
ScreenshotEditorLayout layoutFor(const QSizeF& crop, double scale, double padding,
                                 ScreenshotEditorAspectRatio ratio = ScreenshotEditorAspectRatio::automatic) {
    ScreenshotEditorPresentation p;
    p.cropRect = QRectF(QPointF(0, 0), crop);
    p.padding = padding;
    p.aspectRatio = ratio;
    return ScreenshotEditorLayout(p, p.cropRect, scale);
}

} // namespace

TEST(EditorLayout, OutputSizeFollowsPaddingAndRatio) {
    const ScreenshotEditorLayout wide = layoutFor(QSizeF(400, 300), 2, 64, ScreenshotEditorAspectRatio::widescreen);
    // The padding makes 528 × 428. Widescreen keeps the height and widens the output: 428 × 16 / 9
    // is 760.9, which becomes 761 points, or 1522 pixels at scale 2.
    EXPECT_DOUBLE_EQ(wide.outputSize().width(), 761);
    EXPECT_DOUBLE_EQ(wide.outputSize().height(), 428);
    EXPECT_EQ(wide.outputPixelSize(), QSize(1522, 856));

    const ScreenshotEditorLayout portrait = layoutFor(QSizeF(400, 300), 1, 0, ScreenshotEditorAspectRatio::portrait);
    // A ratio never cuts into the screenshot: 400 × 300 at 4:5 keeps its width and grows to a
    // height of 500.
    EXPECT_EQ(portrait.outputSize(), QSizeF(400, 500));

    // Negative padding counts as 0, otherwise the output would be smaller than the crop.
    const ScreenshotEditorLayout automatic = layoutFor(QSizeF(400, 300), 1, -5);
    EXPECT_EQ(automatic.outputSize(), QSizeF(400, 300));
}

TEST(EditorLayout, QuarterTurnSwapsTheSides) {
    ScreenshotEditorPresentation p;
    p.cropRect = QRectF(0, 0, 400, 300);
    p.quarterTurns = 1;
    p.padding = 10;
    const ScreenshotEditorLayout l(p, p.cropRect, 1);
    // The crop turns from 400 × 300 to 300 × 400 first; then 10 points are added on each side.
    EXPECT_EQ(l.outputSize(), QSizeF(320, 420));
    EXPECT_EQ(l.screenshotRect(), QRectF(10, 10, 300, 400));
    // The image's top edge lands on the left side, its left edge at the bottom.
    EXPECT_EQ(l.canvasPoint(QPointF(0, 300)), QPointF(10, 10));
    EXPECT_EQ(l.canvasPoint(QPointF(400, 300)), QPointF(10, 410));
}

TEST(EditorLayout, InsetShrinksByTheLongerSide) {
    ScreenshotEditorPresentation p;
    p.cropRect = QRectF(0, 0, 1000, 500);
    p.inset = 80;
    // The longer side goes from 1000 to 944, a factor of 0.944, and the shorter one follows by the
    // same factor: 500 × 0.944 = 472. The proportions stay.
    EXPECT_EQ(ScreenshotEditorLayout(p, p.cropRect, 1).screenshotRect().size(), QSizeF(944, 472));
    p.cropRect = QRectF(0, 0, 50, 50);
    // Taking the same 56 points from a side of 50 would leave less than nothing, so a small crop
    // shrinks by less: 28 points here, to 22.
    EXPECT_EQ(ScreenshotEditorLayout(p, p.cropRect, 1).screenshotRect().size(), QSizeF(22, 22));
}

TEST(EditorLayout, AlignmentPlacesTheScreenshotInTheTwoByOneOutput) {
    ScreenshotEditorPresentation p;
    p.cropRect = QRectF(0, 0, 300, 200);
    p.padding = 40;
    p.aspectRatio = ScreenshotEditorAspectRatio::twoByOne;
    // With padding the content is 380 × 280, and 2:1 widens it to 560 × 280. That gives x = 40 at
    // the left, (560 − 300) / 2 = 130 in the centre and 560 − 300 − 40 = 220 at the right. The
    // height has no room to spare, so y is 40 in every case.
    const struct {
        ScreenshotEditorAlignment alignment;
        QPointF origin;
    } cases[] = {
        {ScreenshotEditorAlignment::topRight, QPointF(220, 40)},
        {ScreenshotEditorAlignment::bottomLeft, QPointF(40, 40)},
        {ScreenshotEditorAlignment::center, QPointF(130, 40)},
        {ScreenshotEditorAlignment::top, QPointF(130, 40)},
        {ScreenshotEditorAlignment::trailing, QPointF(220, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.alignment).toStdString());
        p.alignment = c.alignment;
        const ScreenshotEditorLayout l(p, p.cropRect, 1);
        EXPECT_EQ(l.outputSize(), QSizeF(560, 280));
        EXPECT_EQ(l.screenshotRect().topLeft(), c.origin);
    }
}

TEST(EditorLayout, TooWideRightColumnSitsAtThePadding) {
    // Rounding the output to whole pixels can leave less room than the screenshot plus both paddings
    // (here W = 100 for 100 + 2 × 0.2): the right column then starts at the padding, never left of it.
    ScreenshotEditorPresentation p;
    p.cropRect = QRectF(0, 0, 100, 50);
    p.padding = 0.2;
    p.alignment = ScreenshotEditorAlignment::trailing;
    const ScreenshotEditorLayout l(p, p.cropRect, 1);
    EXPECT_DOUBLE_EQ(l.outputSize().width(), 100);
    const double x = l.screenshotRect().x();
    EXPECT_EQ(x, 0);
    // EXPECT_EQ takes −0.0 for 0, so the sign is checked separately; rounding a small negative
    // position would give −0.0.
    EXPECT_FALSE(std::signbit(x));
    // With room to spare the right edge keeps its padding.
    p.padding = 30;
    EXPECT_EQ(ScreenshotEditorLayout(p, p.cropRect, 1).screenshotRect().x(), 30);
}

TEST(EditorLayout, FlipMirrorsInsideTheCrop) {
    ScreenshotEditorPresentation p;
    p.cropRect = QRectF(100, 50, 400, 300);
    p.flipHorizontal = true;
    const ScreenshotEditorLayout l(p, p.cropRect, 1);
    // The point lies 10 points in from the crop's left edge, so after mirroring it lies 10 from
    // the right: 400 − 10 = 390. Its height above the crop's lower edge stays 10.
    EXPECT_EQ(l.canvasPoint(QPointF(110, 60)), QPointF(390, 10));
}

TEST(EditorLayout, CanvasAndImageRectanglesRoundTripForEveryTurnAndFlip) {
    for (int turns = 0; turns < 4; ++turns) {
        for (bool flip : {false, true}) {
            SCOPED_TRACE(QStringLiteral("turns %1 flip %2").arg(turns).arg(flip).toStdString());
            ScreenshotEditorPresentation p;
            p.cropRect = QRectF(100, 50, 400, 300);
            p.quarterTurns = turns;
            p.flipHorizontal = flip;
            // Adds the vertical flip to the last turn only, so that it is also tried together with
            // the horizontal one.
            p.flipVertical = turns == 3;
            p.padding = 20;
            p.inset = 12;
            const ScreenshotEditorLayout l(p, p.cropRect, 2);
            const QRectF r(150, 80, 60, 40);
            // The inset makes the drawing scale differ from 1, so the way back has to undo scaling
            // as well as turn, flip and offset. The tolerance allows for rounding in doubles.
            const QRectF back = l.imageRect(l.canvasRect(r));
            EXPECT_NEAR(back.x(), r.x(), 1e-9);
            EXPECT_NEAR(back.y(), r.y(), 1e-9);
            EXPECT_NEAR(back.width(), r.width(), 1e-9);
            EXPECT_NEAR(back.height(), r.height(), 1e-9);
            // The crop fills the screenshot rectangle whatever the turn.
            const QRectF crop = l.canvasRect(p.cropRect);
            EXPECT_NEAR(crop.x(), l.screenshotRect().x(), 1e-9);
            EXPECT_NEAR(crop.width(), l.screenshotRect().width(), 1e-9);
        }
    }
}

TEST(EditorLayout, PixelExactOnlyWhenLandingOneToOne) {
    ScreenshotEditorPresentation p;
    p.cropRect = QRectF(10.5, 20, 100, 50.5);
    p.padding = 8;
    // At scale 2 the crop starts at pixel 21 and is 101 pixels high, all whole numbers, so half
    // points do no harm.
    EXPECT_TRUE(ScreenshotEditorLayout(p, p.cropRect, 2).drawsPixelExact(1));
    EXPECT_FALSE(ScreenshotEditorLayout(p, p.cropRect, 2).drawsPixelExact(1.5));
    EXPECT_FALSE(ScreenshotEditorLayout(p, p.cropRect, 1).drawsPixelExact(1)); // 10.5 is half a pixel at 1×
    p.inset = 4;
    // An inset shrinks the screenshot, so its pixels no longer land one to one even at scale 2.
    EXPECT_FALSE(ScreenshotEditorLayout(p, p.cropRect, 2).drawsPixelExact(1));
}
