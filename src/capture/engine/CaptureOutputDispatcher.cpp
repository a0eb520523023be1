/*
 * Takes a confirmed selection to its output along one of two paths. Modes that open no editor get
 * the annotations drawn into the image and go to delivery; the editor gets the plain image with
 * the canvas beside it, after the history step has finished. Cancellation is checked before either
 * path starts and again before the editor opens. Giving the focus back is separate: it is queued
 * on the event loop and decided by the focus at that later moment.
 */
#include "capture/engine/CaptureOutputDispatcher.h"

#include "ai/actions/AIActionRun.h"
#include "capture/engine/CaptureEditorHandOff.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureHistoryRecorder.h"
#include "capture/output/CaptureOutputModes.h"
#include "capture/output/CaptureSoundManager.h"
#include "platform/TraceLog.h"
#include "platform/WindowList.h"
#include "ui/ActionStatusHUD.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <cmath>
#include <qcorofuture.h>

namespace {
double roundHalfAway(double v) {
    return std::round(v); // std::round rounds halves away from zero
}
} // namespace

namespace CaptureOutputDispatcher {

QImage flattenAnnotations(const QImage& image, const AnnotationCanvas& canvas, const QRectF& rect, double scale) {
    // With nothing to draw, the returned image shares its pixels with the input instead of being
    // rendered again.
    if (canvas.items.isEmpty())
        return image;
    QImage flattened = canvas.renderedImage(image, rect, scale);
    return flattened.isNull() ? image : flattened;
}

// An active window of our own counts only with a known process id; 0 is not compared.
bool mayGiveFocusBack(const std::optional<ActiveWindow>& active, uint32_t windowId) {
    // Only when nothing, the window itself or one of our own windows has the focus: a user who has
    // meanwhile clicked into a third application keeps it.
    return !active || active->windowId == 0 || active->windowId == windowId ||
           (active->pid != 0 && active->pid == QCoreApplication::applicationPid());
}

void reactivateApplicationIfNeeded(bool flag, const std::optional<OriginatingApplication>& application) {
    if (!flag || !application || application->windowId == 0)
        return;
    // The id is copied out because the caller's reference may no longer be valid when the timer
    // fires.
    const uint32_t windowId = application->windowId;
    // Never inside the caller's own turn: the overlay's windows must be gone first.
    QTimer::singleShot(0, qApp, [windowId] {
        WindowList& windows = WindowList::shared();
        if (mayGiveFocusBack(windows.activeWindow(), windowId))
            windows.activateWindow(windowId);
    });
}

// The parameters are taken by value so that the coroutine keeps its own copies across each
// co_await, even after the caller's objects are gone.
QCoro::Task<> handleCapture(CaptureOutputRequest request, CaptureOutputMode mode, CancellationToken token) {
    using K = CaptureOutputMode::Kind;
    const CaptureOutputModeTraits& traits = CaptureOutputModes::traits(mode.kind);
    debugTrace(QStringLiteral("[Glintframe] handleCapture mode=") + mode.description());
    // Shown before the image is checked, so an AI action that has no image replaces this
    // announcement with its error.
    if (mode.kind == K::ai)
        ActionStatusHUD::shared().show(AIActionRun::announcement(mode.action));

    if (!request.image || request.image->isNull()) {
        // Other modes end without a message here, and a cancelled AI action reports no failure
        // either.
        if (!token.isCancelled() && mode.kind == K::ai)
            ActionStatusHUD::shared().show(HUDState::error(mode.action.name, QStringLiteral("Capture failed"), false));
    } else if (!token.isCancelled()) {
        const double s = request.scale > 0 ? request.scale : 1.0;
        if (!traits.opensEditor) {
            const QImage finalImage = flattenAnnotations(*request.image, request.canvas, request.rect, s);
            const std::optional<quint32> origin = request.originatingApplication
                                                      ? std::optional<quint32>(request.originatingApplication->windowId)
                                                      : std::nullopt;
            co_await CaptureDelivery::shared().deliverCapture(finalImage, mode, std::nullopt, s, request.captureType,
                                                              token, request.captureSoundPlayed, origin);
        } else {
            // The canvas is in the screen's points, but the image starts at the selection's
            // corner. The shift is rounded to whole pixels as the crop's edges are, so annotations
            // stay aligned: at scale 2, a left of 10.3 gives 20.6, rounded to 21, and a shift of
            // -10.5 rather than -10.3.
            const double dx = -roundHalfAway(s * request.rect.left()) / s;
            const double dy = -roundHalfAway(s * request.rect.top()) / s;
            const AnnotationCanvas moved = request.canvas.offsetBy(dx, dy);
            // Encoding a large capture and writing its history copy take a second on a busy machine:
            // both run off the UI thread while the UI stays live.
            const QImage image = *request.image;
            const std::optional<QByteArray> noBytes;
            const auto sessionID = co_await CaptureDelivery::shared().recordInHistory(image, mode, noBytes, s);
            // The token may have been cancelled during the wait; leaving here means no editor
            // opens and no sound plays.
            if (token.isCancelled())
                co_return;
            CaptureEditorHandOff handOff;
            // The image goes over without the annotations drawn in, since the canvas carries them
            // separately and they would otherwise appear twice.
            handOff.image = *request.image;
            handOff.canvas = moved;
            handOff.scale = s;
            handOff.historySessionID = sessionID;
            handOff.targetScreen = request.screen;
            handOff.style = request.style;
            handOff.initialTool = request.tool;
            handOff.reactivatedApplication = request.originatingApplication;
            CaptureEngine::shared().openInEditor(handOff);
            if (!request.captureSoundPlayed)
                CaptureSoundManager::playCaptureSound();
        }
    }
}

} // namespace CaptureOutputDispatcher
