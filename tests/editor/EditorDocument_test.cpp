/*
 * Checks the document model and its value types without opening a window. Crop requests go through
 * clampedCropRect, which snaps and limits them, and setCropRect, which decides whether to take
 * them. Backgrounds, tool mappings and equality are tested on plain values. The last test takes a
 * state, changes the document and applies the state again. Sizes and crops are in points, so an
 * image at scale 2 has two pixels to each.
 */
#include "EditorTestSupport.h"

#include <QColorSpace>
#include <gtest/gtest.h>

using namespace EditorTest;

namespace {

// Compares each part on its own, so a failure names the one that differs, and more strictly than
// the fuzzy == of QRectF.
void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_DOUBLE_EQ(actual.x(), expected.x());
    EXPECT_DOUBLE_EQ(actual.y(), expected.y());
    EXPECT_DOUBLE_EQ(actual.width(), expected.width());
    EXPECT_DOUBLE_EQ(actual.height(), expected.height());
}

} // namespace

TEST(EditorDocument, RetinaCaptureHasPointSizeAndWholeImageCrop) {
    const auto doc = document(solidImage(2880, 1800, Qt::white), 2);
    EXPECT_EQ(doc->sourceSize(), QSizeF(1440, 900));
    expectRect(doc->clampedCropRect(), QRectF(0, 0, 1440, 900));
    // A scale below 1 is raised to 1, so a point is never smaller than a pixel.
    EXPECT_EQ(document(solidImage(10, 10, Qt::white), 0.5)->imageScale(), 1);
    EXPECT_EQ(doc->baseImage().format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(doc->baseImage().colorSpace().isValid());
}

TEST(EditorDocument, CropClampsToWholePixelsInsideTheImage) {
    const auto doc = document(solidImage(2880, 1800, Qt::white), 2);
    const struct {
        QRectF request, expected;
    } cases[] = {
        {QRectF(10.3, 20.2, 100.1, 50.1), QRectF(10.5, 20, 100, 50.5)},
        {QRectF(-50, -50, 100, 100), QRectF(0, 0, 50, 50)},
        {QRectF(5000, 5000, 10, 10), QRectF(0, 0, 1440, 900)},
        {QRectF(110, 70, -100, -50), QRectF(10, 20, 100, 50)},
        {QRectF(20, 20, 0, 30), QRectF(0, 0, 1440, 900)},
    };
    // The edges are rounded to pixels, not the size. At scale 2, x = 10.3 is pixel 20.6, which
    // becomes 21, or 10.5 points; the right edge, 110.4, becomes pixel 221, or 110.5, so the width
    // is 100. A negative size is turned round first. A request that is empty or wholly outside
    // gives the full image, never an empty crop.
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4")
                         .arg(c.request.x())
                         .arg(c.request.y())
                         .arg(c.request.width())
                         .arg(c.request.height())
                         .toStdString());
        expectRect(doc->clampedCropRect(c.request), c.expected);
    }
}

TEST(EditorDocument, CropUnderEightPointsIsIgnoredAndKeepsTheSelection) {
    const AnnotationItem item = AnnotationItem::rect(QRectF(10, 10, 40, 40), Qt::red, 4);
    const auto doc = document(solidImage(400, 300, Qt::white), 1, {item});
    // Selects the item so that the test can tell an ignored crop, which keeps the selection, from
    // an accepted one, which clears it.
    doc->canvas.selectedItemId = item.id;

    // 7.9 points from x = 10.5 snap to pixels 11…18: 7 points wide.
    doc->setCropRect(QRectF(10.5, 10, 7.9, 100));
    expectRect(doc->presentation.cropRect, QRectF(0, 0, 400, 300));
    EXPECT_EQ(doc->canvas.selectedItemId, item.id);

    doc->setCropRect(QRectF(10, 10, 100, 100));
    expectRect(doc->presentation.cropRect, QRectF(10, 10, 100, 100));
    EXPECT_FALSE(doc->canvas.selectedItemId);

    // A crop only shrinks the current one.
    doc->setCropRect(QRectF(0, 0, 400, 300));
    expectRect(doc->presentation.cropRect, QRectF(10, 10, 100, 100));
}

