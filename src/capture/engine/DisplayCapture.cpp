#include "capture/engine/DisplayCapture.h"

#include "capture/engine/CaptureGeometry.h"
#include "capture/engine/WindowDetector.h"
#include "platform/BackgroundThread.h"
#include "platform/CancellationToken.h"
#include "platform/ScreenGrabber.h"
#include "platform/WindowList.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <qcorofuture.h>

namespace DisplayCapture {

namespace {

struct Grab {
    ScreenDescription screen;
    std::optional<QImage> image;
};

// Cancellation is looked at before each display.
std::optional<QList<Grab>> grabScreens(const QList<ScreenDescription>& screens, const CancellationToken& token) {
    QList<Grab> grabs;
    for (const ScreenDescription& s : screens) {
        if (token.isCancelled())
            return std::nullopt;
        grabs.append({s, ScreenGrabber::shared().grabRootRect(s.nativeGeometry)});
    }
    return grabs;
}

QHash<QString, QList<DetectedWindow>> detectAll(const QList<ScreenDescription>& screens) {
    QHash<QString, QList<DetectedWindow>> byScreen;
    // One read of the window list serves every screen.
    const auto entries = WindowList::shared().onScreenWindows();
    if (!entries)
        return byScreen;
    const double primary = CaptureGeometry::primaryHeight(screens);
    const QList<WindowDetector::Candidate> candidates = WindowDetector::candidates(*entries, screens);
    for (const ScreenDescription& s : screens) {
        byScreen.insert(s.name, WindowDetector::filter(candidates, CaptureGeometry::screenFrame(s, primary), primary));
    }
    return byScreen;
}

struct Taken {
    std::optional<QList<Grab>> grabs;
    QHash<QString, QList<DetectedWindow>> windows;
};

QFuture<Taken> takeOffThread(const QList<ScreenDescription>& screens, const CancellationToken& token) {
    return QtConcurrent::run(&BackgroundThread::namedPool("DisplayGrab", 1), [screens, token] {
        Taken out;
        out.grabs = grabScreens(screens, token);
        if (out.grabs)
            out.windows = detectAll(screens);
        return out;
    });
}

} // namespace

QCoro::Task<QList<CaptureFrame>> captureDisplays(CancellationToken token) {
    const QList<ScreenDescription> screens = ScreenGrabber::screens();
    if (screens.isEmpty())
        co_return QList<CaptureFrame>{};
    // The X server copies each screen into shared memory and answers the window list over connections
    // of their own; the UI thread does not wait for it (a full screen keeps a busy server for tens of
    // milliseconds). A thread of its own does, so no other work queued on the pool delays the overlay.
    QFuture<Taken> work = takeOffThread(screens, token);
    const Taken taken = co_await work;
    const std::optional<QList<Grab>>& grabs = taken.grabs;
    const QHash<QString, QList<DetectedWindow>>& windows = taken.windows;
    if (!grabs || token.isCancelled())
        co_return QList<CaptureFrame>{};
    QList<CaptureFrame> frames;
    for (const Grab& g : *grabs) {
        if (!g.image)
            continue;
        frames.append(
            {g.screen.name, *g.image, CaptureGeometry::topLeftFrame(g.screen).size(), windows.value(g.screen.name)});
    }
    co_return frames;
}

QFuture<void> readyStillBuffers() {
    QList<QRect> rects;
    for (const ScreenDescription& s : ScreenGrabber::screens())
        rects.append(s.nativeGeometry);
    if (rects.isEmpty())
        return QtFuture::makeReadyFuture();
    return QtConcurrent::run(&BackgroundThread::pool(), [rects] { ScreenGrabber::shared().prepareBuffers(rects); });
}

bool aspectRatioMatches(const QImage& image, double width, double height) {
    if (image.width() <= 0 || image.height() <= 0 || !(width > 0) || !(height > 0))
        return false;
    return std::abs(double(image.width()) / image.height() - width / height) < 0.01;
}

bool hasVisibleContent(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return false;
    if (!image.hasAlphaChannel())
        return true;
    const int w = image.width(), h = image.height();
    const int x = std::min(w - 1, w < 2 ? 0 : w / 2);
    for (double f : {0.05, 0.5, 0.95}) {
        const int y = std::min(h - 1, std::max(0, int(std::trunc((h - 1) * f))));
        if (qAlpha(image.pixel(x, y)) == 0)
            return false;
    }
    return true;
}

std::optional<QImage> captureWindowImage(const DetectedWindow& window) {
    // A window cut by its screen's edge would come back as only part of itself.
    if (window.localBounds.width() != window.globalBounds.width() ||
        window.localBounds.height() != window.globalBounds.height())
        return std::nullopt;
    const double w = window.globalBounds.width(), h = window.globalBounds.height();
    auto usable = [&](const std::optional<QImage>& image) {
        return image && aspectRatioMatches(*image, w, h) && hasVisibleContent(*image);
    };
    std::optional<QImage> image = ScreenGrabber::shared().grabWindow(window.windowID);
    if (usable(image))
        return image;
    // The frame window could not be read (a window manager that keeps frames elsewhere): read the
    // window's rectangle of the root instead.
    const auto rect = ScreenGrabber::shared().windowFrameRect(window.windowID);
    if (!rect)
        return std::nullopt;
    image = ScreenGrabber::shared().grabRootRect(*rect);
    if (usable(image))
        return image;
    return std::nullopt;
}

std::optional<QImage> captureRegion(const ScreenDescription& screen, const QRectF& topLeftRect) {
    const double b = screen.devicePixelRatio > 0 ? screen.devicePixelRatio : 1.0;
    const QRect pixel(int(CaptureGeometry::roundHalfAway(topLeftRect.x() * b)),
                      int(CaptureGeometry::roundHalfAway(topLeftRect.y() * b)),
                      int(CaptureGeometry::roundHalfAway(topLeftRect.width() * b)),
                      int(CaptureGeometry::roundHalfAway(topLeftRect.height() * b)));
    if (std::optional<QImage> display = ScreenGrabber::shared().grabRootRect(screen.nativeGeometry)) {
        const int W = display->width(), H = display->height();
        const int x = std::clamp(pixel.x(), 0, W - 1);
        const int y = std::clamp(pixel.y(), 0, H - 1);
        const int width = std::max(1, std::min(W - x, std::max(pixel.width(), 1)));
        const int height = std::max(1, std::min(H - y, std::max(pixel.height(), 1)));
        const QImage crop = display->copy(x, y, width, height);
        if (!crop.isNull())
            return crop;
    }
    return ScreenGrabber::shared().grabRootRect(pixel.translated(screen.nativeGeometry.topLeft()));
}

namespace {

// The frozen pixels, made transparent wherever the live window image is (rounded corners, shadows
// of a composited desktop).
QImage maskedByWindowShape(const QImage& frozen, const QImage& live) {
    if (!live.hasAlphaChannel())
        return frozen; // an opaque window has the shape of its rectangle
    QImage out = frozen.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return frozen;
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(QRect(QPoint(0, 0), out.size()), live);
    painter.end();
    return out;
}

// The part of a still inside `crop`. Most of a still is shared rather than copied: the picture reads
// the still's own pixels (read-only: a change to it copies it first), and a copy would put a screen's
// worth of fresh memory on the UI thread the moment the user takes the capture. A small part is copied,
// so that it does not keep the whole still alive.
QImage cropOfStill(const QImage& still, const QRect& crop) {
    const bool mostOfIt = qint64(crop.width()) * crop.height() * 2 >= qint64(still.width()) * still.height();
    if (!mostOfIt || still.depth() % 8 != 0 || !still.rect().contains(crop))
        return still.copy(crop);
    auto* held = new QImage(still);
    const uchar* first = held->constBits() + qsizetype(crop.y()) * held->bytesPerLine() +
                         qsizetype(crop.x()) * (held->depth() / 8);
    QImage part(first, crop.width(), crop.height(), held->bytesPerLine(), held->format(),
                [](void* image) { delete static_cast<QImage*>(image); }, held);
    part.setDevicePixelRatio(still.devicePixelRatio());
    part.setColorSpace(still.colorSpace());
    return part;
}

} // namespace

std::optional<SelectionImage> captureSelectionImage(const std::optional<CaptureFrame>& frame,
                                                    const ScreenDescription& screen,
                                                    const std::optional<DetectedWindow>& window,
                                                    const QRectF& selection) {
    const double frameScale =
        frame ? (frame->logicalSize.width() > 0 ? frame->image.width() / frame->logicalSize.width() : 1.0)
              : (screen.devicePixelRatio > 0 ? screen.devicePixelRatio : 1.0);
    std::optional<QImage> frozen;
    if (frame) {
        if (const auto crop = CaptureGeometry::pixelCropRect(frame->image.size(), selection, frame->logicalSize)) {
            QImage c = cropOfStill(frame->image, *crop);
            if (!c.isNull())
                frozen = c;
        }
    }
    const double selectionWidth = selection.width() <= 1 ? 1.0 : selection.width();
    auto freshRegion = [&]() -> std::optional<SelectionImage> {
        const QRectF topLeft = CaptureGeometry::flipped(CaptureGeometry::standardized(selection),
                                                        CaptureGeometry::topLeftFrame(screen).height());
        const QRectF clamped(topLeft.x(), std::max(0.0, topLeft.y()), topLeft.width(), topLeft.height());
        const auto image = captureRegion(screen, clamped);
        if (!image)
            return std::nullopt;
        return SelectionImage{*image, frameScale};
    };

    if (!window) {
        if (frame) {
            if (!frozen)
                return std::nullopt;
            return SelectionImage{*frozen, frameScale};
        }
        return freshRegion();
    }
    if (frozen) {
        QImage result = *frozen;
        const std::optional<QImage> live = captureWindowImage(*window);
        if (live && aspectRatioMatches(*frozen, live->width(), live->height()) && hasVisibleContent(*live))
            result = maskedByWindowShape(*frozen, *live);
        return SelectionImage{result, frozen->width() / selectionWidth};
    }
    if (const std::optional<QImage> live = captureWindowImage(*window))
        return SelectionImage{*live, live->width() / selectionWidth};
    if (!frame)
        return freshRegion();
    return std::nullopt;
}

} // namespace DisplayCapture
