/*
 * Opens a preview window at its final size before the picture itself has been decoded. The
 * constructor takes the picture's dimensions from its bytes, sizes the window and starts the
 * decode on the pool; the result goes to the view, whose next paint asks for a copy scaled to the
 * current area, and the paint after that draws this copy pixel for pixel. showRelativeTo ties the
 * window to a parent and places it; closing undoes the tie but keeps the object, so it can be
 * shown again.
 */
#include "ai/chat/AIChatImagePreviewWindowController.h"

#include "platform/BackgroundThread.h"
#include "platform/FutureWatch.h"
#include "platform/ImageCodec.h"
#include "ui/ScreenFit.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {
// Limits for the picture area alone; contentSize adds the inset on both sides afterwards.
constexpr double kMaxImageWidth = 920;
constexpr double kMaxImageHeight = 720;
constexpr int kInset = 20;
constexpr int kMinWidth = 420;
constexpr int kMinHeight = 320;

} // namespace

// The picture, scaled proportionally to the area and centred (the window's first size never enlarges
// it; a window the user makes larger does). What is painted is a copy already fitted to the area, made
// on the pool from the decoded picture; until it is there, the best picture at hand is scaled instead.
class AIChatImagePreviewWindowController::ImageView final : public QWidget {
public:
    // Without a valid size from the bytes, the proportions come from the reduced copy until decode
    // replaces them.
    ImageView(const QImage& shown, QSize imageSize, QWidget* parent)
        : QWidget(parent), shown_(shown), imageSize_(imageSize.isValid() ? imageSize : shown.size()) {
        setAccessibleName(QStringLiteral("Image"));
    }

    void decode(const QByteArray& source) {
        QPointer<ImageView> self(this);
        whenFinished(QtConcurrent::run(&BackgroundThread::pool(), [source] { return ImageCodec::decodeBytes(source); }),
                     this, [self](const QImage& full) {
                         // A picture that cannot be decoded leaves the reduced copy on screen.
                         if (!self || full.isNull())
                             return;
                         self->full_ = full;
                         self->imageSize_ = full.size();
                         // The repaint is what starts the scaling: paintEvent calls fit once full_
                         // is set.
                         self->update();
                     });
    }
    // Stays true while the window is resized, because the previous fitted copy is kept until a new
    // one replaces it. A preview made without source bytes has nothing to fit and keeps answering
    // false.
    bool showsFullImage() const { return !fitted_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const QRectF area = target();
        if (area.isEmpty())
            return;
        QPainter painter(this);
        // fit is given this same rounded size, so a finished copy matches exactly and is drawn
        // without rescaling.
        if (!fitted_.isNull() && fitted_.size() == area.size().toSize()) {
            painter.drawImage(area.topLeft(), fitted_);
            return;
        }
        // During a resize the last fitted copy is stretched, which is closer to the picture than
        // the reduced one.
        const QImage& best = !fitted_.isNull() ? fitted_ : shown_;
        if (!best.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(area, best);
        }
        if (!full_.isNull())
            fit(area.size().toSize());
    }

private:
    QRectF target() const {
        QSizeF size = imageSize_;
        if (size.isEmpty())
            return {};
        // A 1600 × 900 picture in an 800 × 600 view becomes 800 × 450, drawn 75 pixels from the
        // top.
        size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
        return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    }
    void fit(QSize size) {
        // Each paint without a matching copy lands here, so a size already asked for must not
        // start another job.
        if (size == fitting_ || size.isEmpty())
            return;
        fitting_ = size;
        QPointer<ImageView> self(this);
        whenFinished(QtConcurrent::run(&BackgroundThread::pool(),
                                       [full = full_, size] {
                                           // The size already has the picture's proportions,
                                           // rounding apart. Ignoring them here yields exactly the
                                           // requested size, which the comparison in paintEvent
                                           // relies on.
                                           return full.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                                       }),
                     this, [self, size](const QImage& fitted) {
                         // A later size was asked for meanwhile: that one is on its way.
                         if (!self || self->fitting_ != size)
                             return;
                         self->fitted_ = fitted;
                         self->update();
                     });
    }

    QImage shown_;
    QSize imageSize_;
    QImage full_;
    QImage fitted_;
    QSize fitting_;
};

bool AIChatImagePreviewWindowController::showsFullImage() const {
    return view_->showsFullImage();
}