// Padding alone decides whether a screenshot counts as undecorated. At exactly 0 the first
// background brings padding, corners and shadow with it; after that only the background is
// replaced, so the user's own settings survive.
TEST(EditorDocument, FirstBackgroundOnAnUnpaddedScreenshotDecoratesIt) {
    ScreenshotEditorPresentation p;
    const auto sapphire =
        ScreenshotEditorBackground::gradientTemplate(ScreenshotEditorGradientTemplate::sapphireCurrent);
    const ScreenshotEditorPresentation first = p.applyingBackground(sapphire);
    EXPECT_EQ(first.background, sapphire);
    EXPECT_EQ(first.padding, 64);
    EXPECT_EQ(first.cornerRadius, 12);
    EXPECT_EQ(first.shadowIntensity, 0.45);

    ScreenshotEditorPresentation tuned = first;
    tuned.padding = 20;
    tuned.cornerRadius = 3;
    tuned.shadowIntensity = 0.1;
    const auto coral = ScreenshotEditorBackground::gradientTemplate(ScreenshotEditorGradientTemplate::coralFold);
    const ScreenshotEditorPresentation second = tuned.applyingBackground(coral);
    EXPECT_EQ(second.background, coral);
    EXPECT_EQ(second.padding, 20);
    EXPECT_EQ(second.cornerRadius, 3);
    EXPECT_EQ(second.shadowIntensity, 0.1);

    ScreenshotEditorPresentation half;
    // Even half a point counts as padded, so the corners and shadow stay at 0.
    half.padding = 0.5;
    const ScreenshotEditorPresentation kept = half.applyingBackground(coral);
    EXPECT_EQ(kept.padding, 0.5);
    EXPECT_EQ(kept.cornerRadius, 0);
    EXPECT_EQ(kept.shadowIntensity, 0);
}

TEST(EditorDocument, ToolsMapToAnnotationToolsBothWays) {
    // The editor has no highlight tool, so that one falls back to select.
    EXPECT_EQ(editorTool(AnnotationTool::highlight), ScreenshotEditorTool::select);
    EXPECT_EQ(editorTool(AnnotationTool::mosaic), ScreenshotEditorTool::pixelate);
    EXPECT_FALSE(annotationTool(ScreenshotEditorTool::crop));
    EXPECT_EQ(annotationTool(ScreenshotEditorTool::pixelate), AnnotationTool::mosaic);
    for (ScreenshotEditorTool tool : editorAllCases<ScreenshotEditorTool>()) {
        EXPECT_EQ(editorFromRawValue<ScreenshotEditorTool>(rawValue(tool)), tool);
        // Only tools that draw have a counterpart. Starting from the editor side the round trip
        // must return the same tool; from the annotation side it cannot, since highlight becomes
        // select.
        if (const auto drawn = annotationTool(tool)) {
            EXPECT_EQ(editorTool(*drawn), tool);
        }
    }
    EXPECT_EQ(editorAllCases<ScreenshotEditorAspectRatio>().size(), 8);
    EXPECT_EQ(editorFromRawValue<ScreenshotEditorAlignment>(QStringLiteral("bottomRight")),
              ScreenshotEditorAlignment::bottomRight);
    // Raw values are matched with case.
    EXPECT_FALSE(editorFromRawValue<ScreenshotEditorAlignment>(QStringLiteral("BottomRight")));
    EXPECT_EQ(title(ScreenshotEditorAspectRatio::story), QStringLiteral("9:16"));
}

TEST(EditorDocument, PresentationsCompareEveryField) {
    ScreenshotEditorPresentation a, b;
    EXPECT_EQ(a, b);
    // The centre is optional, so first set is compared with unset, then two set values that differ
    // only in y.
    b.watermark.center = QPointF(0.5, 0.5);
    EXPECT_NE(a, b);
    a.watermark.center = QPointF(0.5, 0.25);
    EXPECT_NE(a, b);

    ScreenshotEditorPresentation turns1, turns2;
    // 3 and -1 give the same orientation, but equality compares the stored number without reducing
    // it.
    turns1.quarterTurns = 3;
    turns2.quarterTurns = -1;
    EXPECT_NE(turns1, turns2);

    // Custom wallpapers compare by image identity: a copy that is then changed is another image.
    const QImage wallpaper = solidImage(8, 8, Qt::blue);
    ScreenshotEditorPresentation w1, w2;
    w1.customWallpaper = wallpaper;
    w2.customWallpaper = wallpaper;
    EXPECT_EQ(w1, w2);
    QImage edited = wallpaper;
    // Writing a pixel detaches the copy from the shared data, so the wallpaper held by w1 stays
    // blue.
    edited.setPixel(0, 0, 0xFFFF0000);
    w2.customWallpaper = edited;
    EXPECT_NE(w1, w2);
}

TEST(EditorDocument, StatesRestorePresentationItemsAndSelectionTogether) {
    const AnnotationItem item = AnnotationItem::rect(QRectF(10, 10, 40, 40), Qt::red, 4);
    const auto doc = document(solidImage(400, 300, Qt::white), 1, {item});
    // The state is a snapshot: the changes made to the document below must not reach it.
    const ScreenshotEditorDocumentState before = doc->state();
    doc->presentation.padding = 30;
    doc->canvas.items.clear();
    doc->canvas.selectedItemId = item.id;
    // Proves that the changes show in the state; otherwise the comparison after apply would pass
    // even if nothing were restored.
    EXPECT_NE(doc->state(), before);
    doc->apply(before);
    EXPECT_EQ(doc->state(), before);
    EXPECT_EQ(doc->presentation.padding, 0);
    EXPECT_EQ(doc->canvas.items.size(), 1);
}
