#pragma once

#include "annotation/AnnotationCanvas.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationTool.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureOutputMode.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <functional>
#include <optional>
#include <qcorotask.h>

// Everything the selection hands over beside the output mode.
struct CaptureOutputRequest {
    std::optional<QImage> image; // the selected pixels; none when they could not be produced
    double scale = 1.0;          // pixels per point
    QRectF rect;                 // the selection in the screen's points, bottom-left origin
    AnnotationCanvas canvas;     // the annotations drawn on the overlay, in the screen's points
    QString captureType = QStringLiteral("region");
    std::optional<OriginatingApplication> originatingApplication;
    // What the editor starts with when the output is edit: the overlay's style and tool, its screen.
    AnnotationStyle style = AnnotationStyle::makeDefault(Qt::red);
    AnnotationTool tool = AnnotationTool::select;
    QPointer<QScreen> screen;
    // The overlay already played the capture sound with its flash (an AI action from the rail or a
    // digit key): the output does not play it a second time.
    bool captureSoundPlayed = false;
};

// The output step of one confirmed capture: burns the annotations into the image, then delivers it
// (copy, save, share, chat, AI action) or hands it to the editor. The focus goes back to the
// application that had it as soon as the overlay has closed (the engine does that, not this step).
namespace CaptureOutputDispatcher {

QCoro::Task<> handleCapture(CaptureOutputRequest request, CaptureOutputMode mode, CancellationToken token);

// The image with the canvas's items drawn over it; the image alone when there are none or drawing fails.
QImage flattenAnnotations(const QImage& image, const AnnotationCanvas& canvas, const QRectF& rect, double scale);

// Re-activates the application on a later turn of the event loop when flag is set and it still runs.
void reactivateApplicationIfNeeded(bool flag, const std::optional<OriginatingApplication>& application);

} // namespace CaptureOutputDispatcher
