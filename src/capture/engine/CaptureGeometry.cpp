/*
 * Converts rectangles between X root pixels, top-left points, bottom-left points and the pixels of
 * a still. Screen sizes are divided by the device pixel ratio first, and the vertical flip follows
 * in points, because its height must share the rectangle's unit. The way back to pixels flips
 * first and then scales and rounds. No function keeps state, so each result depends on the
 * arguments alone.
 */
#include "capture/engine/CaptureGeometry.h"

#include "platform/ScreenGrabber.h"

#include <algorithm>
#include <cmath>

namespace CaptureGeometry {

double roundHalfAway(double value) {
    return std::round(value);
}

// A drag to the left such as (10, 10, -4, 5) becomes (6, 10, 4, 5).
QRectF standardized(const QRectF& rect) {
    return rect.normalized();
}

// Applying it twice with the same height restores the input: in a height of 100, y 10 with h 20
// gives 70, and 70 gives 10 again.
QRectF flipped(const QRectF& rect, double height) {
    return QRectF(rect.x(), height - (rect.y() + rect.height()), rect.width(), rect.height());
}

// A 3840x2160 screen at (1920, 0) with ratio 2 gives (1920, 0, 1920, 1080).
QRectF topLeftFrame(const ScreenDescription& screen) {
    const double dpr = screen.devicePixelRatio > 0 ? screen.devicePixelRatio : 1.0;
    return QRectF(screen.nativeGeometry.x(), screen.nativeGeometry.y(), screen.nativeGeometry.width() / dpr,
                  screen.nativeGeometry.height() / dpr);
}

double primaryHeight(const QList<QRectF>& topLeftFrames) {
    for (const QRectF& f : topLeftFrames)
        if (f.x() == 0 && f.y() == 0)
            return f.height();
    return topLeftFrames.isEmpty() ? 0.0 : topLeftFrames.first().height();
}

double primaryHeight(const QList<ScreenDescription>& screens) {
    QList<QRectF> frames;
    for (const ScreenDescription& s : screens)
        frames.append(topLeftFrame(s));
    return primaryHeight(frames);
}

QRectF screenFrame(const ScreenDescription& screen, double primary) {
    return flipped(topLeftFrame(screen), primary);
}

QRectF nativeToTopLeftPoints(const QRect& native, const QList<ScreenDescription>& screens) {
    if (screens.isEmpty())
        return QRectF(native);
    const ScreenDescription* holder = &screens.first();
    for (const ScreenDescription& s : screens) {
        // Where screens overlap, the first in the list wins.
        if (s.nativeGeometry.contains(native.center())) {
            holder = &s;
            break;
        }
    }
    const double dpr = holder->devicePixelRatio > 0 ? holder->devicePixelRatio : 1.0;
    const QPointF origin = holder->nativeGeometry.topLeft();
    // Only the distance from the screen's corner is divided, since the corner itself stays in
    // pixels: with origin 1920 and ratio 2, x 2120 becomes 2020.
    return QRectF(origin.x() + (native.x() - origin.x()) / dpr, origin.y() + (native.y() - origin.y()) / dpr,
                  native.width() / dpr, native.height() / dpr);
}

QRect localPointsToNative(const QRectF& local, const ScreenDescription& screen) {
    const double dpr = screen.devicePixelRatio > 0 ? screen.devicePixelRatio : 1.0;
    const double heightPoints = screen.nativeGeometry.height() / dpr;
    // The flip uses this screen's own height, not the primary's, because the input is local to the
    // screen.
    const QRectF topLeft = flipped(standardized(local), heightPoints);
    const int x = int(roundHalfAway(topLeft.x() * dpr));
    const int y = int(roundHalfAway(topLeft.y() * dpr));
    const int w = int(roundHalfAway(topLeft.width() * dpr));
    const int h = int(roundHalfAway(topLeft.height() * dpr));
    return QRect(screen.nativeGeometry.x() + x, screen.nativeGeometry.y() + y, w, h);
}

std::optional<QRect> pixelCropRect(const QSize& imagePixels, const QRectF& rect, const QSizeF& logicalSize) {
    const double lw = logicalSize.width(), lh = logicalSize.height();
    if (lw <= 0 || lh <= 0)
        return std::nullopt;
    const QRectF r = standardized(rect);
    const double sx = imagePixels.width() / lw;
    const double sy = imagePixels.height() / lh;
    // Edges are rounded rather than sizes, so adjoining selections meet without a gap or overlap.
    // At scale 1.5, x 1 with width 1 covers pixels 2 to 3.
    const double x0 = roundHalfAway(sx * r.x());
    const double x1 = roundHalfAway(sx * (r.x() + r.width()));
    const double y0 = roundHalfAway(sy * (lh - (r.y() + r.height())));
    const double y1 = roundHalfAway(sy * (lh - r.y()));
    // Intersect in floating point first so that far-away selections cannot overflow an int.
    const double left = std::max(x0, 0.0);
    const double top = std::max(y0, 0.0);
    // The one-pixel minimum counts from the unclipped edge, so a selection wholly outside the
    // image stays empty.
    const double right = std::min(x0 + std::max(x1 - x0, 1.0), double(imagePixels.width()));
    const double bottom = std::min(y0 + std::max(y1 - y0, 1.0), double(imagePixels.height()));
    if (right - left < 1.0 || bottom - top < 1.0)
        return std::nullopt;
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

QRectF movedSelection(const QRectF& initial, double dx, double dy, const QSizeF& bounds) {
    QRectF r = initial.translated(dx, dy);
    // The lower limit is applied last, so it wins for an oversized selection: width 120 in bounds
    // of 100 gives -20, then 0.
    r.moveLeft(std::max(std::min(r.x(), bounds.width() - r.width()), 0.0));
    r.moveTop(std::max(std::min(r.y(), bounds.height() - r.height()), 0.0));
    return r;
}

} // namespace CaptureGeometry
