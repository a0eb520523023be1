/*
 * Describes the spotlight tool and builds its item from the stroke's box alone.
 */
#include "annotation/AnnotationToolTraits.h"

// Dims everything outside the dragged box.
namespace {
std::optional<AnnotationItem> draw(const AnnotationToolStroke& s) {
    // Black, opacity 0.58 and radius 8 are fixed; the style's colour and width have no effect.
    return annotationToolItem(AnnotationGeometry::spotlight(s.box), QColor(Qt::black), 4, 0.58, 8);
}
} // namespace

const AnnotationToolTraits& spotlightToolTraits() {
    static const AnnotationToolTraits traits{
        .tool = AnnotationTool::spotlight,
        .rawValue = "spotlight",
        .displayName = "Spotlight",
        .iconName = "focus",
        .toolBarOrder = 9,
        .draw = &draw,
    };
    return traits;
}
