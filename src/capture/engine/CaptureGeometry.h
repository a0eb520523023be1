#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <optional>

struct ScreenDescription;

// The one place where capture coordinates change convention.
//
// X11 and Qt give rectangles with the origin at the top-left and y growing downwards, in pixels (X)
// or device-independent pixels (Qt). The capture model works in points with y growing upwards:
// - screen frames and window bounds in global points, origin at the bottom-left corner of the
//   primary display (the screen whose top-left is (0, 0), else the first screen);
// - rectangles on one screen (selection, window local bounds) in that screen's points, origin at its
//   bottom-left corner;
// - crops of a still in its pixels, origin at the top-left.
// Flipping a rectangle of height h at y in a space of height H is H − (y + h) both ways.
namespace CaptureGeometry {

// Rounds to the nearest whole number, halves away from zero.
double roundHalfAway(double value);

// A rectangle with non-negative width and height covering the same area.
QRectF standardized(const QRectF& rect);

// (x, height − (y + h), w, h): between a top-left and a bottom-left origin within a space of that height.
QRectF flipped(const QRectF& rect, double height);

// A screen's frame in global points with a top-left origin: Qt's convention of keeping the screen's
// top-left corner in X pixels and dividing only its size by the device pixel ratio.
QRectF topLeftFrame(const ScreenDescription& screen);

// The height of the primary display in points: the first frame at (0, 0), else the first frame, else 0.
double primaryHeight(const QList<QRectF>& topLeftFrames);
double primaryHeight(const QList<ScreenDescription>& screens);

// A screen's frame in global points with the bottom-left origin of the primary display.
QRectF screenFrame(const ScreenDescription& screen, double primaryHeight);

// A rectangle in X root pixels as global top-left points, through the screen that holds its centre
// (the first screen when none does).
QRectF nativeToTopLeftPoints(const QRect& native, const QList<ScreenDescription>& screens);

// A rectangle in one screen's bottom-left points as X root pixels (for a fresh grab of that area).
QRect localPointsToNative(const QRectF& local, const ScreenDescription& screen);

// The pixels of a display still that a selection covers. `rect` is in the display's points with a
// bottom-left origin, `logicalSize` the display's size in points. Edges are scaled by pixels per point
// and rounded halves away from zero; a zero-width or zero-height selection still takes one pixel. The
// result is clipped to the image; nullopt when the size is not positive or nothing of the image is
// left.
std::optional<QRect> pixelCropRect(const QSize& imagePixels, const QRectF& rect, const QSizeF& logicalSize);

// A selection moved by (dx, dy) and kept inside (0, 0, bounds): the size never changes, and a
// selection larger than the bounds sticks to the bottom-left corner.
QRectF movedSelection(const QRectF& initial, double dx, double dy, const QSizeF& bounds);

} // namespace CaptureGeometry
