#include "capture/engine/DisplayCapture.h"
#include "platform/ScreenGrabber.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace DisplayCapture;

TEST(DisplayCapture, AspectRatioCheck) {
    const QImage image(400, 300, QImage::Format_RGB32);
    EXPECT_TRUE(aspectRatioMatches(image, 800, 600));
    EXPECT_TRUE(aspectRatioMatches(image, 400, 301));
    EXPECT_FALSE(aspectRatioMatches(image, 400, 310));
    EXPECT_FALSE(aspectRatioMatches(image, 0, 300));
    EXPECT_FALSE(aspectRatioMatches(QImage(), 400, 300));
}

TEST(DisplayCapture, BlankWindowImagesAreRecognised) {
    QImage opaque(100, 100, QImage::Format_RGB32);
    opaque.fill(Qt::black);
    EXPECT_TRUE(hasVisibleContent(opaque)) << "an image without alpha always has content";
    EXPECT_FALSE(hasVisibleContent(QImage()));

    QImage solid(100, 100, QImage::Format_ARGB32);
    solid.fill(QColor(10, 20, 30, 255));
    EXPECT_TRUE(hasVisibleContent(solid));
    // The centre column is x = 50; rows 4, 49 and 94 are probed.
    for (int row : {4, 49, 94}) {
        QImage holed = solid;
        holed.setPixelColor(50, row, Qt::transparent);
        EXPECT_FALSE(hasVisibleContent(holed)) << row;
    }
    QImage elsewhere = solid;
    elsewhere.setPixelColor(10, 49, Qt::transparent);
    EXPECT_TRUE(hasVisibleContent(elsewhere));
    QImage tiny(1, 1, QImage::Format_ARGB32);
    tiny.fill(Qt::white);
    EXPECT_TRUE(hasVisibleContent(tiny));
}

TEST(DisplayCapture, SelectionOfARegionIsCutFromTheFrozenStill) {
    // A 2x still: 400x300 points, 800x600 pixels, a red square at pixels (100, 100)-(199, 199).
    QImage still(800, 600, QImage::Format_RGB32);
    still.fill(Qt::white);
    QPainter(&still).fillRect(100, 100, 100, 100, Qt::red);
    const CaptureFrame frame{"DP-1", still, QSizeF(400, 300), {}};
    const ScreenDescription screen{"DP-1", QRect(0, 0, 800, 600), 2.0};

    // The red square in bottom-left points: x 50…100, y 300 − 100 … 300 − 50.
    const auto selection = captureSelectionImage(frame, screen, std::nullopt, QRectF(50, 200, 50, 50));
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->scale, 2.0);
    EXPECT_EQ(selection->image.size(), QSize(100, 100));
    EXPECT_EQ(selection->image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(selection->image.pixelColor(99, 99), QColor(Qt::red));

    // A selection off the still gives nothing, and no fresh grab is attempted.
    EXPECT_FALSE(captureSelectionImage(frame, screen, std::nullopt, QRectF(500, 500, 10, 10)));
}

// Taking the capture does no work that grows with the screen on the UI thread: most of a still is
// shared with it, not copied; drawing on the capture later copies it first and leaves the still as it
// was. A small part is its own copy and keeps no screen's worth of memory alive.
TEST(DisplayCapture, ALargeSelectionSharesTheStillsPixelsAndASmallOneIsCopied) {
    QImage still(800, 600, QImage::Format_RGB32);
    still.fill(Qt::white);
    QPainter(&still).fillRect(0, 0, 800, 40, Qt::blue);
    still.setDevicePixelRatio(2);
    const CaptureFrame frame{"DP-1", still, QSizeF(400, 300), {}};
    const ScreenDescription screen{"DP-1", QRect(0, 0, 800, 600), 2.0};
    const auto insideTheStill = [&](const QImage& image) {
        return image.constBits() >= still.constBits() && image.constBits() < still.constBits() + still.sizeInBytes();
    };

    // Everything but the top 10 points (20 pixels): pixels 0,20 800×580.
    std::optional<SelectionImage> large = captureSelectionImage(frame, screen, std::nullopt, QRectF(0, 0, 400, 290));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->image.size(), QSize(800, 580));
    EXPECT_TRUE(insideTheStill(large->image)) << "a large selection was copied";
    EXPECT_EQ(large->image.pixelColor(5, 0), QColor(Qt::blue));
    EXPECT_EQ(large->image.pixelColor(5, 20), QColor(Qt::white));
    EXPECT_EQ(large->image.devicePixelRatio(), 2.0);
    QPainter(&large->image).fillRect(0, 0, 800, 580, Qt::green);
    EXPECT_EQ(large->image.pixelColor(5, 300), QColor(Qt::green));
    EXPECT_EQ(still.pixelColor(5, 300), QColor(Qt::white)) << "drawing on the capture changed the still";
    EXPECT_EQ(still.pixelColor(5, 0), QColor(Qt::blue));

    const std::optional<SelectionImage> small = captureSelectionImage(frame, screen, std::nullopt, QRectF(0, 250, 100, 50));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->image.size(), QSize(200, 100));
    EXPECT_FALSE(insideTheStill(small->image)) << "a small selection keeps the whole still alive";
    EXPECT_EQ(small->image.pixelColor(5, 5), QColor(Qt::blue));
}

TEST(DisplayCapture, ClippedWindowsAreNotGrabbedLive) {
    DetectedWindow window{1234, "App", "Title", 0, QRectF(-100, 0, 400, 300), QRectF(0, 0, 300, 300)};
    EXPECT_FALSE(captureWindowImage(window));

    // The click on such a window still yields the frozen crop.
    QImage still(400, 300, QImage::Format_RGB32);
    still.fill(Qt::green);
    const CaptureFrame frame{"DP-1", still, QSizeF(400, 300), {window}};
    const ScreenDescription screen{"DP-1", QRect(0, 0, 400, 300), 1.0};
    const auto selection = captureSelectionImage(frame, screen, window, QRectF(0, 0, 300, 300));
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->image.size(), QSize(300, 300));
    EXPECT_EQ(selection->scale, 1.0);
}
