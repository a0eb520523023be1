/*
 * Turns a selected area of a screen into a running stream of frames. make() hands the request to
 * an installed factory if there is one; otherwise it checks that the screen is still connected,
 * converts the selection from points with a lower-left origin to a crop in X pixels, and wraps a
 * grabber around that crop. The grabber and its consumer share one frame buffer, which exists from
 * construction on, so frames() can be fetched before start().
 */
#include "scrolling/ScrollingCaptureSource.h"

#include "platform/FrameSource.h"
#include "platform/UserFacingError.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <cmath>

namespace {
// Built on first use, so it does not depend on the order of static initialisation. While it is
// empty, make() grabs the real screen.
ScrollingCaptureSource::Factory& factoryOverride() {
    static ScrollingCaptureSource::Factory factory;
    return factory;
}

QString displayUnavailable() {
    return QCoreApplication::translate("ScrollingCaptureSource", "The selected display is no longer available.");
}

class ScreenFrameSource final : public ScrollingCaptureSource {
public:
    // Members are initialised in the order of their declaration, so frames_ has to stay declared
    // before source_, which takes the buffer.
    ScreenFrameSource(const QRect& nativeCrop, double scale)
        : frames_(std::make_shared<ScrollingCaptureFrameBuffer>()), source_(nativeCrop, frames_), scale_(scale) {}

    void start() override {
        if (!source_.start())
            throw UserFacingError(QCoreApplication::translate(
                "ScrollingCaptureSource", "Glintframe could not read the screen of this computer."));
    }
    void stop() override { source_.stop(); }
    double scale() const override { return scale_; }
    std::shared_ptr<ScrollingCaptureFrameBuffer> frames() const override { return frames_; }

private:
    std::shared_ptr<ScrollingCaptureFrameBuffer> frames_;
    FrameSource source_;
    double scale_;
};
} // namespace

QRect ScrollingCaptureSource::cropRect(const QRectF& selectionRect, const QSizeF& screenSize, double scale) {
    // Flips the y axis: on a screen 1080 points high, a selection at y 100 with height 200 has its
    // top at 780, which is pixel row 1560 at scale 2.
    const double top = screenSize.height() - (selectionRect.y() + selectionRect.height());
    const int x = int(std::lround(scale * selectionRect.x()));
    const int y = int(std::lround(scale * top));
    const int w = std::max(1, int(std::lround(scale * selectionRect.width())));
    const int h = std::max(1, int(std::lround(scale * selectionRect.height())));
    return QRect(x, y, w, h);
}

std::unique_ptr<ScrollingCaptureSource> ScrollingCaptureSource::make(QScreen* screen, const QRectF& selectionRect) {
    if (factoryOverride())
        return factoryOverride()(screen, selectionRect);
    // The lookup compares pointers only, so a screen that has been unplugged is refused before
    // anything reads from it.
    if (!screen || !QGuiApplication::screens().contains(screen))
        throw UserFacingError(displayUnavailable());
    const double scale = std::max(1.0, screen->devicePixelRatio());
    // Qt keeps a screen's top-left corner in X pixels and divides only its size by the ratio.
    const QRect crop =
        cropRect(selectionRect, screen->geometry().size(), scale).translated(screen->geometry().topLeft());
    return std::make_unique<ScreenFrameSource>(crop, scale);
}

void ScrollingCaptureSource::setFactoryForTesting(Factory factory) {
    factoryOverride() = std::move(factory);
}