QSizeF AIChatImagePreviewWindowController::imageAreaSize(QSizeF image) {
    // The smallest factor wins, and 1.0 among them prevents enlarging: 1840 × 720 is halved to 920
    // × 360. The inner max keeps an empty image from dividing by zero.
    const double scale =
        std::min({1.0, kMaxImageWidth / std::max(image.width(), 1.0), kMaxImageHeight / std::max(image.height(), 1.0)});
    return image * scale;
}

QSize AIChatImagePreviewWindowController::contentSize(QSizeF image) {
    const QSizeF area = imageAreaSize(image);
    // The 920 × 360 area gives a 960 × 400 window; a 100 × 50 icon would need only 140 × 90 and is
    // raised to the minimum, 420 × 320.
    return QSize(std::max(kMinWidth, int(std::lround(area.width())) + 2 * kInset),
                 std::max(kMinHeight, int(std::lround(area.height())) + 2 * kInset));
}

AIChatImagePreviewWindowController::AIChatImagePreviewWindowController(const QImage& image)
    : AIChatImagePreviewWindowController(image, QByteArray()) {}

AIChatImagePreviewWindowController::AIChatImagePreviewWindowController(const QImage& shown, const QByteArray& source)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("AIChatImagePreviewPanel"));
    // Closing only hides the window, so the pointer its owner holds stays valid and the size is
    // kept.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Image Preview"));
    setMinimumSize(kMinWidth, kMinHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kInset, kInset, kInset, kInset);
    const QSize imageSize = source.isEmpty() ? QSize() : ImageCodec::encodedSize(source);
    view_ = new ImageView(shown, imageSize, this);
    layout->addWidget(view_);
    resize(contentSize(imageSize.isValid() ? imageSize : shown.size()));
    // A screen lower or narrower than the picture's size gets a smaller window; the picture scales down.
    ScreenFit::install(this, ScreenFit::Content::fitsItself);
    if (!source.isEmpty())
        view_->decode(source);
    // Like the chat's other floating panels, it steps aside while another application is in front.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Hiding, unlike closing, skips closeEvent, so the parent link stays in place.
        if (state != Qt::ApplicationActive && isVisible())
            hide();
    });
}

void AIChatImagePreviewWindowController::showRelativeTo(QWidget* parentWindow) {
    parentWindow_ = parentWindow;
    // A child of the chat window: it stays above it and goes with it.
    if (windowHandle() == nullptr)
        create();
    // The link is made on the native window, which is why create() has to come first when no
    // handle exists yet.
    windowHandle()->setTransientParent(parentWindow ? parentWindow->windowHandle() : nullptr);
    placeOverParent();
    show();
    raise();
    activateWindow();
    // The window manager may place a newly mapped window by its own rules: put it back once mapped.
    QPointer<AIChatImagePreviewWindowController> self(this);
    QTimer::singleShot(0, this, [self] {
        // The window may have been closed before this queued call runs.
        if (self && self->isVisible())
            self->placeOverParent();
    });
}

void AIChatImagePreviewWindowController::placeOverParent() {
    const QSize frameSize = frameGeometry().size().expandedTo(size());
    QRect frame(QPoint(0, 0), frameSize);
    QWidget* parentWindow = parentWindow_;
    QScreen* screen = parentWindow ? parentWindow->screen() : QGuiApplication::primaryScreen();
    const QPoint centre = parentWindow ? parentWindow->frameGeometry().center()
                                       : (screen ? screen->availableGeometry().center() : QPoint());
    frame.moveCenter(centre);
    if (screen) {
        const QRect available = screen->availableGeometry();
        // right() is the last pixel inside the screen, hence the + 1: on a screen spanning 0 to
        // 1919, a frame 960 wide may start at 960 at most. The max keeps the upper bound from
        // falling below the lower one, which std::clamp forbids; a frame wider than the screen is
        // aligned to its left edge.
        frame.moveLeft(std::clamp(frame.left(), available.left(),
                                  std::max(available.left(), available.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), available.top(),
                                 std::max(available.top(), available.bottom() - frame.height() + 1)));
    }
    move(frame.topLeft());
}

void AIChatImagePreviewWindowController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AIChatImagePreviewWindowController::closeEvent(QCloseEvent* event) {
    // The hidden window outlives this showing, so it must not stay tied to a chat window that may
    // go away first.
    if (windowHandle())
        windowHandle()->setTransientParent(nullptr);
    parentWindow_ = nullptr;
    QWidget::closeEvent(event);
}
