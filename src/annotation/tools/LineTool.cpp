/*
 * Describes the line tool and builds its item from the stroke's start and end; the points between
 * them are not used.
 */
#include "annotation/AnnotationToolTraits.h"

// A straight line; Shift snaps it to 45°.
namespace {
std::optional<AnnotationItem> draw(const AnnotationToolStroke& s) {
    return annotationToolItem(AnnotationGeometry::line(s.start, s.end), s.style.color, s.style.strokeWidth, 1, 0);
}
} // namespace

const AnnotationToolTraits& lineToolTraits() {
    // The traits only flag the snapping: draw takes both ends as they are given.
    static const AnnotationToolTraits traits{
        .tool = AnnotationTool::line,
        .rawValue = "line",
        .displayName = "Line",
        .iconName = "slash",
        .shortcutName = "captureOverlay.tool.line",
        .toolBarOrder = 4,
        .snapsAngle = true,
        .draw = &draw,
    };
    return traits;
}
