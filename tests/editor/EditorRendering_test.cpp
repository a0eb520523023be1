/*
 * Checks what the screenshot editor paints: the exported bitmap, the on-screen painting and the
 * cached backdrop. The tests build a document from a synthetic picture, change its presentation or
 * annotations, render it, and read pixels back against an exact image or at chosen points. Canvas
 * rectangles are y-up while image rows run down, so sample points and reference images flip y.
 * Where it matters whether a bitmap was repainted or shared, the tests compare its cacheKey or
 * buffer address rather than its pixels. The helpers at the top produce comparison results without
 * going through renderOutputImage.
 */
#include "EditorTestSupport.h"

#include <QPainter>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace EditorTest;

namespace {

// The crop's pixels, y-down, as a premultiplied image.
QImage cropPixels(const QImage& base, const QRectF& crop, double k) {
    // Edges and sizes are scaled by k and rounded separately, halves away from zero: x 10.5
    // becomes 11 at k 1 and 21 at k 2.
    const int x = int(std::lround(crop.x() * k));
    const int w = int(std::lround(crop.width() * k));
    const int h = int(std::lround(crop.height() * k));
    // The crop's top edge in canvas terms is y + height, which becomes the first row counted from
    // the top. On a 200 high base at k 1, y 20 and height 100.5 give 120.5, rounded to 121, so the
    // copy starts at row 79.
    const int y = base.height() - int(std::lround((crop.y() + crop.height()) * k));
    return base.copy(x, y, w, h).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Paints through drawOnScreen into a bitmap of the export's size, with the canvas mapped at the
// document's own scale. The result can therefore be compared with renderOutputImage pixel for
// pixel; allowsCachedBase picks which on-screen path is tested.
QImage onScreen(ScreenshotEditorDocument& doc, bool allowsCachedBase) {
    QImage image = doc.makeOutputImage();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setWorldTransform(ScreenshotEditorDocument::canvasToDevice(image.height(), doc.imageScale()));
    doc.drawOnScreen(p, std::nullopt, allowsCachedBase, 1);
    return image;
}

// The shadow a compositor casts, computed directly: the rounded rectangle's coverage blurred with a
// true Gaussian of σ = blur / 2, moved down and tinted.
std::vector<double> referenceShadowAlpha(const QSize& size, const QRect& shape, double radius, double blur,
                                         double offsetDown, double alpha) {
    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The inner scope ends the painter before the mask's pixels are read below.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The mask is y-down, so a positive offset moves the shape towards the bottom.
        path.addRoundedRect(QRectF(shape).translated(0, offsetDown), radius, radius);
        p.fillPath(path, Qt::black);
    }
    const double sigma = blur / 2;
    // Beyond four sigma the Gaussian is negligible. A blur of 12.6 gives sigma 6.3 and r 26, a
    // kernel of 53 weights.
    const int r = int(std::ceil(4 * sigma));
    std::vector<double> kernel(size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += kernel[size_t(i + r)] = std::exp(-(i * i) / (2 * sigma * sigma));
    // With weights that sum to 1, a point deep inside the shape keeps full coverage, so alpha
    // alone sets the darkest value.
    for (double& v : kernel)
        v /= sum;
    const int w = size.width(), h = size.height();
    // Starts as the mask's coverage from 0 to 1 in a; b takes the horizontal pass, and a is then
    // overwritten with the final alpha.
    std::vector<double> a(size_t(w * h)), b(size_t(w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a[size_t(y * w + x)] = mask.constScanLine(y)[x] / 255.0;
    // A two-dimensional Gaussian splits into a row pass and a column pass, which costs 2r + 1
    // samples per pixel twice instead of their square.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0;
            // Samples outside the bitmap count as empty and the weights are not rescaled, so the
            // shadow fades towards the bitmap's edge as if nothing lay beyond it.
            for (int i = -r; i <= r; ++i)
                if (x + i >= 0 && x + i < w)
                    v += kernel[size_t(i + r)] * a[size_t(y * w + x + i)];
            b[size_t(y * w + x)] = v;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -r; i <= r; ++i)
                if (y + i >= 0 && y + i < h)
                    v += kernel[size_t(i + r)] * b[size_t((y + i) * w + x)];
            // Scales to the 0 to 255 range of qAlpha but leaves the value unrounded; the caller
            // rounds it when comparing.
            a[size_t(y * w + x)] = v * alpha * 255;
        }
    return a;
}

} // namespace

TEST(EditorRendering, UndecoratedExportEqualsTheCropPixelForPixel) {
    for (double k : {1.0, 2.0}) {
        SCOPED_TRACE(k);
        const QImage base = noiseImage(int(320 * k), int(200 * k));
        const auto doc = document(base, k);
        // The half points fall between pixels at k 1 and on pixel edges at k 2 (10.5 becomes 21,
        // 100.5 becomes 201), so both the rounding and the exact case are covered.
        doc->setCropRect(QRectF(10.5, 20, 150, 100.5));
        const QImage out = doc->renderOutputImage();
        // The expected pixels come from the document's own base and its clamped crop, not from the
        // values set above, so any adjustment made by the clamping is taken into account.
        const QImage expected = cropPixels(doc->baseImage(), doc->clampedCropRect(), k);
        ASSERT_EQ(out.size(), expected.size());
        EXPECT_TRUE(out == expected);
    }
}

TEST(EditorRendering, TurnedExportMovesTheTopRowToTheLeftColumn) {
    const QImage base = noiseImage(64, 40);
    const auto doc = document(base);
    doc->presentation.quarterTurns = 1;
    const QImage out = doc->renderOutputImage();
    // The sides swap: 64 × 40 becomes 40 × 64. Base x 0, 17 and 63 on the top row are then looked
    // up in the left column at rows 63, 46 and 0.
    ASSERT_EQ(out.size(), QSize(40, 64));
    const QImage premultiplied = doc->baseImage();
    // A quarter turn counter-clockwise: base (x, 0) appears at (0, 63 − x).
    for (int x : {0, 17, 63})
        EXPECT_EQ(out.pixel(0, 63 - x), premultiplied.pixel(x, 0)) << x;
}

TEST(EditorRendering, SpotlightsShareOneDimLayerWithHolesOfBasePixels) {
    const QImage base = solidImage(200, 100, QColor(200, 220, 240));
    AnnotationItem first = AnnotationItem::spotlight(QRectF(10, 10, 60, 60)).withCornerRadius(0);
    first.opacity = 0.5;
    AnnotationItem second = AnnotationItem::spotlight(QRectF(120, 30, 60, 50)).withCornerRadius(0);
    second.opacity = 1;
    second.color = Qt::red; // only the first spotlight's colour and opacity count
    const auto doc = document(base, 1, {first, second});
    const QImage out = doc->renderOutputImage();
    // y-up (x, y) is device (x, 99 − y).
    EXPECT_EQ(QColor(out.pixel(40, 99 - 40)), QColor(200, 220, 240));
    // Canvas (150, 55) lies inside the second spotlight. A separate dim layer for the first
    // spotlight would darken this point, so an untouched colour shows that the holes are cut from
    // one shared layer.
    EXPECT_EQ(QColor(out.pixel(150, 99 - 55)), QColor(200, 220, 240));
    // Outside both holes the first spotlight's opacity of 0.5 halves the base: 200, 220, 240
    // become 100, 110, 120. The second's opaque red would give a very different colour. The
    // tolerance of 1 allows for 8-bit rounding.
    const QColor dimmed(out.pixel(100, 99 - 90));
    EXPECT_NEAR(dimmed.red(), 100, 1);
    EXPECT_NEAR(dimmed.green(), 110, 1);
    EXPECT_NEAR(dimmed.blue(), 120, 1);
    EXPECT_EQ(QColor(out.pixel(5, 99 - 95)), dimmed);
}

TEST(EditorRendering, HandlesShowOnScreenButNeverInAnExport) {
    const AnnotationItem item = AnnotationItem::rect(QRectF(40, 30, 80, 40), Qt::red, 4);
    const auto doc = document(solidImage(200, 100, Qt::white), 1, {item});
    // The item is selected before the export is made, so the export is tested in the state in
    // which the screen shows handles.
    doc->canvas.selectedItemId = item.id;
    const QImage exported = doc->renderOutputImage();
    for (bool cached : {true, false}) {
        SCOPED_TRACE(cached);
        const QImage screen = onScreen(*doc, cached);
        ASSERT_EQ(screen.size(), exported.size());
        EXPECT_FALSE(screen == exported);
    }
    // With the selection gone, both screen paths must equal the earlier export exactly, which
    // proves that the handles were the whole difference.
    doc->canvas.selectedItemId.reset();
    EXPECT_TRUE(onScreen(*doc, true) == exported);
    EXPECT_TRUE(onScreen(*doc, false) == exported);
}

TEST(EditorRendering, ShadowMatchesAGaussianAndIsAbsentAtZero) {
    // Covers a partial shadow, a full one at scale 2 and a faint one under square corners.
    // Intensity drives blur, offset and opacity together: 0.45 gives a blur of 12.6, an offset of
    // 5.4 and an alpha of 0.189.
    const struct { double k, intensity, radius; } cases[] = {{1, 0.45, 12}, {2, 1.0, 12}, {1, 0.2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("k %1 s %2").arg(c.k).arg(c.intensity).toStdString());
        const auto doc = document(solidImage(int(120 * c.k), int(80 * c.k), Qt::white), c.k);
        doc->presentation.padding = 48;
        doc->presentation.cornerRadius = c.radius;
        doc->presentation.shadowIntensity = c.intensity;
        const QImage out = doc->renderOutputImage();
        const QRectF shot = doc->screenshotRect();
        // Converts the y-up screenshot rectangle to device pixels by measuring its top edge from
        // the bitmap's bottom. The corner radius is scaled by k below, while blur and offset are
        // passed as output pixels at either scale.
        const QRect shape(int(shot.x() * c.k), out.height() - int((shot.y() + shot.height()) * c.k),
                          int(shot.width() * c.k), int(shot.height() * c.k));
        const std::vector<double> reference = referenceShadowAlpha(out.size(), shape, c.radius * c.k, 28 * c.intensity,
                                                                   12 * c.intensity, 0.42 * c.intensity);
        int worst = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                // The picture itself covers the shadow here. The skipped rectangle is one pixel
                // larger on each side, so that antialiased edge pixels are not taken for shadow.
                if (shape.adjusted(-1, -1, 1, 1).contains(x, y))
                    continue;
                const int diff =
                    std::abs(qAlpha(out.pixel(x, y)) - int(std::lround(reference[size_t(y * out.width() + x)])));
                worst = std::max(worst, diff);
            }
        // A largest difference of 4 levels out of 255 leaves room for an approximate blur while
        // still catching a wrong radius, offset or tint.
        EXPECT_LE(worst, 4);
    }

