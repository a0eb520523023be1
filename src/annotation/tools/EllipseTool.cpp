/*
 * Describes the ellipse tool and builds its item from the stroke's box, in the colour and width of
 * the current style.
 */
#include "annotation/AnnotationToolTraits.h"

// An outlined ellipse in the dragged box.
namespace {
std::optional<AnnotationItem> draw(const AnnotationToolStroke& s) {
    // Opacity is fixed at 1; the stroke's own opacity is not read.
    return annotationToolItem(AnnotationGeometry::ellipse(s.box), s.style.color, s.style.strokeWidth, 1, 0);
}
} // namespace

const AnnotationToolTraits& ellipseToolTraits() {
    static const AnnotationToolTraits traits{
        .tool = AnnotationTool::ellipse,
        .rawValue = "ellipse",
        .displayName = "Ellipse",
        .iconName = "circle",
        .shortcutName = "captureOverlay.tool.oval",
        .toolBarOrder = 3,
        .draw = &draw,
    };
    return traits;
}
