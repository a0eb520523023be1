/*
 * Describes the pixelate tool and builds a mosaic item from the stroke's box.
 */
#include "annotation/AnnotationToolTraits.h"

// Pixelates what lies under the dragged box; its block size is the stroke setting.
namespace {
std::optional<AnnotationItem> draw(const AnnotationToolStroke& s) {
    // The width comes from mosaicStrokeWidth, separate from the strokeWidth that outlines use. The
    // red is fixed and the style's colour is not read, which fits the hidesColor trait below.
    return annotationToolItem(AnnotationGeometry::mosaic(s.box), AnnotationItem::systemRed(), s.style.mosaicStrokeWidth,
                              1, 0);
}
} // namespace

const AnnotationToolTraits& pixelateToolTraits() {
    static const AnnotationToolTraits traits{
        .tool = AnnotationTool::mosaic,
        .rawValue = "mosaic",
        .displayName = "Pixelate",
        .iconName = "",
        .accessibilityDescription = "Pixelate",
        .drawnPixelateIcon = true,
        .shortcutName = "captureOverlay.tool.mosaic",
        .toolBarOrder = 8,
        .setting = AnnotationToolSetting::pixelSize,
        .hidesColor = true,
        .draw = &draw,
    };
    return traits;
}
