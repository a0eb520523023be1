#include "AnnotationTestOutput.h"
#include "annotation/AnnotationCanvas.h"
#include "annotation/AnnotationHandles.h"
#include "annotation/AnnotationPainter.h"
#include "annotation/AnnotationRenderCache.h"
#include "annotation/AnnotationTextGeometry.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

constexpr int kW = 400, kH = 300;
const QColor kBase(200, 200, 200);
// The base under the dim layer: 200 × (1 − 0.58).
const QColor kDimmed(84, 84, 84);

// The mosaic sits over a region of 12 × 12 cells whose red and green mark the cell and whose blue
// varies inside every cell, so a pixelated block must be one of its cell's own colours.
const QRect kMosaicPixels(300, 132, 72, 48);

QColor basePixel(int x, int y) {
    if (!kMosaicPixels.contains(x, y))
        return kBase;
    const int cx = (x - kMosaicPixels.x()) / 12, cy = (y - kMosaicPixels.y()) / 12;
    return QColor(cx * 40, cy * 60, ((x % 12) * 20 + (y % 12)) % 256);
}

QImage makeBase() {
    QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            image.setPixelColor(x, y, basePixel(x, y));
    return image;
}

// Canvas point (y up) → image pixel (y down) at scale 1.
QColor at(const QImage& image, double x, double y) {
    return image.pixelColor(int(x), kH - 1 - int(y));
}

::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 3) {
    const int d = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                            std::abs(actual.blue() - expected.blue())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

int countPixels(const QImage& image, const QRectF& canvasRect, const std::function<bool(const QColor&)>& test) {
    int count = 0;
    for (int y = int(canvasRect.top()); y < int(canvasRect.bottom()); ++y)
        for (int x = int(canvasRect.left()); x < int(canvasRect.right()); ++x)
            if (test(at(image, x, y)))
                ++count;
    return count;
}

} // namespace

