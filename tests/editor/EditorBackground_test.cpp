/*
 * Checks the backgrounds placed behind a screenshot, from their names and colours to the pixels
 * they give. The name, preset and colour tests call the background functions directly. The
 * rendering tests put a background into a document's presentation, call renderOutputImage and read
 * a pixel near the edge, which lies in the padding and so shows background instead of screenshot.
 * The aspect-fill test paints into an image of its own, and the artwork test renders each name
 * twice and compares the results.
 */
#include "EditorTestSupport.h"
#include "editor/BackgroundArtwork.h"

#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>

using namespace EditorTest;

TEST(EditorBackground, TitlesNameEveryKind) {
    const struct {
        ScreenshotEditorBackground background;
        const char* title;
    } cases[] = {
        {ScreenshotEditorBackground::plain(0xFF8800), "#FF8800"},
        {ScreenshotEditorBackground::plain(0x0000FF), "#0000FF"},
        {ScreenshotEditorBackground::none(), "None"},
        {ScreenshotEditorBackground::wallpaperDark(), "Dark Abstract"},
        {ScreenshotEditorBackground::customWallpaper(), "Custom Wallpaper"},
        {ScreenshotEditorBackground::gradientTemplate(ScreenshotEditorGradientTemplate::roseQuartzDrift),
         "Rose Quartz Drift"},
        {ScreenshotEditorBackground::wallpaper(ScreenshotEditorWallpaper::gradientGlow), "Sunrise Fold"},
    };
    // The titles are display text and need not follow the enum: gradientGlow is shown as "Sunrise
    // Fold".
    for (const auto& c : cases)
        EXPECT_EQ(c.background.title(), QString::fromLatin1(c.title));
    EXPECT_EQ(imageName(ScreenshotEditorWallpaper::newYorkPanorama), QStringLiteral("wallpaper-new-york-panorama"));
    EXPECT_EQ(imageName(ScreenshotEditorGradientTemplate::roseQuartzDrift),
              QStringLiteral("gradient-template-rose-quartz-drift"));
    // The lookup runs the other way, from artwork name to enum case, and an unknown name gives an
    // empty optional instead of some default.
    EXPECT_EQ(wallpaperFromRawValue(QStringLiteral("wallpaper-bali-rice")), ScreenshotEditorWallpaper::baliRice);
    EXPECT_FALSE(gradientTemplateFromRawValue(QStringLiteral("gradient-template-nope")));
    EXPECT_NE(ScreenshotEditorBackground::plain(1), ScreenshotEditorBackground::plain(2));
}

TEST(EditorBackground, PresetsAreTheSixteenTemplatesAndRandomPicksOne) {
    const auto& presets = ScreenshotEditorBackground::gradientPresets();
    ASSERT_EQ(presets.size(), 16);
    EXPECT_EQ(presets.first().title(), QStringLiteral("Sapphire Current"));
    EXPECT_EQ(presets.last().title(), QStringLiteral("Arctic Opal"));
    QSet<QString> seen;
    // With 16 equally likely presets, the chance that 400 draws miss one of them is about 16 ×
    // (15/16)^400, roughly one in ten thousand million, so the count below does not fail by luck.
    for (int i = 0; i < 400; ++i) {
        const auto pick = ScreenshotEditorBackground::randomGradientPreset();
        ASSERT_TRUE(pick);
        ASSERT_TRUE(presets.contains(*pick));
        seen.insert(pick->title());
    }
    EXPECT_EQ(seen.size(), 16);
}

TEST(EditorBackground, PlainRGBTruncatesSRGBChannels) {
    // 0.999 × 255 is 254.7 and 0.5 × 255 is 127.5; cutting off the fraction gives FE and 7F, where
    // rounding would give FF and 80.
    EXPECT_EQ(ScreenshotEditorBackground::plainRGB(QColor::fromRgbF(0.999f, 0.5f, 0)), 0xFE7F00u);
    EXPECT_EQ(ScreenshotEditorBackground::plainRGB(QColor(255, 136, 0)), 0xFF8800u);
    EXPECT_EQ(ScreenshotEditorBackground::plainRGB(QColor::fromHsvF(0, 1, 1)), 0xFF0000u);
    // An invalid colour comes out as black.
    EXPECT_EQ(ScreenshotEditorBackground::plainRGB(QColor()), 0u);
}

TEST(EditorBackground, PlainFillsWithItsColour) {
    const auto doc = document(solidImage(100, 60, Qt::white));
    // Applying a first background also adds 64 points of padding, which is why pixel (2, 2) shows
    // the fill and not the white screenshot.
    doc->presentation = doc->presentation.applyingBackground(ScreenshotEditorBackground::plain(0xFF8800));
    const QImage out = doc->renderOutputImage();
    EXPECT_EQ(QColor(out.pixel(2, 2)), QColor(255, 136, 0));
}

