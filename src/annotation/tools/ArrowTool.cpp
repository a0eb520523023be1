/*
 * Supplies the arrow tool's traits and the draw function they point to, which builds an item from
 * the stroke's two ends.
 */
#include "annotation/AnnotationToolTraits.h"

// An arrow in the chosen arrow style; Shift snaps it to 45°.
namespace {
std::optional<AnnotationItem> draw(const AnnotationToolStroke& s) {
    return annotationToolItem(AnnotationGeometry::arrow(s.start, s.end), s.style.color, s.style.strokeWidth, 1, 0,
                              s.arrowStyle);
}
} // namespace

const AnnotationToolTraits& arrowToolTraits() {
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    static const AnnotationToolTraits traits{
        .tool = AnnotationTool::arrow,
        .rawValue = "arrow",
        .displayName = "Arrow",
        .iconName = "move-up-right",
        .shortcutName = "captureOverlay.tool.arrow",
        .toolBarOrder = 5,
        .snapsAngle = true,
        .draw = &draw,
    };
    return traits;
}