TEST(AnnotationRendering, EveryToolBurnedIntoAnImage) {
    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 170, 0), purple(128, 0, 128), orange(255, 128, 0),
        cyan(0, 200, 200), yellow(255, 255, 0);
    const auto filled = AnnotationItem::filledRect({120, 200, 60, 60}, blue, 1, 6);
    const auto spotlight = AnnotationItem::spotlight({20, 20, 100, 80});
    const auto spotlight2 = AnnotationItem::spotlight({300, 20, 80, 60});
    const auto counter = AnnotationItem::counter(7, {170, 60}, red, 15).withCounterLabel("Step");
    const auto note = AnnotationItem::text("Hi", {0, 0, 1, 1}, QColor(Qt::black), AnnotationTextStyle::plain,
                                           QColor(Qt::white), std::nullopt, 24, 2)
                          .withText("Hi")
                          .offsetBy(200, 110);
    const auto outlined =
        AnnotationItem::text("Ok", {0, 0, 1, 1}, red, AnnotationTextStyle::outline, std::nullopt, std::nullopt, 24, 2)
            .withText("Ok")
            .offsetBy(250, 40);
    const QList<AnnotationItem> items{
        filled, // drawn before the first spotlight, so it is dimmed
        spotlight,
        AnnotationItem::rect({20, 200, 80, 60}, red, 6),
        AnnotationItem::ellipse({200, 200, 80, 60}, green, 6),
        AnnotationItem::line({300, 210}, {380, 210}, purple, 6),
        AnnotationItem::arrow({20, 150}, {120, 150}, orange, AnnotationArrowStyle::straight, 4),
        AnnotationItem::pen({{150, 130}, {170, 170}, {190, 130}, {210, 170}}, cyan, 6),
        AnnotationItem::pen({{10, 10}}, cyan, 20),
        AnnotationItem::highlight({230, 130, 60, 40}, yellow, 0.45),
        AnnotationItem::mosaic({300, 120, 72, 48}, 12),
        spotlight2,
        counter,
        note,
        outlined,
    };
    const AnnotationCanvas canvas(items);
    const QImage base = makeBase();
    const QImage out = canvas.renderedImage(base, QRectF(0, 0, kW, kH), 1);
    ASSERT_FALSE(out.isNull());
    ASSERT_EQ(out.size(), base.size());
    EXPECT_TRUE(out.save(annotationTestOutputPath("annotation-rendering.png")));

    // Outline rectangle: colour on its stroke, the base inside.
    EXPECT_TRUE(near(at(out, 20, 230), red));
    EXPECT_TRUE(near(at(out, 60, 230), kDimmed, 4));
    // Filled rectangle before the spotlight: blue under the dim layer.
    EXPECT_TRUE(near(at(out, 150, 230), QColor(0, 0, int(255 * 0.42 + 0.5)), 4));
    // Ellipse: colour on the outline, transparent inside.
    EXPECT_TRUE(near(at(out, 201, 230), green));
    EXPECT_TRUE(near(at(out, 240, 230), kDimmed, 4));
    EXPECT_TRUE(near(at(out, 340, 210), purple));
    // Arrow: shaft, head, and nothing beside the thin shaft.
    EXPECT_TRUE(near(at(out, 60, 150), orange));
    EXPECT_TRUE(near(at(out, 108, 153), orange));
    EXPECT_TRUE(near(at(out, 60, 156), kDimmed, 4));
    EXPECT_TRUE(near(at(out, 150, 130), cyan));
    EXPECT_TRUE(near(at(out, 10, 10), kDimmed, 4)) << "a one-point pen draws nothing";
    // Highlight: yellow at 0.45 over the dimmed base (drawn after the spotlight, so not dimmed itself).
    EXPECT_TRUE(near(at(out, 260, 150), QColor(161, 161, 46), 4));

    // Pixelate: 6 × 4 blocks of 12 points; each uniform, and one of its cell's own base colours.
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 6; ++col) {
            const QRect block(kMosaicPixels.x() + col * 12, kMosaicPixels.y() + row * 12, 12, 12);
            const QColor colour = out.pixelColor(block.topLeft());
            bool uniform = true, fromCell = false;
            for (int y = block.top(); y <= block.bottom(); ++y)
                for (int x = block.left(); x <= block.right(); ++x) {
                    uniform = uniform && out.pixelColor(x, y) == colour;
                    fromCell = fromCell || basePixel(x, y) == colour;
                }
            EXPECT_TRUE(uniform) << "block " << col << "," << row;
            EXPECT_TRUE(fromCell) << "block " << col << "," << row;
        }
    }

    // Spotlights: one dim layer (black at 0.58) with two clear holes.
    EXPECT_TRUE(near(at(out, 390, 290), kDimmed, 4));
    EXPECT_TRUE(near(at(out, 60, 40), kBase));
    EXPECT_TRUE(near(at(out, 340, 30), kBase));

    // Counter: red badge, white digits inside it, a white pill with dark text to its right.
    EXPECT_TRUE(near(at(out, 159, 60), red));
    EXPECT_GT(countPixels(out, {163, 53, 14, 14}, [](const QColor& c) { return c.red() > 240 && c.green() > 240; }), 6);
    const QRectF pill = *counter.counterLabelFrame();
    EXPECT_TRUE(near(at(out, pill.right() - 4, pill.center().y()), QColor(Qt::white)));
    EXPECT_GT(countPixels(out, pill.adjusted(14, 2, 0, -2), [](const QColor& c) { return c.red() < 80; }), 10);

    // Texts: a white background with black glyphs; an outline text in red with a white outline.
    const QRectF frame = note.geometry.rect();
    EXPECT_GT(countPixels(out, frame, [](const QColor& c) { return c.red() < 40 && c.blue() < 40; }), 20);
    EXPECT_GT(countPixels(out, frame, [](const QColor& c) { return c == Qt::white; }), 50);
    const QRectF okFrame = outlined.geometry.rect();
    EXPECT_GT(countPixels(out, okFrame, [](const QColor& c) { return c.red() > 240 && c.green() < 30; }), 20);
    EXPECT_GT(
        countPixels(out, okFrame, [](const QColor& c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; }),
        20);
}