    // The intensity stays at its default here. Both sample points lie in the 48 pixel padding, one
    // below the picture and one to its right, where a shadow would leave some alpha.
    const auto flat = document(solidImage(120, 80, Qt::white));
    flat->presentation.padding = 48;
    flat->presentation.cornerRadius = 12;
    const QImage out = flat->renderOutputImage();
    EXPECT_EQ(qAlpha(out.pixel(60, out.height() - 20)), 0);
    EXPECT_EQ(qAlpha(out.pixel(out.width() - 40, 30)), 0);
}

TEST(EditorRendering, RoundedCornersAreAntialiased) {
    const auto doc = document(solidImage(200, 100, Qt::white));
    doc->presentation.padding = 10;
    doc->presentation.cornerRadius = 20;
    const QImage out = doc->renderOutputImage();
    // Along the corner's arc some pixels are partly covered.
    int partial = 0;
    // With padding 10 and radius 20, the top left corner's arc runs through this 20 × 20 square.
    // Pixel (10, 10) is outside the arc and must be empty, while (100, 60) is well inside the
    // picture.
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            if (const int a = qAlpha(out.pixel(x, y)); a > 0 && a < 255)
                ++partial;
    EXPECT_GT(partial, 10);
    EXPECT_EQ(qAlpha(out.pixel(10, 10)), 0);
    EXPECT_EQ(qAlpha(out.pixel(100, 60)), 255);
}

