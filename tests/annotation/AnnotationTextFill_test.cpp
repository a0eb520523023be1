// Text filled from the glyph cache must look like the glyph outlines filled: the same pixels inside
// and around the letters, differing only where the antialiased rims are sampled a little differently.
#include "AnnotationTestOutput.h"
#include "ImageDifference.h"
#include "annotation/AnnotationCanvas.h"
#include "annotation/AnnotationPainter.h"
#include "annotation/AnnotationRenderCache.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

using TextFill = AnnotationPainter::TextFill;

constexpr int kW = 420, kH = 260; // logical size of every picture

// A table of texts: sizes from a label's 11 to a heading's 40, dark, bright and light colours on
// light and dark ground, fractional positions, several lines, every text style, a counter with label.
AnnotationCanvas textTable(double opacity) {
    QList<AnnotationItem> items;
    items.append(AnnotationItem::filledRect({0, 0, kW, 70}, QColor(30, 34, 40), 1, 0));
    const auto text = [&](const QString& s, double x, double y, const QColor& color, AnnotationTextStyle style,
                          double size, std::optional<QColor> background = std::nullopt,
                          std::optional<QColor> stroke = std::nullopt) {
        const AnnotationItem item =
            AnnotationItem::text(s, {0, 0, 1, 1}, color, style, background, stroke, size, 2).withText(s);
        items.append(item.offsetBy(x, y).withOpacity(opacity));
    };
    text(QStringLiteral("Small label 11"), 8.3, 232.6, Qt::black, AnnotationTextStyle::plain, 11);
    text(QStringLiteral("Body text 16 gjpqy"), 150.5, 228.25, QColor(220, 30, 40), AnnotationTextStyle::plain, 16);
    text(QStringLiteral("Heading 40"), 8, 170.7, QColor(20, 90, 220), AnnotationTextStyle::plain, 40);
    text(QStringLiteral("Two lines\nof text"), 250.4, 150.1, QColor(10, 130, 60), AnnotationTextStyle::plain, 18);
    text(QStringLiteral("Outlined"), 8.6, 110.4, QColor(230, 40, 40), AnnotationTextStyle::outline, 24);
    text(QStringLiteral("Label style"), 200.2, 108.9, Qt::black, AnnotationTextStyle::label, 18);
    text(QStringLiteral("Boxed, stroked"), 8.1, 76.3, Qt::white, AnnotationTextStyle::plain, 18, QColor(40, 40, 200),
         QColor(Qt::black));
    text(QStringLiteral("White on dark 14"), 8.4, 30.35, Qt::white, AnnotationTextStyle::plain, 14);
    text(QStringLiteral("Yellow 22"), 200.7, 24.55, QColor(250, 220, 40), AnnotationTextStyle::plain, 22);
    items.append(AnnotationItem::counter(12, {330.3, 85.6}, QColor(220, 30, 40), 15)
                     .withCounterLabel(QStringLiteral("Step"))
                     .withOpacity(opacity));
    return AnnotationCanvas(items);
}

struct Case {
    const char* name;
    double canvasScale;      // image pixels per canvas point (the overlay on a 4K screen uses 2)
    double devicePixelRatio; // a HiDPI paint device
    double rotation;         // degrees, applied to the painter before the canvas transform
    double opacity;
};

QImage render(const Case& c, TextFill fill, AnnotationRenderCache* cache = nullptr) {
    const QSize logical(int(kW * c.canvasScale), int(kH * c.canvasScale));
    QImage image(logical * c.devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(c.devicePixelRatio);
    image.fill(QColor(236, 236, 232));
    QPainter painter(&image);
    if (c.rotation != 0) {
        painter.translate(logical.width() / 2.0, logical.height() / 2.0);
        painter.rotate(c.rotation);
        painter.translate(-logical.width() / 2.0, -logical.height() / 2.0);
    }
    {
        AnnotationPainter adapter(painter, logical.height(), QPointF(), c.canvasScale);
        adapter.setTextFill(fill);
        textTable(c.opacity).draw(adapter, QImage(), std::nullopt, false, std::nullopt, cache, c.canvasScale);
    }
    painter.end();
    return image;
}

} // namespace

TEST(AnnotationTextFill, GlyphCacheMatchesGlyphOutlinesWithinAntialiasing) {
    const Case cases[] = {
        {"canvas 1x", 1, 1, 0, 1},       {"canvas scaled 1.5x", 1.5, 1, 0, 1}, {"4K overlay, canvas 2x", 2, 1, 0, 1},
        {"HiDPI device 2x", 1, 2, 0, 1}, {"rotated 30 degrees", 1, 1, 30, 1},  {"translucent items", 2, 1, 0, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage outlines = render(c, TextFill::outlines);
        // Drawn twice: the second time strokes and large glyphs come from the pictures the first kept.
        AnnotationRenderCache cache;
        render(c, TextFill::glyphCache, &cache);
        const QImage cached = render(c, TextFill::glyphCache, &cache);
        const ImageDifference kept = compareImages(render(c, TextFill::glyphCache), cached);
        EXPECT_LE(kept.maxOnEdges, 8) << "kept pictures hold what drawing gives, up to a 64th of a pixel and rounding";
        EXPECT_LE(kept.maxOffEdges, 1);
        const ImageDifference d = compareImages(outlines, cached);
        const QString file =
            annotationTestOutputPath(QStringLiteral("annotation-text-fill-%1.png")
                                         .arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), '-')));
        d.picture.save(file);
        std::printf("%-24s edge pixels %6d, differing %6d, max on edges %3d, mean on edges %.2f, max elsewhere %d\n",
                    c.name, d.edgePixels, d.differingPixels, d.maxOnEdges, d.meanOnEdges, d.maxOffEdges);
        // Text was drawn at all, in both.
        EXPECT_GT(d.edgePixels, 5000);
        // Flat insides and ground agree exactly (up to rounding of one blend).
        EXPECT_LE(d.maxOffEdges, 2) << file.toStdString();
        // Rims: glyph images are placed at eighth-pixel precision and rasterised by the font library, so
        // a rim pixel may be off by a part of its coverage (at most about a quarter of the contrast
        // between text and ground), while on average the two are hardly apart.
        EXPECT_LE(d.maxOnEdges, 72) << file.toStdString();
        EXPECT_LE(d.meanOnEdges, 5.0) << file.toStdString();
    }
}

TEST(AnnotationTextFill, KeptPicturesStayWithinTheirBudget) {
    AnnotationRenderCache cache;
    int made = 0;
    // 3.6 MB each: five of them go over the budget.
    const auto make = [&] {
        ++made;
        return QImage(950, 950, QImage::Format_ARGB32_Premultiplied);
    };
    for (int i = 0; i < 4; ++i)
        cache.picture(QString::number(i), make);
    cache.picture(QStringLiteral("0"), make);
    EXPECT_EQ(made, 4) << "a kept picture is not made again";
    cache.picture(QStringLiteral("4"), make);
    cache.picture(QStringLiteral("0"), make);
    EXPECT_EQ(made, 6) << "the fifth picture emptied the cache first";
    cache.picture(QStringLiteral("huge"), [] { return QImage(2100, 2100, QImage::Format_ARGB32_Premultiplied); });
    cache.picture(QStringLiteral("4"), make);
    EXPECT_EQ(made, 6) << "a picture larger than a quarter of the budget is drawn but not kept";
    cache.reset();
    cache.picture(QStringLiteral("4"), make);
    EXPECT_EQ(made, 7);
}
