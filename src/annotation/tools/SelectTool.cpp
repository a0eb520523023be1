#include "annotation/AnnotationToolTraits.h"

// Picks, moves and resizes items and the selection; draws nothing.
const AnnotationToolTraits& selectToolTraits() {
    static const AnnotationToolTraits traits{
        .tool = AnnotationTool::select,
        .rawValue = "select",
        .displayName = "Select",
        .iconName = "mouse-pointer-2",
        .shortcutName = "captureOverlay.tool.select",
        .toolBarOrder = 0,
        .press = AnnotationToolPress::select,
    };
    return traits;
}