TEST(EditorRendering, HugeOutputsGetNoBitmap) {
    // A tall scrolling capture set to 16:9 would need about 1.6 gigapixels.
    const auto doc = document(solidImage(100, 30000, Qt::white));
    // At 16:9 a height of 30000 needs a width of about 53333. Both the export and the backdrop
    // refuse such a size by returning a null image, which callers have to check for.
    doc->presentation.aspectRatio = ScreenshotEditorAspectRatio::widescreen;
    doc->presentation.background = ScreenshotEditorBackground::plain(0x336699);
    EXPECT_TRUE(doc->renderOutputImage().isNull());
    EXPECT_TRUE(doc->cachedBackdropImage().isNull());
    // The screen path still draws, directly, at the view's own scale.
    QImage view(200, 120, QImage::Format_ARGB32_Premultiplied);
    view.fill(Qt::transparent);
    QPainter p(&view);
    // Fits the output's height into 120 rows. At this scale the 100 wide capture is less than a
    // pixel across, so the sampled point shows the background.
    const double fit = 120 / doc->outputSize().height;
    p.setWorldTransform(ScreenshotEditorDocument::canvasToDevice(view.height(), fit));
    // Cached drawing is allowed although the backdrop is null, so this also covers the fallback to
    // direct painting.
    doc->drawOnScreen(p, std::nullopt, true, fit);
    p.end();
    EXPECT_EQ(QColor(view.pixel(10, 60)), QColor(0x33, 0x66, 0x99));
}