TEST(EditorBackground, AspectFillCoversTheRectangleCentred) {
    // 3000 × 1000 into 500 × 500: drawn 1500 × 500, centred, so the middle third shows, its edge
    // stripes (10 px in the image) 5 px wide at both sides.
    QImage wide(3000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::green);
    // Each temporary painter ends with its statement, so the next one can open on the same image;
    // two painters may not be active on it at once.
    QPainter(&wide).fillRect(0, 0, 1000, 1000, Qt::red);
    QPainter(&wide).fillRect(2000, 0, 1000, 1000, Qt::blue);
    QPainter(&wide).fillRect(1000, 0, 10, 1000, Qt::black);
    QPainter(&wide).fillRect(1990, 0, 10, 1000, Qt::black);
    QImage out(500, 500, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // The fill is drawn in canvas coordinates, with y running upward, so the painter needs the
    // 500-point flip at scale 1 first.
    p.setWorldTransform(ScreenshotEditorDocument::canvasToDevice(500, 1));
    ScreenshotEditorDocument::drawAspectFill(p, wide, QRectF(0, 0, 500, 500));
    p.end();
    // Output x shows source column 1000 + 2x: 2 gives 1004 and 497 gives 1994, both in a stripe,
    // while 8 gives 1016, just past it. The three rows show that the height is covered from top to
    // bottom.
    for (int y : {0, 250, 499}) {
        EXPECT_EQ(QColor(out.pixel(2, y)), QColor(Qt::black)) << y;
        EXPECT_EQ(QColor(out.pixel(250, y)), QColor(Qt::green)) << y;
        EXPECT_EQ(QColor(out.pixel(497, y)), QColor(Qt::black)) << y;
        EXPECT_EQ(QColor(out.pixel(8, y)).green(), 255) << y;
    }
}

TEST(EditorBackground, ArtworkThatCannotBeMadeLeavesNoStalePicture) {
    const auto doc = document(solidImage(100, 60, Qt::white));
    // A null image stands for artwork that cannot be made; other names get a plain magenta picture
    // that is easy to recognise if it lingers.
    doc->setArtworkSource([](const QString& name) {
        if (name == imageName(ScreenshotEditorWallpaper::mountainLake))
            return QImage();
        QImage image(64, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        return image;
    });
    doc->presentation = doc->presentation.applyingBackground(
        ScreenshotEditorBackground::wallpaper(ScreenshotEditorWallpaper::purpleNight));
    EXPECT_EQ(QColor(doc->renderOutputImage().pixel(2, 2)), QColor(Qt::magenta));
    ASSERT_TRUE(doc->cachedBackgroundImage());

    // Only the background changes here, so the padding from the first one stays and pixel (2, 2)
    // still lies outside the screenshot.
    doc->presentation.background = ScreenshotEditorBackground::wallpaper(ScreenshotEditorWallpaper::mountainLake);
    // Alpha 0 means nothing was painted there: neither the failed picture nor the magenta one
    // before it.
    EXPECT_EQ(qAlpha(doc->renderOutputImage().pixel(2, 2)), 0);
    EXPECT_FALSE(doc->cachedBackgroundImage());
}

TEST(EditorBackground, EveryNameHasDeterministicArtwork) {
    const QList<QString> names = BackgroundArtwork::names();
    ASSERT_EQ(names.size(), 35);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(BackgroundArtwork::hasRecipe(name));
        const QImage first = BackgroundArtwork::render(name, QSize(320, 200));
        const QImage second = BackgroundArtwork::render(name, QSize(320, 200));
        // Two null images compare equal, so without this check the comparison below could pass
        // with nothing drawn.
        ASSERT_FALSE(first.isNull());
        EXPECT_TRUE(first == second);
        // A picture, not a flat fill: its corners differ.
        EXPECT_NE(first.pixel(0, 0), first.pixel(319, 199));
    }
    EXPECT_TRUE(BackgroundArtwork::render(QStringLiteral("wallpaper-unknown"), QSize(10, 10)).isNull());
    EXPECT_EQ(BackgroundArtwork::image(names.first()).size(), BackgroundArtwork::kSize);
}

TEST(EditorBackground, DarkAbstractRunsFromNearBlackToIndigo) {
    const auto doc = document(solidImage(100, 60, Qt::white));
    doc->presentation = doc->presentation.applyingBackground(ScreenshotEditorBackground::wallpaperDark());
    const QImage out = doc->renderOutputImage();
    const QColor corner(out.pixel(0, out.height() - 1)); // (minX, minY) in y-up: #070B14 plus a faint glow
    // QColor's value is the largest of the three channels, so one limit bounds them all. The base
    // colour's largest is 0x14, or 20, which leaves some room for the glow.
    EXPECT_LT(corner.value(), 40);
    EXPECT_GT(corner.blue(), corner.red());
}
