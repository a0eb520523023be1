/*
 * Turns pointer positions into selections and selections into panel positions, as arithmetic that
 * keeps no state between calls. A position enters through fromWidget, selectionOnRelease decides
 * between a dragged area and a clicked window, and chooseSide with panelFrame places the panel
 * against the result inside the area from panelArea. Finished rectangles go back to Qt through
 * toWidget.
 */
#include "intelligent/IntelligentCaptureGeometry.h"

#include <QLineF>
#include <algorithm>

namespace IntelligentCaptureGeometry {
namespace {
double minX(const QRectF& r) {
    return r.x();
}
double maxX(const QRectF& r) {
    return r.x() + r.width();
}
double minY(const QRectF& r) {
    return r.y();
}
// With y growing upwards this is the edge seen at the top of the screen, which QRectF itself calls
// bottom().
double maxY(const QRectF& r) {
    return r.y() + r.height();
}
} // namespace

std::optional<DetectedWindow> windowAt(const QList<DetectedWindow>& windows, const QPointF& point) {
    for (const DetectedWindow& window : windows)
        if (window.localBounds.contains(point))
            return window;
    return std::nullopt;
}

// Distance is measured diagonally and the limit itself counts: moving by (2, 3) is about 3.6 and
// stays a click, (3, 3) is about 4.2 and starts a drag.
bool dragBegins(const QPointF& start, const QPointF& point) {
    return QLineF(start, point).length() >= dragThreshold;
}

QRectF dragRect(const QPointF& start, const QPointF& point, const QRectF& bounds) {
    // Sorting each axis gives a non-negative width and height whichever way the pointer was
    // dragged.
    const QRectF spanned(QPointF(std::min(start.x(), point.x()), std::min(start.y(), point.y())),
                         QPointF(std::max(start.x(), point.x()), std::max(start.y(), point.y())));
    return spanned.intersected(bounds);
}

std::optional<Selection> selectionOnRelease(const QPointF& pressPoint, const QPointF& releasePoint, bool dragged,
                                            const QList<DetectedWindow>& windows, const QRectF& bounds) {
    if (dragged) {
        const QRectF rect = dragRect(pressPoint, releasePoint, bounds);
        // The size is tested after clipping, so a drag 40 wide with 10 of it inside the bounds
        // selects nothing.
        if (rect.width() < minimumSelection || rect.height() < minimumSelection)
            return std::nullopt;
        return Selection{rect, std::nullopt};
    }
    const std::optional<DetectedWindow> pressed = windowAt(windows, pressPoint);
    if (!pressed)
        return std::nullopt;
    const QRectF rect = pressed->localBounds.intersected(bounds);
    if (rect.isEmpty())
        return std::nullopt;
    return Selection{rect, pressed};
}

// The first side with room wins. In an area from x 12 to 1908 a selection ending at 1500 gets the
// right side, as 1500 + 16 + 392 = 1908; one ending at 1501 goes left if it starts at 420 or
// later.
PanelSide chooseSide(const QRectF& s, double width, double height, const QRectF& a) {
    if (maxX(s) + panelGap + width <= maxX(a))
        return PanelSide::right;
    if (minX(a) <= minX(s) - panelGap - width)
        return PanelSide::left;
    // Below and above demand 160 more than the present height, so the panel can grow that much
    // later before panelFrame has to push it back.
    if (minY(a) <= minY(s) - panelGap - (height + extraVerticalRoom))
        return PanelSide::below;
    if (maxY(s) + panelGap + (height + extraVerticalRoom) <= maxY(a))
        return PanelSide::above;
    return PanelSide::inside;
}

QRectF panelFrame(PanelSide side, const QRectF& s, double h, const QRectF& a) {
    const double w = panelWidth;
    double x = 0;
    double y = 0;
    switch (side) {
    case PanelSide::right:
        x = maxX(s) + panelGap;
        // Lines up the panel's top edge with the selection's, so a taller panel extends downwards.
        y = maxY(s) - h;
        break;
    case PanelSide::left:
        x = minX(s) - panelGap - w;
        y = maxY(s) - h;
        break;
    case PanelSide::below:
        x = minX(s);
        y = minY(s) - panelGap - h;
        break;
    case PanelSide::above:
        x = minX(s);
        y = maxY(s) + panelGap;
        break;
    case PanelSide::inside:
        x = maxX(s) - w - insideInset;
        y = minY(s) + insideInset;
        break;
    }
    // In an area from 12 to 308 the right limit is 308 - 392 = -84, so the panel starts at -84 and
    // overruns on the left.
    x = std::min(maxX(a) - w, std::max(x, minX(a)));
    y = std::min(maxY(a) - h, std::max(y, minY(a)));
    return QRectF(x, y, w, h);
}

QRectF panelArea(const QRectF& bounds) {
    return bounds.adjusted(edgeMargin, edgeMargin, -edgeMargin, -edgeMargin);
}

QRectF toWidget(const QRectF& rect, double viewHeight) {
    // The upper edge, y + height, becomes Qt's top: in a view 1000 high, y 100 with height 50
    // gives 850.
    return QRectF(rect.x(), viewHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

QPointF fromWidget(const QPointF& point, double viewHeight) {
    return QPointF(point.x(), viewHeight - point.y());
}
} // namespace IntelligentCaptureGeometry