// Scaling every pixel of a picture of many megapixels down at each paint holds the UI thread for
// hundreds of milliseconds: shown small, such a picture is drawn from a reduced copy that its window
// makes on the pool, a plain grey holding its place until then. Its export still takes every pixel.
TEST(EditorRendering, ALargePictureShownSmallIsDrawnFromItsReducedCopy) {
    QImage base = solidImage(5000, 4200, Qt::red);
    // The temporary painter is destroyed at the end of the statement, so painting on base has
    // ended before the document receives it.
    QPainter(&base).fillRect(2500, 0, 2500, 4200, Qt::blue);
    const auto doc = document(base);
    // Paints a fresh view at a scale of 0.05, where 5000 × 4200 becomes 250 × 210 and the colour
    // boundary falls at column 125. Columns 60 and 190 are thus clearly red and clearly blue.
    const auto shown = [&] {
        QImage view(250, 210, QImage::Format_ARGB32_Premultiplied);
        view.fill(Qt::transparent);
        QPainter p(&view);
        const double fit = 0.05;
        p.setWorldTransform(ScreenshotEditorDocument::canvasToDevice(view.height(), fit));
        doc->drawOnScreen(p, std::nullopt, true, fit);
        return view;
    };
    const QImage waiting = shown();
    EXPECT_EQ(QColor(waiting.pixel(60, 100)), QColor(128, 128, 128));
    EXPECT_EQ(QColor(waiting.pixel(190, 100)), QColor(128, 128, 128));

    // The test takes the window's part here: it makes the reduced copy and hands it to the
    // document. Until setScreenImage is called, the painting above shows the grey.
    const QImage reduced = ScreenshotEditorDocument::makeScreenImage(doc->baseImage());
    EXPECT_EQ(reduced.width(), ScreenshotEditorDocument::kScreenImageSide);
    doc->setScreenImage(reduced);
    const QImage ready = shown();
    EXPECT_EQ(QColor(ready.pixel(60, 100)), QColor(Qt::red));
    EXPECT_EQ(QColor(ready.pixel(190, 100)), QColor(Qt::blue));

    // The two columns on either side of the boundary must keep their pure colours at full size; an
    // export scaled up from the reduced copy would blur or shift them.
    const QImage exported = doc->renderOutputImage();
    ASSERT_EQ(exported.size(), base.size());
    EXPECT_EQ(QColor(exported.pixel(2499, 10)), QColor(Qt::red));
    EXPECT_EQ(QColor(exported.pixel(2500, 10)), QColor(Qt::blue));
    // A picture the canvas can scale at once has no reduced copy.
    EXPECT_TRUE(ScreenshotEditorDocument::makeScreenImage(solidImage(4000, 3000, Qt::red)).isNull());
}

TEST(EditorRendering, BackdropIgnoresTheWatermark) {
    const auto doc = document(solidImage(300, 200, Qt::white));
    doc->presentation = doc->presentation.applyingBackground(ScreenshotEditorBackground::plain(0x336699));
    // Copies of a QImage share one cacheKey until one is modified, so an equal key later means the
    // same backdrop was returned without repainting.
    const QImage first = doc->cachedBackdropImage();
    doc->presentation.watermark.isEnabled = true;
    doc->presentation.watermark.position = ScreenshotEditorAlignment::topLeft;
    EXPECT_EQ(doc->cachedBackdropImage().cacheKey(), first.cacheKey());
    // Padding changes the layout of the backdrop itself, so the cached one must be replaced.
    doc->presentation.padding = 10;
    EXPECT_NE(doc->cachedBackdropImage().cacheKey(), first.cacheKey());
}

