/*
 * Checks the geometry of the selection frame: resizing by a handle, the handle squares, hit
 * testing, cursors and drawing. In the resize and handle tests y grows upwards, so the top edge is
 * the one with the larger y. The functions get all they need as arguments and the tests share no
 * state.
 */
#include "capture/overlay/SelectionGeometry.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace SelectionGeometry;
using H = SelectionHandle;

TEST(SelectionGeometry, ResizeTable) {
    // The right edge is at 130 and the top at 140. Moving the left edge by 50 puts it at 150, past
    // the right edge, and the result is turned round to run from 130 to 150. Sides shorter than 15
    // grow to 15: with the bottom raised by 40 the height is 0, so the result runs from 140 up to
    // 155.
    const QRectF r(100, 100, 30, 40);
    struct Case {
        const char* what;
        H handle;
        double dx, dy;
        QRectF expected;
    };
    const Case cases[] = {
        {"right grows", H::right, 20, 0, {100, 100, 50, 40}},
        {"right below minimum keeps 15", H::right, -25, 0, {100, 100, 15, 40}},
        {"left past the right edge flips", H::left, 50, 0, {130, 100, 20, 40}},
        {"top moves max y", H::top, 0, 10, {100, 100, 30, 50}},
        {"bottom moves min y", H::bottom, 0, -10, {100, 90, 30, 50}},
        {"bottom up to nothing grows upwards", H::bottom, 0, 40, {100, 140, 30, 15}},
        {"topLeft", H::topLeft, -10, 5, {90, 100, 40, 45}},
        {"topRight", H::topRight, 10, -5, {100, 100, 40, 35}},
        {"bottomRight", H::bottomRight, 10, 10, {100, 110, 40, 30}},
        {"bottomLeft", H::bottomLeft, 5, -5, {105, 95, 25, 45}},
        {"top dragged below the bottom flips", H::top, 0, -60, {100, 80, 30, 20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resize(r, c.handle, c.dx, c.dy), c.expected) << c.what;

    // none: normalised and grown to the minimum only.
    EXPECT_EQ(resize(QRectF(50, 50, -10, 5), H::none, 99, 99), QRectF(40, 50, 15, 15));
    // Without a handle the movement is ignored.
    EXPECT_EQ(resize(r, H::none, 5, 5), r);
}

TEST(SelectionGeometry, HandleSquaresAndHitTest) {
    const QRectF r(100, 100, 200, 100);
    const auto rects = handleRects(r);
    ASSERT_EQ(rects.size(), 8);
    // Squares of 8 are centred on the corners and edge midpoints: the top left corner (100, 200)
    // gives an origin of (96, 196).
    EXPECT_EQ(rects[0], std::make_pair(H::topLeft, QRectF(96, 196, 8, 8)));
    EXPECT_EQ(rects[1], std::make_pair(H::top, QRectF(196, 196, 8, 8)));
    EXPECT_EQ(rects[7], std::make_pair(H::left, QRectF(96, 146, 8, 8)));

    struct Case {
        QPointF p;
        H expected;
    };
    // The tolerance of 8 widens the square on all sides, so a handle reaches 12 from its centre.
    // The low edge counts and the high edge does not: around x = 300, 288 hits while 312 misses.
    const Case cases[] = {
        {{300, 150}, H::right},   {{312, 150}, H::none},   {{288, 150}, H::right},       {{287.9, 150}, H::none},
        {{100, 200}, H::topLeft}, {{200, 100}, H::bottom}, {{300, 100}, H::bottomRight}, {{200, 150}, H::none},
        {{100, 150}, H::left},    {{88, 150}, H::left},    {{200, 211.9}, H::top},       {{200, 212}, H::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handle(c.p, r, 8), c.expected) << c.p.x() << "," << c.p.y();
}

TEST(SelectionGeometry, HandleCasesCursorsAndBrackets) {
    EXPECT_EQ(SelectionHandles::allCases().size(), 9);
    EXPECT_EQ(SelectionHandles::fromRawValue(8), H::left);
    EXPECT_EQ(SelectionHandles::fromRawValue(0), H::none);
    // Raw values run from 0 for none to 8 for left, so 9 has no handle.
    EXPECT_FALSE(SelectionHandles::fromRawValue(9));
    EXPECT_EQ(SelectionHandles::cursor(H::top), Qt::SizeVerCursor);
    EXPECT_EQ(SelectionHandles::cursor(H::left), Qt::SizeHorCursor);
    EXPECT_EQ(SelectionHandles::cursor(H::topLeft), Qt::ArrowCursor);
    EXPECT_EQ(bracketLength(QRectF(0, 0, 20, 10)), 5);
    EXPECT_EQ(bracketLength(QRectF(0, 0, 100, 100)), 16);
}

TEST(SelectionGeometry, DrawingShowsBracketsAndEdgeHandlesOnly) {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(Qt::red);
    // Kept for comparison: drawSelection() must leave the caller's red pen in place.
    const QPen before = painter.pen();
    drawSelection(painter, QRectF(50, 50, 100, 100));
    EXPECT_EQ(painter.pen(), before) << "the painter's state is restored";
    painter.end();

    // Leaves room for blended edges: up to 39 of difference per colour channel is accepted.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    // The sample points lie 8 along the arms from a corner, at edge midpoints, and at x = 80,
    // clear of both the 16 long bracket and the handle at 100.
    const QColor accent = accentColor();
    EXPECT_TRUE(near(image.pixelColor(58, 50), accent)) << "corner bracket arm";
    EXPECT_TRUE(near(image.pixelColor(50, 58), accent)) << "corner bracket arm";
    EXPECT_TRUE(near(image.pixelColor(100, 50), Qt::white)) << "edge handle fill";
    EXPECT_TRUE(near(image.pixelColor(150, 100), Qt::white)) << "edge handle fill";
    const QColor outline = image.pixelColor(80, 50);
    EXPECT_GT(outline.red(), 80) << "outline between handles";
    // Compares the pixel with a grey of its own red value: translucent white over black gives
    // equal channels.
    EXPECT_TRUE(near(outline, QColor(outline.red(), outline.red(), outline.red()))) << "the outline is white";
    EXPECT_TRUE(near(image.pixelColor(100, 100), Qt::black)) << "inside stays untouched";
}
