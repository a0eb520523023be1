/*
 * Checks which windows can be picked on a screen and where they lie. filter() takes candidates
 * with bounds measured from the top left, drops those that are too small, too transparent, at an
 * unsuitable level or barely on the screen, and flips the rest to a bottom left origin using the
 * primary screen's height. It keeps global bounds whole and clips local bounds to the screen.
 * window() then searches such a list for a point, so the front-to-back order must survive the
 * filter.
 */
#include "capture/engine/WindowDetector.h"
#include "platform/WindowList.h"

#include <gtest/gtest.h>

using WindowDetector::Candidate;

namespace {
// The defaults describe an ordinary window with no alpha given, so a row spells out what it tests.
// The names derive from the id: id 1 gives "App1" and "Title 1".
Candidate make(uint32_t id, QRectF topLeftBounds, int layer = WindowLevel::normal, std::optional<double> alpha = {},
               qint64 pid = 100) {
    return Candidate{
        id, QStringLiteral("App%1").arg(id), QStringLiteral("Title %1").arg(id), layer, alpha, topLeftBounds, pid};
}
QList<uint32_t> ids(const QList<DetectedWindow>& windows) {
    QList<uint32_t> out;
    for (const auto& w : windows)
        out.append(w.windowID);
    return out;
}
} // namespace

TEST(WindowDetector, FilterTable) {
    // Primary 1920x1080 at the origin; a second 1280x1024 screen to its right, top-aligned.
    const double primary = 1080;
    const QRectF mainScreen(0, 0, 1920, 1080);
    // Measured from the bottom left: 56 + 1024 = 1080, which lines its top up with the main
    // screen's.
    const QRectF rightScreen(1920, 56, 1280, 1024);
    const qint64 ownPid = 4242;

    struct Case {
        const char* what;
        Candidate candidate;
        bool listedOnMain;
    };
    // The limits are inclusive: 50 points and alpha 0.01 pass, 49 and 0.005 do not. Size is judged
    // by the part on the screen, so a window 300 wide that starts at 1880 has 40 points on the
    // main screen and is dropped there.
    const Case cases[] = {
        {"normal window", make(1, {100, 100, 400, 300}), true},
        {"49 points wide", make(2, {100, 100, 49, 300}), false},
        {"50 points wide", make(3, {100, 100, 50, 50}), true},
        {"alpha 0.005", make(4, {100, 100, 400, 300}, WindowLevel::normal, 0.005), false},
        {"alpha 0.01", make(5, {100, 100, 400, 300}, WindowLevel::normal, 0.01), true},
        {"desktop level", make(6, {0, 0, 1920, 1080}, WindowLevel::desktop), false},
        {"dock level", make(7, {0, 0, 1920, 30}, WindowLevel::dock), false},
        {"floating panel", make(8, {100, 100, 200, 200}, WindowLevel::floating), true},
        {"status window", make(9, {100, 100, 200, 200}, WindowLevel::status), true},
        {"dialog", make(10, {100, 100, 200, 200}, WindowLevel::modalPanel), true},
        {"tool tip", make(11, {100, 100, 200, 200}, WindowLevel::help), true},
        {"unknown level", make(12, {100, 100, 200, 200}, 57), false},
        {"our own window, such as Home", make(13, {100, 100, 400, 300}, WindowLevel::normal, {}, ownPid), true},
        {"only 40 points reach into the main screen", make(14, {1880, 100, 300, 300}), false},
        {"entirely on the right screen", make(15, {2000, 100, 300, 300}), false},
    };
    QList<Candidate> all;
    for (const Case& c : cases)
        all.append(c.candidate);
    const QList<DetectedWindow> onMain = WindowDetector::filter(all, mainScreen, primary);
    const QList<uint32_t> listed = ids(onMain);
    for (const Case& c : cases)
        EXPECT_EQ(listed.contains(c.candidate.windowID), c.listedOnMain) << c.what;
    // The list keeps the window list's front-to-back order.
    EXPECT_EQ(listed, (QList<uint32_t>{1, 3, 5, 8, 9, 10, 11, 13}));

    // The window that mostly lies on the right screen is listed there, clipped to it.
    const QList<DetectedWindow> onRight = WindowDetector::filter(all, rightScreen, primary);
    EXPECT_EQ(ids(onRight), (QList<uint32_t>{14, 15}));
    // The flip gives y = 1080 - 100 - 300 = 680. Global bounds keep the full width of 300.
    EXPECT_EQ(onRight[0].globalBounds, QRectF(1880, 680, 300, 300));
    // Local y is 680 - 56 = 624. The 40 points left of the screen are cut off, which leaves x at 0
    // and a width of 260.
    EXPECT_EQ(onRight[0].localBounds, QRectF(0, 624, 260, 300));
    EXPECT_EQ(onRight[1].localBounds, QRectF(80, 624, 300, 300));
}

TEST(WindowDetector, BoundsAreFlippedToTheScreensBottomLeft) {
    const auto windows = WindowDetector::filter({make(1, {100, 200, 400, 300})}, QRectF(0, 0, 1920, 1080), 1080);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].globalBounds, QRectF(100, 580, 400, 300));
    EXPECT_EQ(windows[0].localBounds, QRectF(100, 580, 400, 300));
    EXPECT_EQ(windows[0].ownerName, "App1");
    EXPECT_EQ(windows[0].windowName, "Title 1");

    // A window hanging over the top edge is clipped there.
    const auto clipped = WindowDetector::filter({make(2, {100, -100, 400, 300})}, QRectF(0, 0, 1920, 1080), 1080);
    ASSERT_EQ(clipped.size(), 1);
    // The window runs from 880 to 1180 when flipped. Cut at 1080, it keeps a height of 200.
    EXPECT_EQ(clipped[0].localBounds, QRectF(100, 880, 400, 200));
}

TEST(WindowDetector, FrontMostWindowUnderAPointWins) {
    // Both points and windows are local: the global bounds are left empty and play no part in the
    // search. The first match in the list wins, so the smaller window covers the larger.
    const QList<DetectedWindow> windows{{1, {}, {}, 0, {}, QRectF(100, 100, 200, 200)},
                                        {2, {}, {}, 0, {}, QRectF(0, 0, 500, 500)}};
    EXPECT_EQ(WindowDetector::window(windows, {150, 150})->windowID, 1u);
    EXPECT_EQ(WindowDetector::window(windows, {100, 100})->windowID, 1u) << "low edges are inside";
    EXPECT_EQ(WindowDetector::window(windows, {300, 150})->windowID, 2u) << "high edges are outside";
    EXPECT_FALSE(WindowDetector::window(windows, {500, 10}));

    // Same id and local bounds: the same window, whatever the title says.
    DetectedWindow a{7, "A", "one", 0, QRectF(0, 0, 1, 1), QRectF(5, 5, 60, 60)};
    // Differs from the first in names, layer and global bounds, and still compares equal. Moving
    // the local bounds by one point is enough to make it another window.
    DetectedWindow b{7, "B", "two", 3, QRectF(9, 9, 1, 1), QRectF(5, 5, 60, 60)};
    EXPECT_EQ(a, b);
    b.localBounds.translate(1, 0);
    EXPECT_NE(a, b);
}