TEST(EditorRendering, AnUndecoratedScreenshotIsItsOwnBackdropAndAnyDecorationPaintsOne) {
    // Hides the file's helper of the same name: this one starts from a transparent view of
    // outputPixelSize and maps the canvas at scale 1.
    const auto onScreen = [](ScreenshotEditorDocument& doc, bool cached) {
        const QSize size = doc.outputPixelSize();
        QImage view(size, QImage::Format_ARGB32_Premultiplied);
        view.fill(Qt::transparent);
        QPainter p(&view);
        p.setWorldTransform(ScreenshotEditorDocument::canvasToDevice(view.height(), 1));
        doc.drawOnScreen(p, std::nullopt, cached, 1);
        p.end();
        return view;
    };
    const QImage base = noiseImage(300, 200);
    {
        const auto doc = document(base);
        // No copy of a tall capture is painted before its first frame.
        EXPECT_EQ(doc->cachedBackdropImage().cacheKey(), doc->baseImage().cacheKey());
        EXPECT_EQ(onScreen(*doc, true), onScreen(*doc, false));
    }
    // Each entry changes one property of a fresh document, so a decoration that fails to count as
    // one is reported by its name.
    const std::vector<std::pair<const char*, std::function<void(ScreenshotEditorPresentation&)>>> decorations = {
        {"padding", [](ScreenshotEditorPresentation& p) { p.padding = 12; }},
        {"inset", [](ScreenshotEditorPresentation& p) { p.inset = 20; }},
        {"corners", [](ScreenshotEditorPresentation& p) { p.cornerRadius = 16; }},
        {"shadow", [](ScreenshotEditorPresentation& p) { p.shadowIntensity = 0.5; }},
        {"background",
         [](ScreenshotEditorPresentation& p) { p.background = ScreenshotEditorBackground::plain(0x336699); }},
        {"turned", [](ScreenshotEditorPresentation& p) { p.quarterTurns = 1; }},
        {"flipped", [](ScreenshotEditorPresentation& p) { p.flipVertical = true; }},
        {"cropped", [](ScreenshotEditorPresentation& p) { p.cropRect = QRectF(20, 30, 150, 100); }},
        {"widescreen",
         [](ScreenshotEditorPresentation& p) { p.aspectRatio = ScreenshotEditorAspectRatio::widescreen; }},
    };
    for (const auto& [name, decorate] : decorations) {
        SCOPED_TRACE(name);
        const auto doc = document(base);
        decorate(doc->presentation);
        EXPECT_NE(doc->cachedBackdropImage().cacheKey(), doc->baseImage().cacheKey());
    }
}

TEST(EditorRendering, HeldOutputsAreNeverPaintedOverButDroppedOnesAreReused) {
    const auto doc = document(solidImage(300, 200, Qt::white));
    doc->presentation = doc->presentation.applyingBackground(ScreenshotEditorBackground::plain(0xFF0000));
    const QImage held = doc->renderOutputImage();
    // copy() makes a deep copy. A plain assignment would share the buffer and change along with
    // it, hiding an overwrite.
    const QImage heldPixels = held.copy();
    const uchar* droppedBits = nullptr;
    {
        // The inner scope releases the test's hold on this output, which lets the document reuse
        // its buffer for the next render.
        doc->presentation.background = ScreenshotEditorBackground::plain(0x00FF00);
        const QImage dropped = doc->renderOutputImage();
        // constBits does not detach the image, so this is the address of the document's own
        // buffer. It is compared later but not read through.
        droppedBits = dropped.constBits();
    }
    doc->presentation.background = ScreenshotEditorBackground::plain(0x0000FF);
    const QImage third = doc->renderOutputImage();
    EXPECT_EQ(third.constBits(), droppedBits);
    // Blue rather than the previous green shows that the reused buffer was painted anew.
    EXPECT_EQ(QColor(third.pixel(2, 2)), QColor(Qt::blue));
    EXPECT_TRUE(held == heldPixels);
}
