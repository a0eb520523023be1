/*
 * Checks the capture geometry with plain numbers and no widget. Tables feed a press, a release and
 * a drag flag to selectionOnRelease, then a selection and a panel height to chooseSide, whose
 * answer goes on to panelFrame. These rectangles are y-up: y() is the lower edge on screen,
 * although QRectF calls it top(). The last test covers the flip to widget coordinates, where y
 * runs down.
 */
#include "intelligent/IntelligentCaptureGeometry.h"

#include <gtest/gtest.h>

namespace G = IntelligentCaptureGeometry;

namespace {
DetectedWindow window(uint32_t id, QRectF bounds) {
    DetectedWindow w;
    w.windowID = id;
    w.localBounds = bounds;
    w.globalBounds = bounds;
    return w;
}

const QRectF screen(0, 0, 1440, 900);
// The list runs front to back. Both windows contain (120, 120) and window 1 is expected there;
// (60, 60) lies in window 2 alone, as window 1 starts at 100.
const QList<DetectedWindow> windows = {window(1, {100, 100, 400, 300}), window(2, {50, 50, 800, 600})};
} // namespace

TEST(IntelligentSelection, ReleaseTable) {
    struct Case {
        const char* name;
        QPointF press, release;
        bool dragged;
        std::optional<QRectF> rect;
        std::optional<uint32_t> windowID;
    };
    const Case cases[] = {
        // A click that moves 3 pt is still a click: it picks the window pressed, not the one released over.
        {"3 pt click selects the pressed window", {120, 120}, {123, 120}, false, QRectF(100, 100, 400, 300), 1},
        {"click lands on the back window", {60, 60}, {600, 500}, false, QRectF(50, 50, 800, 600), 2},
        {"click on no window selects nothing", {1000, 800}, {1000, 800}, false, std::nullopt, std::nullopt},
        {"10 x 40 drag selects nothing", {200, 200}, {210, 240}, true, std::nullopt, std::nullopt},
        {"15 x 15 drag is an area", {200, 200}, {215, 215}, true, QRectF(200, 200, 15, 15), std::nullopt},
        {"drag backwards spans the same area", {300, 300}, {200, 250}, true, QRectF(200, 250, 100, 50), std::nullopt},
        {"drag past the edge is clipped", {1400, 850}, {1600, 1000}, true, QRectF(1400, 850, 40, 50), std::nullopt},
    };
    for (const Case& c : cases) {
        // The drag flag is taken as given, not derived from the points: (60, 60) to (600, 500)
        // with false is still a click at the press point.
        const auto selection = G::selectionOnRelease(c.press, c.release, c.dragged, windows, screen);
        ASSERT_EQ(selection.has_value(), c.rect.has_value()) << c.name;
        if (!selection)
            continue;
        EXPECT_EQ(selection->rect, *c.rect) << c.name;
        EXPECT_EQ(selection->window ? std::optional<uint32_t>(selection->window->windowID) : std::nullopt, c.windowID)
            << c.name;
    }
}

// Of the window's x 1300 to 1700 and y 800 to 1100, the screen leaves 140 x 100. The threshold is
// a straight-line distance and includes its limit: (2.8, 2.8) is about 3.96 pt away, (4, 0)
// exactly 4.
TEST(IntelligentSelection, WindowPartlyOffScreenIsClippedAndDragThresholdIsFourPoints) {
    const QList<DetectedWindow> offscreen = {window(7, {1300, 800, 400, 300})};
    const auto selection = G::selectionOnRelease({1350, 850}, {1350, 850}, false, offscreen, screen);
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->rect, QRectF(1300, 800, 140, 100));
    EXPECT_FALSE(G::dragBegins({0, 0}, {2.8, 2.8}));
    EXPECT_TRUE(G::dragBegins({0, 0}, {4, 0}));
}

TEST(IntelligentPanelPlacement, SideAndFrameTable) {
    const QRectF area = G::panelArea(screen); // 12 pt in on every side
    const double h = 126;
    struct Case {
        const char* name;
        QRectF selection;
        double height;
        G::PanelSide side;
        QRectF frame;
    };
    // The gap is 16 pt. Right: x = 600 + 200 + 16 = 816, y = 500 - 126 = 374. Left: 900 - 16 - 392
    // = 492, because on the right 1340 + 16 + 392 = 1748 would pass the area's edge at 1428. A
    // height of 1000 exceeds the area's 876, and then the upper limit at 888 wins over the lower.
    const Case cases[] = {
        {"small selection in the middle: right, tops aligned",
         {600, 400, 200, 100},
         h,
         G::PanelSide::right,
         {816, 374, 392, h}},
        {"100 pt from the right edge: left", {900, 400, 440, 100}, h, G::PanelSide::left, {492, 374, 392, h}},
        // Full width: exactly H + 176 pt between its bottom and the area's bottom is room below.
        {"full width with exact room below",
         {0, 12 + h + 176, 1440, 200},
         h,
         G::PanelSide::below,
         {12, 12 + 160, 392, h}},
        {"whole screen: inside, clamped", screen, h, G::PanelSide::inside, {1036, 12, 392, h}},
        {"taller than the area: top 12 pt below the view's top",
         {600, 400, 200, 100},
         1000,
         G::PanelSide::right,
         {816, 888 - 1000, 392, 1000}},
    };
    for (const Case& c : cases) {
        const G::PanelSide side = G::chooseSide(c.selection, G::panelWidth, c.height, area);
        EXPECT_EQ(side, c.side) << c.name;
        EXPECT_EQ(G::panelFrame(side, c.selection, c.height, area), c.frame) << c.name;
    }
}

// The side is chosen once, for 126 pt, and kept as the height grows. At 500 pt the frame would
// start at 400 - 16 - 500 = -116, so it is lifted to 12 and reaches 112 pt into the selection.
TEST(IntelligentPanelPlacement, GrowthAfterBelowKeepsTheSideAndStopsAtTheBottom) {
    const QRectF area = G::panelArea(screen);
    const QRectF selection(0, 400, 1440, 400);
    const G::PanelSide side = G::chooseSide(selection, G::panelWidth, 126, area);
    ASSERT_EQ(side, G::PanelSide::below);
    // Growing: the top stays 16 pt under the selection while it fits.
    EXPECT_EQ(G::panelFrame(side, selection, 200, area).top() + 200, 400 - 16);
    // Too tall for the room below: the bottom limit pushes it up (over the selection), same side.
    const QRectF grown = G::panelFrame(side, selection, 500, area);
    EXPECT_EQ(grown.y(), 12);
    EXPECT_EQ(grown.height(), 500);
}

TEST(IntelligentGeometry, ConvertsYUpOnceAtTheWidget) {
    // A rectangle is flipped by its upper edge, 900 - (20 + 40) = 840; a point has no height, so
    // 900 - 840 = 60.
    EXPECT_EQ(G::toWidget(QRectF(10, 20, 30, 40), 900), QRectF(10, 840, 30, 40));
    EXPECT_EQ(G::fromWidget(QPointF(10, 840), 900), QPointF(10, 60));
}
