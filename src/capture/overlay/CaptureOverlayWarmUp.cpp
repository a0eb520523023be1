#include "capture/overlay/CaptureOverlayWarmUp.h"

#include "capture/overlay/CaptureOverlayController.h"
#include "capture/overlay/CaptureOverlayView.h"
#include "capture/overlay/CaptureWindow.h"
#include "platform/ScreenGrabber.h"
#include "platform/WindowList.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <memory>
#include <vector>

namespace CaptureOverlayWarmUp {
namespace {

bool captureWindowShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<CaptureWindow*>(w) && w->isVisible())
            return true;
    return false;
}

// The grabber's own X connection and the window list's first queries (atoms, the stacking list), without
// grabbing: a still held from launch would keep a screen's worth of memory (33 MB at 4K) all the time.
void warmGrabber() {
    (void)ScreenGrabber::shared().isAvailable();
    (void)WindowList::shared().onScreenWindows();
}

// One overlay view built and drawn where no one sees it: its bars with their symbols, the hint's font
// and the veil's painting.
void warmViewCode() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize size = screen->geometry().size();
    auto view =
        std::make_unique<CaptureOverlayView>(screen, QImage(), true, false, QList<DetectedWindow>{}, QSizeF(size));
    const QRect middle(QPoint(size.width() / 2 - 240, size.height() / 2 - 40), QSize(480, 80));
    QImage picture(middle.size(), QImage::Format_ARGB32_Premultiplied);
    view->render(&picture, QPoint(), QRegion(middle));
}

// The steps left, run one per turn of the event loop.
struct Run : std::enable_shared_from_this<Run> {
    std::vector<std::function<void()>> steps;
    std::function<void()> onFinished;
    size_t done = 0;

    void scheduleNext() {
        QTimer::singleShot(0, qApp, [self = shared_from_this()] { self->runNext(); });
    }
    void runNext() {
        if (done == steps.size()) {
            if (onFinished)
                onFinished();
            return;
        }
        // An open capture has its windows and stills already; the step would only get in its way.
        if (!captureWindowShown())
            steps[done]();
        ++done;
        scheduleNext();
    }
};
} // namespace

void start(std::function<void()> onFinished) {
    auto run = std::make_shared<Run>();
    run->steps = {
        [] { CaptureOverlayController::prepareWindows(); },
        [] { warmGrabber(); },
        [] { warmViewCode(); },
    };
    run->onFinished = std::move(onFinished);
    run->scheduleNext();
}

} // namespace CaptureOverlayWarmUp
