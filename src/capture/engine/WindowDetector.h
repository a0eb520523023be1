#pragma once

#include "capture/engine/DetectedWindow.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <optional>

struct ScreenDescription;
struct WindowListEntry;

// The clickable windows of each screen, front-most first, and the window under a point.
namespace WindowDetector {

// Windows narrower or lower than this many points are not offered (on the screen and after clipping).
inline constexpr double minimumSide = 50.0;
// Windows more transparent than this are not offered.
inline constexpr double minimumAlpha = 0.01;

// Levels whose windows can be picked: normal, floating, torn-off menu, modal panel, utility, status,
// pop-up menu and help. The desktop and docks are never offered.
const QSet<int>& allowedLayers();

// One window-list entry in the model's terms: bounds in global points with a top-left origin, plus
// the owning process. This is what the filtering rules see, so they can be tested without X.
struct Candidate {
    uint32_t windowID = 0;
    QString ownerName;
    QString windowName;
    int layer = -1;
    std::optional<double> alpha;
    QRectF topLeftBounds;
    qint64 pid = 0;
};

// The rules: allowed level, alpha, size and a real share of the screen; list order is kept. This
// program's own windows are listed like any other (Home or the library can be captured); the capture
// overlays are hidden, so unmapped, whenever the window list is read. `screenFrame` is the screen in
// global bottom-left points; `primaryHeight` the primary display's height in points.
QList<DetectedWindow> filter(const QList<Candidate>& candidates, const QRectF& screenFrame, double primaryHeight);

// The X window list converted to candidates (bounds from X pixels to points).
QList<Candidate> candidates(const QList<WindowListEntry>& entries, const QList<ScreenDescription>& screens);

// Reads the window list once; empty when it cannot be read.
QList<DetectedWindow> detectWindows(const ScreenDescription& screen, const QList<ScreenDescription>& screens);

// The first window whose local bounds contain the point (left/bottom edges inclusive, right/top
// exclusive), or nullopt.
std::optional<DetectedWindow> window(const QList<DetectedWindow>& windows, const QPointF& point);

} // namespace WindowDetector
