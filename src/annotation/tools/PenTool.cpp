/*
 * Describes the pen tool, whose item is built from the stroke's list of points instead of a box or
 * two ends.
 */
#include "annotation/AnnotationToolTraits.h"

// A freehand stroke through every point of the drag.
namespace {
std::optional<AnnotationItem> draw(const AnnotationToolStroke& s) {
    return annotationToolItem(AnnotationGeometry::pen(s.points), s.style.color, s.style.strokeWidth, 1, 0);
}
} // namespace

const AnnotationToolTraits& penToolTraits() {
    // The freehand flag and draw belong together, since draw relies on s.points.
    static const AnnotationToolTraits traits{
        .tool = AnnotationTool::pen,
        .rawValue = "pen",
        .displayName = "Pen",
        .iconName = "pencil-line",
        .shortcutName = "captureOverlay.tool.pen",
        .toolBarOrder = 6,
        .freehand = true,
        .draw = &draw,
    };
    return traits;
}
