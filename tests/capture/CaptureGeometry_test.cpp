/*
 * Checks the arithmetic between points measured up from the bottom-left, as selections use them,
 * and pixels measured down from the top-left, as images and X screens do. Tables of inputs with
 * exact results cover cropping and dragging, and small screen layouts cover the conversions for
 * each screen. Sizes and screens are passed in as arguments, so the layouts are made up here.
 */
#include "capture/engine/CaptureGeometry.h"
#include "platform/ScreenGrabber.h"

#include <gtest/gtest.h>

using namespace CaptureGeometry;

namespace {
// Turns both sides of a comparison into text, so an empty result matches nullopt and a failure
// prints coordinates.
std::string show(const std::optional<QRect>& r) {
    if (!r)
        return "none";
    return QStringLiteral("(%1, %2, %3, %4)").arg(r->x()).arg(r->y()).arg(r->width()).arg(r->height()).toStdString();
}
} // namespace

TEST(CaptureGeometry, PixelCropRectTable) {
    struct Case {
        const char* what;
        QSize image;
        QRectF rect;
        QSizeF logical;
        std::optional<QRect> expected;
    };
    // The scale is image size over logical size, and y is flipped from the rectangle's upper edge.
    // In the 2x row x is 10 * 2 = 20 and y is (800 - (10 + 50)) * 2 = 1480. In the halves row 200
    // - 1.5 = 198.5 becomes 199.
    const Case cases[] = {
        {"2x display", {2000, 1600}, {10, 10, 100, 50}, {1000, 800}, QRect(20, 1480, 200, 100)},
        {"1x display, flipped y", {1920, 1080}, {0, 0, 100, 100}, {1920, 1080}, QRect(0, 980, 100, 100)},
        {"whole screen", {1920, 1080}, {0, 0, 1920, 1080}, {1920, 1080}, QRect(0, 0, 1920, 1080)},
        {"zero width gives one pixel", {2000, 1600}, {10, 10, 0, 50}, {1000, 800}, QRect(20, 1480, 1, 100)},
        {"negative size is standardised", {1000, 800}, {110, 60, -100, -50}, {1000, 800}, QRect(10, 740, 100, 50)},
        {"halves round away from zero", {200, 200}, {0.5, 0.5, 1, 1}, {200, 200}, QRect(1, 199, 1, 1)},
        {"clipped at the right and top", {1000, 800}, {950, 780, 100, 100}, {1000, 800}, QRect(950, 0, 50, 20)},
        {"entirely outside", {1000, 800}, {1200, 10, 50, 50}, {1000, 800}, std::nullopt},
        {"below the screen", {1000, 800}, {10, -200, 50, 50}, {1000, 800}, std::nullopt},
        {"logical size zero", {1000, 800}, {10, 10, 50, 50}, {0, 800}, std::nullopt},
        {"logical height negative", {1000, 800}, {10, 10, 50, 50}, {1000, -1}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(pixelCropRect(c.image, c.rect, c.logical)), show(c.expected)) << c.what;
}

TEST(CaptureGeometry, MovedSelectionStaysOnTheScreen) {
    const QSizeF screen(1000, 800);
    struct Case {
        QRectF initial;
        double dx, dy;
        QRectF expected;
    };
    // The origin is held between 0 and screen size minus selection size: 100 + 900 = 1000 comes
    // back to 1000 - 200 = 800. For the oversized row that upper limit is negative, so 0 has to
    // win.
    const Case cases[] = {
        {{100, 100, 200, 100}, 50, -20, {150, 80, 200, 100}},
        {{100, 100, 200, 100}, -500, 0, {0, 100, 200, 100}},
        {{100, 100, 200, 100}, 900, 900, {800, 700, 200, 100}},
        {{100, 100, 200, 100}, 0, -150, {100, 0, 200, 100}},
        // Larger than the screen: sticks to the bottom-left corner, size unchanged.
        {{0, 0, 1200, 900}, 30, 30, {0, 0, 1200, 900}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(movedSelection(c.initial, c.dx, c.dy, screen), c.expected);
}

TEST(CaptureGeometry, ScreenFramesUseThePrimaryDisplaysBottomLeft) {
    // A 1920x1080 primary with a 1280x1024 screen to its right, aligned at the top.
    const QList<ScreenDescription> screens{{"DP-1", QRect(0, 0, 1920, 1080), 1.0},
                                           {"HDMI-1", QRect(1920, 0, 1280, 1024), 1.0}};
    EXPECT_EQ(primaryHeight(screens), 1080);
    EXPECT_EQ(screenFrame(screens[0], 1080), QRectF(0, 0, 1920, 1080));
    // Frames count up from the primary's bottom edge: 1080 - (0 + 1024) = 56.
    EXPECT_EQ(screenFrame(screens[1], 1080), QRectF(1920, 56, 1280, 1024));

    // No screen at (0, 0): the first screen's height serves.
    EXPECT_EQ(primaryHeight(QList<QRectF>{{100, 0, 800, 600}, {900, 0, 1000, 700}}), 600);
    // The screen at the origin wins even when it is not first.
    EXPECT_EQ(primaryHeight(QList<QRectF>{{100, 0, 800, 600}, {0, 0, 1000, 700}}), 700);
    EXPECT_EQ(primaryHeight(QList<QRectF>{}), 0);
}

TEST(CaptureGeometry, NativePixelsBecomePointsThroughTheirScreen) {
    // A 2x screen of 3840x2160 pixels (1920x1080 points) and a 1x screen to its right.
    const QList<ScreenDescription> screens{{"eDP-1", QRect(0, 0, 3840, 2160), 2.0},
                                           {"DP-2", QRect(3840, 0, 1920, 1080), 1.0}};
    EXPECT_EQ(topLeftFrame(screens[0]), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(nativeToTopLeftPoints(QRect(200, 100, 800, 600), screens), QRectF(100, 50, 400, 300));
    // Only the distance within a screen is divided by its scale; the screen's origin stays native:
    // 3840 + (4000 - 3840) / 1 = 4000.
    EXPECT_EQ(nativeToTopLeftPoints(QRect(4000, 100, 800, 600), screens), QRectF(4000, 100, 800, 600));

    // Local bottom-left points back to X pixels: the top 100 points of the 2x screen.
    EXPECT_EQ(localPointsToNative(QRectF(0, 980, 1920, 100), screens[0]), QRect(0, 0, 3840, 200));
    // The native origin is added back, 3840 + 10 = 3850, and y is flipped, 1080 - (0 + 30) = 1050.
    EXPECT_EQ(localPointsToNative(QRectF(10, 0, 20, 30), screens[1]), QRect(3850, 1050, 20, 30));
}
