#pragma once

#include "capture/engine/DetectedWindow.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <optional>

// The pure geometry of the intelligent-capture overlay. Every point and rectangle is in the view's
// points with y growing upwards (origin at the screen's bottom-left corner), as the detected windows'
// local bounds are; the widget converts from Qt's y-down positions once.
namespace IntelligentCaptureGeometry {
inline constexpr double dragThreshold = 4;     // a press becomes a drag from this distance on
inline constexpr double minimumSelection = 15; // a drag smaller than this in width or height selects nothing
inline constexpr double panelWidth = 392;
inline constexpr double panelGap = 16;
inline constexpr double edgeMargin = 12;
inline constexpr double extraVerticalRoom = 160;
inline constexpr double insideInset = 12;

enum class PanelSide { right, left, below, above, inside };

struct Selection {
    QRectF rect;
    std::optional<DetectedWindow> window; // the clicked window; none for a dragged area
};

// The front-most window (first in the list) whose local bounds contain the point.
std::optional<DetectedWindow> windowAt(const QList<DetectedWindow>& windows, const QPointF& point);
bool dragBegins(const QPointF& start, const QPointF& point);
// The rectangle spanned by the two points, clipped to the bounds.
QRectF dragRect(const QPointF& start, const QPointF& point, const QRectF& bounds);
// What a release selects: after a drag the area when at least 15 × 15 pt, else nothing; after a click
// the window pressed (wherever the release lands), clipped to the bounds, else nothing.
std::optional<Selection> selectionOnRelease(const QPointF& pressPoint, const QPointF& releasePoint, bool dragged,
                                            const QList<DetectedWindow>& windows, const QRectF& bounds);

// The side of the selection the ask panel goes to; equality counts as room.
PanelSide chooseSide(const QRectF& selection, double width, double height, const QRectF& area);
// The panel's rectangle (lower-left origin) for a side, clamped into the area; the right and top
// limits win when the panel does not fit.
QRectF panelFrame(PanelSide side, const QRectF& selection, double height, const QRectF& area);
// The view's bounds less the edge margin.
QRectF panelArea(const QRectF& bounds);

// y-up rectangle ↔ Qt's y-down widget rectangle, for a view of the given height.
QRectF toWidget(const QRectF& rect, double viewHeight);
QPointF fromWidget(const QPointF& point, double viewHeight);
} // namespace IntelligentCaptureGeometry
