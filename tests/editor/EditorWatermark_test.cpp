/*
 * Checks the watermark's geometry, its drawing and its storage. Given an output rectangle, frame
 * returns the pill's rectangle in y-up coordinates, or nothing when no pill is to be drawn, so the
 * tests assert the result before they use it. Placement comes from a named position with a margin
 * or, once a free centre is set, from that centre as a fraction of the output. The later tests go
 * through a document to cover dragging and the rendered pixels.
 */
#include "EditorTestSupport.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace EditorTest;

namespace {

ScreenshotEditorWatermark enabled(double scale = 1) {
    ScreenshotEditorWatermark w;
    w.isEnabled = true;
    w.scale = scale;
    return w;
}

} // namespace

TEST(EditorWatermark, FrameSizeAndMarginFollowTheOutput) {
    // The margin is 0.55 of the height in each row: 44 gives 24.2, 22 gives 12.1 and 46 gives
    // 25.3. The last row shows that the pill hardly grows on a much larger output.
    const struct {
        QSizeF output;
        double height, margin;
    } cases[] = {
        {QSizeF(1200, 800), 44, 24.2},
        {QSizeF(300, 200), 22, 12.1},
        {QSizeF(4000, 3000), 46, 25.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.output.width()).arg(c.output.height()).toStdString());
        const auto frame = enabled().frame(QRectF(QPointF(0, 0), c.output));
        ASSERT_TRUE(frame);
        EXPECT_NEAR(frame->height(), c.height, 1e-9);
        // Bottom-right by default: the margin from the right and from the bottom (y-up).
        EXPECT_NEAR(c.output.width() - (frame->x() + frame->width()), c.margin, 1e-9);
        EXPECT_NEAR(frame->y(), c.margin, 1e-9);
        // The fixed parts add up to 1.46 times the height, 64.24 at height 44, plus the label's
        // width rounded up to a whole number. The label is measured rather than written as a
        // constant because it depends on the font.
        const double w = 0.42 * c.height + std::ceil(ScreenshotEditorWatermark::labelWidth(c.height)) + 0.2 * c.height +
                         0.22 * c.height + 0.62 * c.height;
        EXPECT_NEAR(frame->width(), w, 1e-9);
    }
}

TEST(EditorWatermark, TooBigShrinksToFitAndTooSmallIsNotDrawn) {
    const QRectF output(0, 0, 300, 120);
    // Unshrunk, the pill would be 22 × 2.5 = 55 high. It must come out smaller and lie within the
    // output, with 1e-9 allowed for rounding.
    const auto frame = enabled(2.5).frame(output);
    ASSERT_TRUE(frame);
    EXPECT_LT(frame->height(), 22 * 2.5);
    EXPECT_GE(frame->x(), 0);
    EXPECT_LE(frame->x() + frame->width(), 300 + 1e-9);
    EXPECT_GE(frame->y(), 0);
    EXPECT_LE(frame->y() + frame->height(), 120 + 1e-9);

    // Three reasons for no frame: an output too small for a pill, a watermark that is not enabled,
    // and an output without width.
    EXPECT_FALSE(enabled().frame(QRectF(0, 0, 40, 40)));
    EXPECT_FALSE(ScreenshotEditorWatermark().frame(QRectF(0, 0, 1200, 800)));
    EXPECT_FALSE(enabled().frame(QRectF(0, 0, 0, 800)));
}

TEST(EditorWatermark, FreeCentreIgnoresTheMargin) {
    const QRectF output(0, 0, 1200, 800);
    ScreenshotEditorWatermark w = enabled();
    // The centre (1, 1) is the top right corner, where half the pill would hang over both edges.
    // It is pushed back until it touches them, without the margin a named position keeps.
    w.center = QPointF(1, 1);
    const auto corner = w.frame(output);
    ASSERT_TRUE(corner);
    EXPECT_NEAR(corner->x() + corner->width(), 1200, 1e-9);
    EXPECT_NEAR(corner->y() + corner->height(), 800, 1e-9);
    w.center = QPointF(0.5, 0.5);
    EXPECT_NEAR(w.frame(output)->center().x(), 600, 1e-9);
    EXPECT_NEAR(w.frame(output)->center().y(), 400, 1e-9);
}

TEST(EditorWatermark, DraggingHalfOutsideKeepsThePillInside) {
    const auto doc = document(solidImage(1200, 800, Qt::white));
    doc->presentation.watermark = enabled();
    const QRectF output(0, 0, 1200, 800);
    const QRectF frame = *doc->presentation.watermark.frame(output);
    // Moves the pill's centre onto the right edge, x 1200, and 60 upwards. Only the horizontal
    // overhang is corrected, so the vertical move must survive in full.
    doc->setWatermarkCenter(frame.translated(1200 - frame.x() - frame.width() / 2, 60));
    const auto moved = doc->presentation.watermark.frame(output);
    ASSERT_TRUE(doc->presentation.watermark.center);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->x() + moved->width(), 1200, 1e-9);
    EXPECT_NEAR(moved->y(), frame.y() + 60, 1e-9);
    EXPECT_TRUE(output.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(*moved));
    // Dragging sets the free centre and leaves the named position as it was.
    EXPECT_EQ(doc->presentation.watermark.position, ScreenshotEditorAlignment::bottomRight);
}

TEST(EditorWatermark, DrawnPillAppearsOnlyWhereItsFrameIs) {
    const auto doc = document(solidImage(1200, 800, Qt::white));
    doc->presentation.watermark = enabled();
    const QImage dark = doc->renderOutputImage();
    const QRectF frame = *doc->presentation.watermark.frame(QRectF(0, 0, 1200, 800));
    // Flips the y-up frame into image rows. With a margin of 24.2 and a height of 44 the centre is
    // at 46.2, so the sample is on row 753.
    const QPoint inside(int(frame.x() + frame.width() * 0.3), int(800 - frame.center().y()));
    EXPECT_LT(QColor(dark.pixel(inside)).value(), 60);
    EXPECT_EQ(QColor(dark.pixel(100, 100)), QColor(Qt::white));
    doc->presentation.watermark.style = ScreenshotEditorWatermarkStyle::light;
    const QImage light = doc->renderOutputImage();
    EXPECT_GT(QColor(light.pixel(inside)).value(), 200);
}

TEST(EditorWatermark, SaveWritesTheFiveKeys) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    ScreenshotEditorWatermark w = enabled(1.5);
    w.position = ScreenshotEditorAlignment::topLeft;
    w.style = ScreenshotEditorWatermarkStyle::light;
    w.center = QPointF(0.25, 0.75);
    w.save(defaults);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("editor_watermark_enabled")));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("editor_watermark_position")), QStringLiteral("topLeft"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("editor_watermark_style")), QStringLiteral("light"));
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("editor_watermark_scale")), 1.5);
    EXPECT_EQ(defaults.arrayValue(QStringLiteral("editor_watermark_center")), (QVariantList{0.25, 0.75}));
    // Saving without a centre must remove the stored key, or the earlier centre would remain in
    // the defaults.
    w.center.reset();
    w.save(defaults);
    EXPECT_FALSE(defaults.contains(QStringLiteral("editor_watermark_center")));
}
