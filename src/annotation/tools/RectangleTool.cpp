/*
 * Describes the rectangle tool and builds its item from the stroke's box, in the current colour
 * and width.
 */
#include "annotation/AnnotationToolTraits.h"

// An outlined box, its corners rounded by the chosen radius.
namespace {
std::optional<AnnotationItem> draw(const AnnotationToolStroke& s) {
    // Without a radius in the stroke this is 0, meaning square corners; a given radius passes
    // through annotationToolNonNegative first.
    return annotationToolItem(AnnotationGeometry::rect(s.box), s.style.color, s.style.strokeWidth, 1,
                              annotationToolNonNegative(s.cornerRadius.value_or(0)));
}
} // namespace

const AnnotationToolTraits& rectangleToolTraits() {
    static const AnnotationToolTraits traits{
        .tool = AnnotationTool::rect,
        .rawValue = "rect",
        .displayName = "Rectangle",
        .iconName = "rectangle-horizontal",
        .shortcutName = "captureOverlay.tool.rectangle",
        .toolBarOrder = 1,
        .draw = &draw,
    };
    return traits;
}
