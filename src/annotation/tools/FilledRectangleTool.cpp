/*
 * Describes the filled rectangle tool and builds its item from the stroke's box.
 */
#include "annotation/AnnotationToolTraits.h"

// A filled box whose opacity the properties bar sets.
namespace {
std::optional<AnnotationItem> draw(const AnnotationToolStroke& s) {
    // An unset opacity falls back to the stroke's default and an unset radius to 6, while a radius
    // of 0 counts as set and is kept. The width is 4 whatever the style holds.
    return annotationToolItem(AnnotationGeometry::filledRect(s.box), s.style.color, 4,
                              s.opacity.value_or(s.defaultOpacity), s.cornerRadius.value_or(6));
}
} // namespace

const AnnotationToolTraits& filledRectangleToolTraits() {
    static const AnnotationToolTraits traits{
        .tool = AnnotationTool::filledRect,
        .rawValue = "filledRect",
        .displayName = "Filled Rectangle",
        .iconName = "square",
        .preferredSymbol = "rectangle.fill",
        .accessibilityDescription = "Filled Rectangle",
        .toolBarOrder = 2,
        .setting = AnnotationToolSetting::opacity,
        .draw = &draw,
    };
    return traits;
}
