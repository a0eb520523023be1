#pragma once

#include "annotation/AnnotationCanvas.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationTool.h"
#include "capture/engine/CaptureFrame.h"
#include "capture/engine/DetectedWindow.h"
#include "capture/output/CaptureOutputMode.h"

#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <optional>

// What a view hands on when the user chooses an output: the selection in the view's points (origin
// bottom-left), the window it came from, the annotations and the style, tool and output.
struct CaptureOverlaySelection {
    QRectF rect;
    std::optional<DetectedWindow> window;
    AnnotationCanvas canvas;
    AnnotationStyle style = AnnotationStyle::makeDefault(Qt::red);
    AnnotationTool tool = AnnotationTool::select;
    CaptureOutputMode mode;
};

// Everything the engine needs from a confirmed selection: the screen and its still, the selection in
// that screen's points (origin bottom-left), the window it came from, the annotations and the output.
struct CaptureOverlayResult {
    std::optional<CaptureFrame> frame;
    QPointer<QScreen> screen;
    CaptureOverlaySelection selection;
};
