#pragma once

#include "platform/ScrollingCaptureFrameBuffer.h"

#include <QRect>
#include <QRectF>
#include <QSize>
#include <functional>
#include <memory>

class QScreen;

// The frame stream of the selected area for one session: made for a screen and a rectangle, started
// once, stopped once (stopping ends its frame buffer, which is how the session's frame loop learns
// that the stream is over). Main thread only.
class ScrollingCaptureSource {
public:
    virtual ~ScrollingCaptureSource() = default;

    // Throws UserFacingError when grabbing cannot start.
    virtual void start() = 0;
    // Never fails; safe to call more than once, and before start.
    virtual void stop() = 0;
    // Pixels per point of the screen, at least 1.
    virtual double scale() const = 0;
    virtual std::shared_ptr<ScrollingCaptureFrameBuffer> frames() const = 0;

    // The source for an area of a screen (points, origin at the screen's lower left). Throws
    // UserFacingError "The selected display is no longer available." when the screen is gone.
    static std::unique_ptr<ScrollingCaptureSource> make(QScreen* screen, const QRectF& selectionRect);

    // The crop in the display's own pixels (top-left origin): the rectangle flipped and scaled, each
    // edge rounded half away from zero, at least one pixel each way.
    static QRect cropRect(const QRectF& selectionRect, const QSizeF& screenSize, double scale);

    using Factory = std::function<std::unique_ptr<ScrollingCaptureSource>(QScreen* screen, const QRectF& rect)>;
    // Tests put their own stream in; an empty factory restores the screen grabs.
    static void setFactoryForTesting(Factory factory);
};
