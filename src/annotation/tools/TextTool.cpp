/*
 * Describes the text tool by data alone: a press action and a font-size setting.
 */
#include "annotation/AnnotationToolTraits.h"

// Opens a text field where the press lands.
const AnnotationToolTraits& textToolTraits() {
    // No draw function is given, so that member keeps its default.
    static const AnnotationToolTraits traits{
        .tool = AnnotationTool::text,
        .rawValue = "text",
        .displayName = "Text",
        .iconName = "type",
        .shortcutName = "captureOverlay.tool.text",
        .toolBarOrder = 7,
        .press = AnnotationToolPress::placeText,
        .setting = AnnotationToolSetting::fontSize,
    };
    return traits;
}
