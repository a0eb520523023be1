/*
 * Renders both colour pickers and the inline text field off screen, in light and dark, saves the
 * pictures as PNG files and checks a few telling pixels in each. The pickers are drawn inside a
 * temporary popover, whose frame shifts their content by one point. Test positions are in logical
 * points and pixelAt doubles them, so it fits only images made by renderAt2x.
 */
#include "ColorTestSupport.h"

#include "annotation/AnnotationColorPickerView.h"
#include "annotation/AnnotationCustomColorPickerView.h"
#include "annotation/AnnotationInlineTextField.h"
#include "annotation/AnnotationTextGeometry.h"
#include "platform/Appearance.h"
#include "ui/PopoverWindow.h"
#include "ui/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>

namespace {

// Pictures land beside the test executable, in pictures/, for a person to look at.
QString picturePath(const QString& name) {
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/pictures"));
    // Creates the folder when it is missing and succeeds when it exists; saving an image would not
    // create it.
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
}

// The size must be settled before the image is allocated from it. With a device pixel ratio of 2
// the widget paints in logical points over twice as many pixels. The fill is needed because a new
// QImage holds undefined pixels. adjustSize() may replace a size the caller has set.
QImage renderAt2x(QWidget& widget) {
    widget.ensurePolished();
    widget.adjustSize();
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// The popover lives only for this call, so callers use the returned image and leave the content
// widget alone afterwards.
QImage renderInPopover(QWidget* content, const QSize& size) {
    PopoverWindow popover;
    popover.setContentWidget(content);
    popover.setContentSize(size);
    return renderAt2x(popover);
}

QColor pixelAt(const QImage& image, QPoint logical) {
    // Reads the top-left pixel of the 2 × 2 block that covers the point.
    return image.pixelColor(logical * 2);
}

} // namespace

using ColorPictures = ColorStoreTest;

TEST_F(ColorPictures, PickersAndTextFieldInLightAndDark) {
    // Recorded before the pickers are built, so the custom picker has recent colours to show in
    // both rounds.
    AnnotationColorPreferences::recordRecentCustomColor(rgb(0.55, 0.25, 0.85));
    AnnotationColorPreferences::recordRecentCustomColor(rgb(0.1, 0.6, 0.55));
    for (const bool dark : {false, true}) {
        // Stays in force until the end of the round, so the widgets are both built and painted in
        // this appearance.
        ScopedAppearance appearance(dark);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");

        auto* picker = new AnnotationColorPickerView(rgb(0, 0.48, 1), true);
        const QImage pickerImage = renderInPopover(picker, QSize(196, 144));
        ASSERT_TRUE(pickerImage.save(picturePath("color-picker-" + suffix + ".png")));
        // x = 3 lies in the 12-point margin left of the swatches, where only the panel's
        // background shows.
        const QColor background = pixelAt(pickerImage, QPoint(3, 140));
        EXPECT_EQ(background.lightness() < 128, dark);
        // Swatch 10's centre (row 2, column 4) shows its colour.
        EXPECT_EQ(hexString(pixelAt(pickerImage, QPoint(1 + 12 + 3 * 30 + 11, 1 + 52 + 29 + 11))), "#007AFF");

        auto* customPicker = new AnnotationCustomColorPickerView(rgb(0.1, 0.6, 0.55));
        customPicker->adjustSize();
        const QImage customImage = renderInPopover(customPicker, customPicker->sizeHint());
        ASSERT_TRUE(customImage.save(picturePath("custom-color-picker-" + suffix + ".png")));
        // Bottom of the square is black whatever the hue; the top-left corner area is near white.
        EXPECT_LT(pixelAt(customImage, QPoint(1 + 12 + 98, 1 + 12 + 122)).lightness(), 20);
        EXPECT_GT(pixelAt(customImage, QPoint(1 + 12 + 4, 1 + 12 + 4)).lightness(), 230);

        QWidget canvas;
        canvas.resize(260, 90);
        QPalette canvasPalette = canvas.palette();
        canvasPalette.setColor(QPalette::Window, dark ? QColor(40, 44, 52) : QColor(236, 238, 242));
        canvas.setPalette(canvasPalette);
        canvas.setAutoFillBackground(true);
        auto* plain = new AnnotationInlineTextField(&canvas);
        plain->move(12, 10);
        plain->setTextColor(rgb(0.95, 0.23, 0.19));
        plain->setStringValue(QStringLiteral("Typed on the image"));
        plain->sizeToFitText();
        auto* boxed = new AnnotationInlineTextField(&canvas);
        boxed->move(12, 48);
        boxed->setFont(annotationBoldFont(18));
        boxed->setTextColor(Qt::white);
        boxed->setTextBackgroundColor(rgb(0, 0.48, 1));
        boxed->setStringValue(QStringLiteral("With background"));
        boxed->sizeToFitText();
        const QImage fieldImage = renderAt2x(canvas);
        ASSERT_TRUE(fieldImage.save(picturePath("inline-text-field-" + suffix + ".png")));
        // The background fills the second field inside its rounded corners.
        EXPECT_EQ(hexString(pixelAt(fieldImage, boxed->geometry().topLeft() + QPoint(2, boxed->height() - 3))),
                  "#007AFF");
    }
}
