#include "annotation/AnnotationToolTraits.h"

// Places the next numbered badge where the press lands.
const AnnotationToolTraits& counterToolTraits() {
    static const AnnotationToolTraits traits{
        .tool = AnnotationTool::counter,
        .rawValue = "counter",
        .displayName = "Counter",
        .iconName = "badge",
        .toolBarOrder = 10,
        .press = AnnotationToolPress::placeCounter,
        .setting = AnnotationToolSetting::counterSize,
    };
    return traits;
}
