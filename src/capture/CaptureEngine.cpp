/*
 * Turns each capture request into one trace line. Callers reach the single engine through
 * shared(), and startCapture relies on rawValue to spell its mode in that line.
 */
#include "capture/CaptureEngine.h"

#include "platform/TraceLog.h"

// The entry points that the shell calls; the capture run itself comes with the engine.

QString rawValue(CaptureSelectionMode mode) {
    switch (mode) {
    case CaptureSelectionMode::smart:
        return QStringLiteral("smart");
    case CaptureSelectionMode::window:
        return QStringLiteral("window");
    case CaptureSelectionMode::area:
        return QStringLiteral("area");
    case CaptureSelectionMode::fullScreen:
        return QStringLiteral("fullScreen");
    }
    // Reached only by a value outside the enumerators; the mode then shows as empty text in the
    // trace.
    return {};
}

CaptureEngine& CaptureEngine::shared() {
    // Created on the first call and never deleted, so no QObject destructor runs during static
    // teardown after the application object is gone.
    static CaptureEngine* engine = new CaptureEngine;
    return *engine;
}

void CaptureEngine::startCapture(CaptureSelectionMode mode) {
    debugTrace(QStringLiteral("[Glintframe] capture requested mode=%1").arg(rawValue(mode)));
}

void CaptureEngine::startIntelligentCapture() { debugTrace(QStringLiteral("[Glintframe] intelligent capture requested")); }

void CaptureEngine::startScrollingCapture() { debugTrace(QStringLiteral("[Glintframe] scrolling capture requested")); }

void CaptureEngine::openImageInEditor(const QImage& image) {
    debugTrace(QStringLiteral("[Glintframe] open in editor requested size=%1x%2").arg(image.width()).arg(image.height()));
}
