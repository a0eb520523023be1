/*
 * Draws pictures for a person to look at and checks the few values in them that have to be exact.
 * One test lays out the background artwork as a sheet of labelled cells. The other puts a drawn
 * screenshot with annotations into a document, gives it a background and saves its output once per
 * watermark style. The screenshot is painted in code, so the tests need no image file to start
 * from.
 */
#include "EditorTestSupport.h"
#include "editor/BackgroundArtwork.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

using namespace EditorTest;

namespace {

// A plausible application window to present: title bar, sidebar, a chart card and lines of text.
QImage sampleScreenshot(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 252));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(0, 0, w, 44, QColor(236, 237, 241));
    p.setPen(Qt::NoPen);
    const QRgb lights[] = {0xFFFF5F57, 0xFFFEBC2E, 0xFF28C840};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor::fromRgb(lights[i]));
        p.drawEllipse(QPointF(22 + i * 20, 22), 6, 6);
    }
    p.fillRect(0, 44, 220, h - 44, QColor(243, 244, 247));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(QColor(60, 64, 72));
    const char* items[] = {"Overview", "Releases", "Build times", "Test results", "Settings"};
    for (int i = 0; i < 5; ++i) {
        // The highlight is painted before the row's text, which would otherwise be tinted by it.
        if (i == 2)
            p.fillRect(12, 70 + i * 36, 196, 30, QColor(0, 122, 255, 40));
        p.drawText(28, 90 + i * 36, QString::fromLatin1(items[i]));
    }
    const QRect card(250, 70, w - 280, 260);
    p.setPen(QColor(226, 228, 234));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, 10, 10);
    for (int i = 0; i < 12; ++i) {
        // The heights look uneven but are the same on every run, between 40 and 199: bar 0 is 40
        // high, bar 5 is 40 + 185 % 160 = 65. The tallest still fits the 260-pixel card.
        const int bh = 40 + (i * 37) % 160;
        p.fillRect(card.x() + 30 + i * ((card.width() - 60) / 12), card.bottom() - 20 - bh, 26, bh,
                   QColor(0, 122, 255, 120 + (i % 3) * 40));
    }
    p.setPen(QColor(90, 94, 102));
    // Lines start below the card and stop 20 pixels short of the bottom edge; at a height of 700
    // that makes 12 of them.
    for (int y = 370, i = 0; y < h - 20; y += 26, ++i)
        p.drawText(250, y,
                   i % 2 ? QStringLiteral("Median build 4 min 12 s — 3 % faster than last week")
                         : QStringLiteral("Pipeline 2291 finished: 1,204 tests passed, 0 failed"));
    return image;
}

// The y values are counted back from h, so it must be the height of the picture they go on. With
// 700 the arrow runs from (760, 230) to (620, 370).
QList<AnnotationItem> sampleAnnotations(double h) {
    AnnotationItem arrow = AnnotationItem::arrow(QPointF(760, h - 470), QPointF(620, h - 330), QColor(255, 59, 48),
                                                 AnnotationArrowStyle::straight, 6);
    AnnotationItem box =
        AnnotationItem::rect(QRectF(240, h - 340, 260, 290), QColor(255, 59, 48), 5).withCornerRadius(8);
    AnnotationItem badge = AnnotationItem::counter(1, QPointF(520, h - 60), QColor(0, 122, 255), 18);
    return {arrow, box, badge};
}

} // namespace

TEST(EditorPictures, ThirtyFiveBackgroundsAsCells) {
    const QList<QString> names = BackgroundArtwork::names();
    // The sheet below has exactly 5 × 7 places, so another background needs another row there as
    // well as a new count here.
    ASSERT_EQ(names.size(), 35);
    const QSize cell(384, 240);
    const int columns = 5, rows = 7, gap = 12, label = 26;
    // Each cell brings one gap and the last gap closes the edge: 5 × 396 + 12 = 1992 wide and 7 ×
    // 278 + 12 = 1958 high.
    QImage sheet(columns * (cell.width() + gap) + gap, rows * (cell.height() + label + gap) + gap,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(30, 31, 36));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    p.setFont(font);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QImage art = BackgroundArtwork::render(names[i], cell);
        ASSERT_FALSE(art.isNull()) << names[i].toStdString();
        // Fills row by row: index 7 is column 2 of row 1, at x = 12 + 2 × 396 = 804 and y = 12 +
        // 278 = 290.
        const int x = gap + int(i % columns) * (cell.width() + gap);
        const int y = gap + int(i / columns) * (cell.height() + label + gap);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(x, y, cell.width(), cell.height()), 10, 10);
        // The rounded clip holds for the artwork alone; without the restore it would cut away the
        // label under the cell.
        p.save();
        p.setClipPath(clip);
        p.drawImage(x, y, art);
        p.restore();
        const std::optional<ScreenshotEditorGradientTemplate> t = gradientTemplateFromRawValue(names[i]);
        // A name that is no gradient template must be a wallpaper, as the second lookup is used
        // without a check. The leading colons are needed because the variable being declared hides
        // the function of the same name.
        const QString title = t ? ::title(*t) : ::title(*wallpaperFromRawValue(names[i]));
        p.setPen(QColor(220, 222, 228));
        p.drawText(QRect(x, y + cell.height() + 4, cell.width(), label - 4), Qt::AlignLeft | Qt::AlignVCenter,
                   title + QStringLiteral("  ·  ") + names[i]);
    }
    // The painter has to let go of the sheet before it is saved.
    p.end();
    ASSERT_TRUE(sheet.save(picturePath(QStringLiteral("editor-backgrounds.png"))));
}

TEST(EditorPictures, SampleOutputWithDarkAndLightWatermark) {
    const QImage base = sampleScreenshot(1100, 700);
    const auto doc = document(base, 1, sampleAnnotations(700));
    // Returns a changed presentation, so the result is assigned back. The document had no padding
    // yet, which is why the defaults checked next come with the background.
    doc->presentation = doc->presentation.applyingBackground(
        ScreenshotEditorBackground::gradientTemplate(ScreenshotEditorGradientTemplate::sapphireCurrent));
    ASSERT_EQ(doc->presentation.padding, 64);
    ASSERT_EQ(doc->presentation.cornerRadius, 12);
    ASSERT_EQ(doc->presentation.shadowIntensity, 0.45);
    doc->presentation.watermark.isEnabled = true;
    for (ScreenshotEditorWatermarkStyle style : editorAllCases<ScreenshotEditorWatermarkStyle>()) {
        doc->presentation.watermark.style = style;
        const QImage out = doc->renderOutputImage();
        // The padding is added on both sides: 1100 + 2 × 64 = 1228 and 700 + 2 × 64 = 828. If this
        // fails, the pixel reads below would look in the wrong places.
        ASSERT_EQ(out.size(), QSize(1228, 828));
        // Opaque background at the corners, the screenshot's own pixels in its middle.
        EXPECT_EQ(qAlpha(out.pixel(0, 0)), 255);
        // Equal to the last bit, which holds only if the screenshot is laid down unscaled and
        // shifted by exactly the padding: (400, 600) lands on (464, 664).
        EXPECT_EQ(out.pixel(64 + 400, 64 + 600), doc->baseImage().pixel(400, 600));
        // The style's name is part of the file name, so one style does not overwrite the other.
        ASSERT_TRUE(out.save(picturePath(QStringLiteral("editor-sample-%1.png").arg(rawValue(style)))));
    }
}
