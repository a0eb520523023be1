/*
 * Turns the X window list into the windows that can be clicked on one screen, and finds the one
 * under a point. detectWindows reads the list, candidates converts native bounds to top-left
 * points, and filter flips them to bottom-left points, drops what cannot be picked and clips the
 * rest. List order survives these steps, and window depends on it by taking the first hit.
 */
#include "capture/engine/WindowDetector.h"

#include "capture/engine/CaptureGeometry.h"
#include "platform/ScreenGrabber.h"
#include "platform/WindowList.h"

namespace WindowDetector {

const QSet<int>& allowedLayers() {
    static const QSet<int> layers{WindowLevel::normal,     WindowLevel::floating, WindowLevel::tornOffMenu,
                                  WindowLevel::modalPanel, WindowLevel::utility,  WindowLevel::status,
                                  WindowLevel::popUpMenu,  WindowLevel::help};
    return layers;
}

QList<DetectedWindow> filter(const QList<Candidate>& candidates, const QRectF& screenFrame, double primaryHeight) {
    QList<DetectedWindow> result;
    const QRectF screenLocal(0, 0, screenFrame.width(), screenFrame.height());
    for (const Candidate& c : candidates) {
        if (!allowedLayers().contains(c.layer))
            continue;
        // An entry without an alpha value passes; only a known value below the minimum drops it.
        if (c.alpha && *c.alpha < minimumAlpha)
            continue;
        if (c.topLeftBounds.width() < minimumSide || c.topLeftBounds.height() < minimumSide)
            continue;
        const QRectF global = CaptureGeometry::flipped(c.topLeftBounds, primaryHeight);
        // On a screen whose frame starts at x = 1920, a window at global x = 2000 gets local x =
        // 80.
        const QRectF local = global.translated(-screenFrame.x(), -screenFrame.y());
        if (!local.intersects(screenLocal))
            continue;
        // A 400-point-wide window with 30 points on this screen passed the first size test but is
        // dropped here. The global bounds stay unclipped, so a size differing from the local one
        // marks a window that is partly off screen.
        const QRectF clipped = local.intersected(screenLocal);
        if (clipped.width() < minimumSide || clipped.height() < minimumSide)
            continue;
        result.append({c.windowID, c.ownerName, c.windowName, c.layer, global, clipped});
    }
    return result;
}

QList<Candidate> candidates(const QList<WindowListEntry>& entries, const QList<ScreenDescription>& screens) {
    QList<Candidate> result;
    result.reserve(entries.size());
    for (const WindowListEntry& e : entries) {
        result.append({e.windowId, e.ownerName, e.windowName, e.level, e.alpha,
                       CaptureGeometry::nativeToTopLeftPoints(e.bounds, screens), e.pid});
    }
    return result;
}

QList<DetectedWindow> detectWindows(const ScreenDescription& screen, const QList<ScreenDescription>& screens) {
    const auto entries = WindowList::shared().onScreenWindows();
    if (!entries)
        return {};
    const double primary = CaptureGeometry::primaryHeight(screens);
    return filter(candidates(*entries, screens), CaptureGeometry::screenFrame(screen, primary), primary);
}

std::optional<DetectedWindow> window(const QList<DetectedWindow>& windows, const QPointF& point) {
    for (const DetectedWindow& w : windows) {
        const QRectF& b = w.localBounds;
        if (point.x() >= b.x() && point.x() < b.x() + b.width() && point.y() >= b.y() && point.y() < b.y() + b.height())
            return w;
    }
    return std::nullopt;
}

} // namespace WindowDetector
