/*
 * Lets the user pick a colour from still pictures of the screens. Starting opens one overlay
 * window per screen, and a click or Escape in an overlay leads to finish, which closes them all
 * and passes the result to the handler. The running flag turns further calls to finish into
 * no-ops. The windows delete themselves when closed, so the sampler and its overlays hold guarded
 * pointers to each other.
 */
#include "annotation/AnnotationScreenColorSampler.h"

#include "platform/Appearance.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

// Yields a null image when there is no screen.
QImage grabScreenForColorSampling(QScreen* screen) {
    if (!screen)
        return {};
    return screen->grabWindow(0).toImage();
}

namespace {

constexpr int kLoupeCells = 11;
constexpr int kLoupeCell = 9;

// One full-screen window per screen showing that screen's still, with a magnifying loupe.
class ColorSamplerOverlay : public QWidget {
public:
    // The screen must not be null, as its geometry is read here. Closing the window also deletes
    // it, and mouse tracking delivers moves without a pressed button, which the loupe needs.
    ColorSamplerOverlay(QScreen* screen, QImage still, AnnotationScreenColorSampler* sampler)
        : QWidget(nullptr,
                  Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint),
          still_(std::move(still)), sampler_(sampler) {
        setAttribute(Qt::WA_DeleteOnClose);
        setCursor(Qt::CrossCursor);
        setMouseTracking(true);
        setScreen(screen);
        setGeometry(screen->geometry());
    }

    // Converts a window position to a pixel of the still, which may be larger: a still 2880 wide
    // in a window 1440 wide maps x 100 to pixel 200. Positions outside the still give no colour.
    std::optional<QColor> colorAt(const QPointF& position) const {
        if (still_.isNull())
            return std::nullopt;
        const double scaleX = double(still_.width()) / std::max(width(), 1);
        const double scaleY = double(still_.height()) / std::max(height(), 1);
        const QPoint pixel(int(position.x() * scaleX), int(position.y() * scaleY));
        if (!still_.rect().contains(pixel))
            return std::nullopt;
        return still_.pixelColor(pixel);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(rect(), still_);
        // A pointer still at its initial (0, 0) means no move has arrived yet; unless the mouse is
        // over this window, only the still is shown.
        if (!underMouse() && pointer_.isNull())
            return;
        paintLoupe(painter);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        pointer_ = event->position().toPoint();
        update();
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (!sampler_)
            return;
        // A left click off the still also ends the sampling, with no colour. Closing from inside
        // this handler works because Qt defers the deletion to the event loop.
        if (event->button() == Qt::LeftButton)
            sampler_->finish(colorAt(event->position()));
        else
            sampler_->finish(std::nullopt);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && sampler_)
            sampler_->finish(std::nullopt);
    }

private:
    void paintLoupe(QPainter& painter) {
        const int side = kLoupeCells * kLoupeCell;
        // The loupe is 99 wide and 121 high with its caption, 16 away from the pointer. It flips
        // to the other side at the right or bottom edge: in a window 1440 wide with the pointer at
        // 1400, its right edge would be 1514 and moves to 1384.
        QRect loupe(pointer_ + QPoint(16, 16), QSize(side, side + 22));
        if (loupe.right() > width())
            loupe.moveRight(pointer_.x() - 16);
        if (loupe.bottom() > height())
            loupe.moveBottom(pointer_.y() - 16);
        painter.fillRect(loupe.adjusted(-2, -2, 2, 2), Qt::white);
        for (int row = 0; row < kLoupeCells; ++row) {
            for (int column = 0; column < kLoupeCells; ++column) {
                // The offsets run from -5 to 5 in window units, so on a still with twice the
                // window's resolution every second pixel is shown.
                const QPointF at(pointer_.x() + column - kLoupeCells / 2, pointer_.y() + row - kLoupeCells / 2);
                painter.fillRect(loupe.left() + column * kLoupeCell, loupe.top() + row * kLoupeCell, kLoupeCell,
                                 kLoupeCell, colorAt(at).value_or(Qt::black));
            }
        }
        // Frames the cell under the pointer, which starts 5 * 9 = 45 in. drawRect with a pen 1
        // wide covers one pixel more than the given size, hence the - 1.
        const int centre = kLoupeCells / 2 * kLoupeCell;
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(loupe.left() + centre, loupe.top() + centre, kLoupeCell - 1, kLoupeCell - 1);
        const QRect caption(loupe.left(), loupe.top() + side, side, 22);
        painter.fillRect(caption, QColor(0, 0, 0, 200));
        painter.setPen(Qt::white);
        painter.setFont(Appearance::monospacedSystemFont(11, QFont::Medium));
        const QColor under = colorAt(pointer_).value_or(Qt::black);
        painter.drawText(caption, Qt::AlignCenter, under.name(QColor::HexRgb).toUpper());
    }

    QImage still_;
    QPointer<AnnotationScreenColorSampler> sampler_;
    QPoint pointer_;
};

} // namespace

AnnotationScreenColorSampler::AnnotationScreenColorSampler(QObject* parent) : QObject(parent) {}

// Closes any remaining overlays without calling the handler.
AnnotationScreenColorSampler::~AnnotationScreenColorSampler() {
    for (const QPointer<QWidget>& overlay : overlays_) {
        if (overlay)
            overlay->close();
    }
}

void AnnotationScreenColorSampler::start(Handler handler) {
    // Handler and flag are set before a window appears, so that the first event already finds
    // finish ready.
    handler_ = std::move(handler);
    running_ = true;
    showOverlays();
}

void AnnotationScreenColorSampler::showOverlays() {
    for (QScreen* screen : QGuiApplication::screens()) {
        // The still is grabbed before this screen's overlay is shown, otherwise the overlay would
        // be in the picture.
        auto* overlay = new ColorSamplerOverlay(screen, grabScreenForColorSampling(screen), this);
        overlays_.append(overlay);
        overlay->show();
        overlay->raise();
        overlay->activateWindow();
    }
    // Escape must reach the overlay although the window manager is bypassed.
    if (!overlays_.isEmpty() && overlays_.first())
        overlays_.first()->grabKeyboard();
}

QList<QWidget*> AnnotationScreenColorSampler::overlayWindows() const {
    QList<QWidget*> windows;
    for (const QPointer<QWidget>& overlay : overlays_) {
        if (overlay)
            windows.append(overlay);
    }
    return windows;
}

void AnnotationScreenColorSampler::finish(const std::optional<QColor>& color) {
    if (!running_)
        return;
    running_ = false;
    for (const QPointer<QWidget>& overlay : overlays_) {
        if (overlay) {
            overlay->releaseKeyboard();
            overlay->close();
        }
    }
    overlays_.clear();
    // The handler is moved out and called last, when the sampler is idle again, so it may start a
    // new sampling or delete the sampler. A moved-from std::function has no defined content, hence
    // the explicit reset.
    Handler handler = std::move(handler_);
    handler_ = nullptr;
    if (handler)
        handler(color);
}