TEST(AnnotationRendering, PixelateWithoutBaseAndEmptyImages) {
    const AnnotationCanvas canvas({AnnotationItem::mosaic({10, 10, 20, 20}, 12)});
    QImage target(50, 50, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    {
        QPainter painter(&target);
        AnnotationPainter adapter(painter, 50);
        canvas.draw(adapter, QImage(), std::nullopt, false, 1);
    }
    EXPECT_TRUE(near(target.pixelColor(20, 50 - 20), QColor(102, 102, 102), 2)) << "black at 0.6";
    EXPECT_TRUE(near(target.pixelColor(5, 5), Qt::white));
    EXPECT_TRUE(canvas.renderedImage(QImage(), QRectF(), 1).isNull());

    // A mosaic 5 points wide with block 6 still gets one column.
    const QImage base = makeBase();
    const AnnotationCanvas narrow({AnnotationItem::mosaic({300, 120, 5, 12}, 6)});
    const QImage out = narrow.renderedImage(base, QRectF(0, 0, kW, kH), 1);
    EXPECT_EQ(out.pixelColor(300, 169), out.pixelColor(304, 173));
}

TEST(AnnotationRendering, ScaleAndImageFrameMapPointsToPixels) {
    // A 2x image of the canvas area starting at (100, 50): a filled square at canvas (110, 60) lands
    // 20 pixels from the image's left and bottom edges.
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const AnnotationCanvas canvas({AnnotationItem::filledRect({110, 60, 10, 10}, Qt::blue, 1, 0)});
    const QImage out = canvas.renderedImage(image, QRectF(100, 50, 100, 50), 2);
    EXPECT_TRUE(near(out.pixelColor(25, 100 - 25), Qt::blue));
    EXPECT_TRUE(near(out.pixelColor(19, 100 - 25), Qt::white));
    EXPECT_TRUE(near(out.pixelColor(41, 100 - 25), Qt::white));
}

TEST(AnnotationRendering, ClippedRedrawSkipsFarItemsAndDrawsSelection) {
    QImage target(200, 200, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    const auto selected = AnnotationItem::rect({20, 20, 40, 40}, Qt::red, 2);
    AnnotationCanvas canvas({selected}, selected.id);
    {
        QPainter painter(&target);
        painter.setClipRect(QRect(0, 0, 200, 200));
        AnnotationPainter adapter(painter, 200);
        canvas.draw(adapter, QImage(), std::nullopt, true, std::nullopt, nullptr, 1);
    }
    // A white handle with a blue rim sits on the top-left corner (20, 60).
    EXPECT_TRUE(near(target.pixelColor(20, 200 - 60), Qt::white, 10));
    EXPECT_TRUE(near(target.pixelColor(24, 200 - 60), AnnotationHandles::selectionColor(), 60));
}

TEST(AnnotationRenderCache, CachesPerBaseImageAndEmptiesWhenFull) {
    AnnotationRenderCache cache;
    QImage base(10, 10, QImage::Format_ARGB32_Premultiplied);
    base.fill(Qt::red);
    int made = 0;
    const auto make = [&] {
        ++made;
        return QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    };
    const AnnotationRenderCache::MosaicKey key{QRectF(0, 0, 4, 4), 2, 2};
    cache.mosaic(base, key, make);
    cache.mosaic(base, {QRectF(4, 4, -4, -4), 2, 2}, make);
    EXPECT_EQ(made, 1) << "an equal (standardised) key is a hit";
    for (int i = 1; i < 64; ++i)
        cache.mosaic(base, {QRectF(i, 0, 4, 4), 2, 2}, make);
    EXPECT_EQ(cache.count(), 64);
    cache.mosaic(base, {QRectF(100, 0, 4, 4), 2, 2}, make);
    EXPECT_EQ(cache.count(), 1) << "the 65th entry empties the cache first";

    QImage other = base.copy();
    cache.mosaic(other, key, make);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(made, 66);
    EXPECT_TRUE(cache.mosaic(other, {QRectF(7, 7, 1, 1), 1, 1}, [] { return QImage(); }).isNull());
    cache.reset();
    EXPECT_EQ(cache.count(), 0);
}
