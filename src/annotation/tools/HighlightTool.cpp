/*
 * Describes the highlight tool and builds its item from the stroke's box.
 */
#include "annotation/AnnotationToolTraits.h"

// A translucent marker box; not offered on the tool bars.
namespace {
std::optional<AnnotationItem> draw(const AnnotationToolStroke& s) {
    // Opacity 0.45 and radius 3 apply only when the stroke carries none. The width is fixed at 4,
    // so the style's width has no effect.
    return annotationToolItem(AnnotationGeometry::highlight(s.box), s.style.color, 4, s.opacity.value_or(0.45),
                              annotationToolNonNegative(s.cornerRadius.value_or(3)));
}
} // namespace

const AnnotationToolTraits& highlightToolTraits() {
    static const AnnotationToolTraits traits{
        .tool = AnnotationTool::highlight,
        .rawValue = "highlight",
        .displayName = "Highlight",
        .iconName = "square",
        .draw = &draw,
    };
    return traits;
}
