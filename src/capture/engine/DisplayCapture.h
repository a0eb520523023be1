#pragma once

#include "capture/engine/CaptureFrame.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QRectF>
#include <optional>
#include <qcorotask.h>

class CancellationToken;
struct ScreenDescription;

// The stills of a capture: every display frozen with its clickable windows, one window's current
// image, a fresh grab of a region, and the final image of a confirmed selection. The grabs run on the
// main thread: a grab is the X server copying into shared memory, a few milliseconds per display once
// that memory is ready (readyStillBuffers).
namespace DisplayCapture {

// One still per screen, in screen order, each with the windows detected on it. Displays are grabbed
// one after another; a display whose grab fails is left out. Cancelled while grabbing: empty.
QCoro::Task<QList<CaptureFrame>> captureDisplays(CancellationToken token);

// Readies, on a worker, the shared memory the next captureDisplays grabs into (see
// ScreenGrabber::prepareBuffers): the grabs then cost the X server's copy alone.
QFuture<void> readyStillBuffers();

// The current image of a detected window, but only of a window that lies wholly on its screen (its
// local and global bounds have the same size). The image must have the window's aspect ratio and
// visible content, else nullopt.
std::optional<QImage> captureWindowImage(const DetectedWindow& window);

// A fresh grab of a rectangle of a screen (points, top-left origin), clamped to the screen and at
// least one pixel wide and high.
std::optional<QImage> captureRegion(const ScreenDescription& screen, const QRectF& topLeftRect);

struct SelectionImage {
    QImage image;
    double scale = 1.0; // pixels per point
};

// The final image of a selection. `selection` is in the screen's points with a bottom-left origin;
// `frame` is the screen's still (nullopt when it has none) and `window` the clicked window (nullopt
// for a dragged region). A region comes from the frozen still; a window from the frozen still as well,
// cut to the live window's shape when its current image agrees with the still. Without a still the
// screen is grabbed afresh.
std::optional<SelectionImage> captureSelectionImage(const std::optional<CaptureFrame>& frame,
                                                    const ScreenDescription& screen,
                                                    const std::optional<DetectedWindow>& window,
                                                    const QRectF& selection);

// Whether the image's width/height ratio is within 0.01 of w/h (false for empty sizes).
bool aspectRatioMatches(const QImage& image, double width, double height);

// A cheap blank test: an opaque image has content; one with alpha needs non-zero alpha at three points
// of its centre column (5 %, 50 % and 95 % of its height).
bool hasVisibleContent(const QImage& image);

} // namespace DisplayCapture
