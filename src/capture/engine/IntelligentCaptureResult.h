#pragma once

#include "capture/engine/CaptureFrame.h"
#include "capture/engine/DetectedWindow.h"
#include "capture/output/CaptureOutputMode.h"

#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <optional>

// What the user confirmed on the intelligent-capture overlay: the screen and its still, the area in
// that screen's points (origin bottom-left), the window it came from and the output.
struct IntelligentCaptureResult {
    std::optional<CaptureFrame> frame;
    QPointer<QScreen> screen;
    QRectF rect;
    std::optional<DetectedWindow> window;
    CaptureOutputMode mode;
};
