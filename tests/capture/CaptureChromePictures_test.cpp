/*
 * Paints the capture toolbar, its properties bar, the glow border, the hint pill and the cursor
 * onto backdrops and saves the results as PNG files, with a few pixel checks along the way. The
 * first test lays out one row per annotation tool in a light and a dark sheet, rendering each bar
 * through renderWidget() before it is drawn in place. The second composes a selection scene at two
 * moments of the glow. A person judges the pictures; the checks catch only a bar that turns dark,
 * an active tool that doesn't stand out, or a missing glow.
 */
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationToolCatalog.h"
#include "app/Hotkeys.h"
#include "capture/AuraBorderView.h"
#include "capture/AuraCursor.h"
#include "capture/AuraHintPillView.h"
#include "capture/CapturePropertiesBarView.h"
#include "capture/CaptureToolbarButton.h"
#include "capture/CaptureToolbarView.h"
#include "platform/Appearance.h"
#include "ui/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

namespace {

// Pictures land beside the test executable, in pictures/, for a person to look at.
QString picturePath(const QString& name) {
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/pictures"));
    // Creates the folder itself, parents included, and does nothing when it is already there.
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
}

// A stand-in for a frozen screen behind the bars: a soft desktop gradient.
void paintBackdrop(QPainter& painter, const QRect& rect, bool dark) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, dark ? QColor(28, 32, 44) : QColor(190, 210, 235));
    gradient.setColorAt(1, dark ? QColor(60, 38, 58) : QColor(238, 222, 205));
    painter.fillRect(rect, gradient);
}

// Shown off screen first, as the overlay shows its bars, so every layout has settled.
QImage renderWidget(QWidget& widget) {
    // The attribute lets show() run the usual polish and layout without a window appearing. Events
    // are processed once before adjustSize(), so the size hint is current, and once after it, so
    // the children take their final places.
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    QCoreApplication::processEvents();
    widget.adjustSize();
    QCoreApplication::processEvents();
    // Twice the pixels at a device pixel ratio of 2: a 100 by 40 widget gives a 200 by 80 image
    // that still draws as 100 by 40.
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so whatever the widget doesn't paint
    // stays transparent and the backdrop shows through.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(CaptureChromePictures, ToolbarAndPropertiesBarForEveryTool) {
    Hotkeys::declareNames();
    for (const bool dark : {false, true}) {
        ScopedAppearance appearance(dark);
        const auto tools = AnnotationToolCatalog::catalogTools();
        // 40 for the toolbar, a gap of 10, 34 for the properties bar and 24 before the next row,
        // 108 in all. This is why the properties bar is drawn at y + 50; the two have to change
        // together.
        const int rowHeight = 40 + 10 + 34 + 24;
        const QSize sheet(685 + 48, 24 + rowHeight * int(tools.size()));
        QImage image(sheet * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBackdrop(painter, QRect(QPoint(0, 0), sheet), dark);
        int y = 24;
        for (AnnotationTool tool : tools) {
            CaptureToolbarView toolbar;
            toolbar.setActiveTool(tool);
            if (tool == AnnotationTool::select)
                toolbar.uploadButton()->setToolActive(false);
            const QImage bar = renderWidget(toolbar);
            painter.drawImage(QPoint(24, y), bar);

            CapturePropertiesBarView properties;
            AnnotationStyle style = AnnotationStyle::makeDefault(AnnotationStyle::palette()[0]);
            // Only the text tool gets a background colour, derived from the text colour so that
            // the two contrast.
            if (tool == AnnotationTool::text)
                style.textBackgroundColor = CapturePropertiesBarView::contrastingTextBackground(style.color);
            properties.configure(std::nullopt, tool, style, 3);
            const QImage props = renderWidget(properties);
            painter.drawImage(QPoint(24, y + 50), props);

            // The bar stays light on a dark desktop, and the active tool stands out.
            const QColor glass = bar.pixelColor(QPoint(5, 20) * 2);
            EXPECT_GT(glass.lightness(), 200) << annotationToolRawValue(tool).toStdString();
            // pixelColor() counts image pixels while widget geometry is in logical units, so
            // points are doubled to match the ratio of 2. The sample lies near the button's left
            // edge, 3 in and 15 down.
            const QRect activeRect = toolbar.toolButtons().value(tool)->geometry();
            const QColor active = bar.pixelColor((activeRect.topLeft() + QPoint(3, 15)) * 2);
            EXPECT_LT(active.lightness(), glass.lightness()) << annotationToolRawValue(tool).toStdString();
            y += rowHeight;
        }
        painter.end();
        ASSERT_TRUE(image.save(picturePath(dark ? "capture-chrome-dark.png" : "capture-chrome-light.png")));
    }
}

TEST(CaptureChromePictures, GlowBorderAtTwoPhasesAndTheCursor) {
    // Without this a system that asks for less motion would give the same still border at both
    // moments.
    Appearance::setReduceMotionOverride(false);
    for (const double seconds : {0.0, 2.4}) {
        const QSize size(520, 360);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        // At the point sampled below, the middle of the selection's top edge, this dark gradient
        // has more blue than red, about 50 to 41, so red above blue there can come only from the
        // glow.
        paintBackdrop(painter, image.rect(), true);
        QPainterPath dim;
        dim.addRect(image.rect());
        dim.addRoundedRect(QRectF(100, 80, 320, 200), 12, 12);
        // Odd-even filling leaves the rounded selection clear, as it lies inside both shapes, and
        // darkens the rest.
        dim.setFillRule(Qt::OddEvenFill);
        painter.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.42f));
        AuraBorderView border(12, 8, 2, 8);
        border.updateRect(QRectF(100, 80, 320, 200));
        painter.save();
        // renderFrame() draws in the view's own coordinates, so the painter moves to where the
        // view would sit. The restore undoes that, or the pill and the cursor would be shifted as
        // well.
        painter.translate(border.pos());
        border.renderFrame(painter, border.frameAt(seconds));
        painter.restore();
        AuraHintPillView pill("Select an area to ask AI");
        pill.move(QPointF(150, 140), QRectF(image.rect()));
        pill.render(&painter, pill.pos(), QRegion(), QWidget::DrawChildren);
        painter.translate(300, 200);
        painter.scale(2, 2);
        // The last argument is 0 for the first picture and 2.4 / 2.4 * 0.5 = 0.5 for the second,
        // so the cursor is also shown at two stages.
        drawAuraCursorFrame(painter, 1.0, seconds / 2.4 * 0.5);
        painter.end();
        // The glow sits on the outline; at the breathing peak it is stronger than at rest.
        EXPECT_GT(qRed(image.pixel(260, 80)), qBlue(image.pixel(260, 80)));
        // The seconds become part of the name, giving aura-border-0s.png and aura-border-2.4s.png,
        // so the second picture doesn't overwrite the first.
        ASSERT_TRUE(image.save(picturePath(QStringLiteral("aura-border-%1s.png").arg(seconds))));
    }
    Appearance::setReduceMotionOverride(std::nullopt);
}
