/*
 * Makes changed copies of a presentation and compares two of them, leaving the object it is called
 * on untouched.
 */
#include "editor/ScreenshotEditorPresentation.h"

#include "annotation/AnnotationGeometry.h"

ScreenshotEditorPresentation
ScreenshotEditorPresentation::applyingBackground(const ScreenshotEditorBackground& value) const {
    ScreenshotEditorPresentation out = *this;
    out.background = value;
    // Looks at the padding before the change. With padding 0 the defaults go in; with 20, only the
    // background is replaced, so later background changes keep adjusted corners and shadow.
    if (padding == 0) {
        out.padding = 64;
        out.cornerRadius = 12;
        out.shadowIntensity = 0.45;
    }
    return out;
}

ScreenshotEditorPresentation ScreenshotEditorPresentation::withoutWatermark() const {
    ScreenshotEditorPresentation out = *this;
    out.watermark = ScreenshotEditorWatermark();
    return out;
}

bool ScreenshotEditorPresentation::operator==(const ScreenshotEditorPresentation& other) const {
    if (customWallpaper.has_value() != other.customWallpaper.has_value())
        return false;
    // Copies that share pixels have the same cacheKey, so no pixels are compared. The same picture
    // loaded twice counts as different.
    if (customWallpaper && customWallpaper->cacheKey() != other.customWallpaper->cacheKey())
        return false;
    return annotationSameRect(cropRect, other.cropRect) && quarterTurns == other.quarterTurns &&
           flipHorizontal == other.flipHorizontal && flipVertical == other.flipVertical &&
           background == other.background && padding == other.padding && inset == other.inset &&
           cornerRadius == other.cornerRadius && shadowIntensity == other.shadowIntensity &&
           alignment == other.alignment && aspectRatio == other.aspectRatio && watermark == other.watermark;
}
