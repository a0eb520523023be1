#include "ai/chat/AIChatImagePreviewWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace {
constexpr double kMaxImageWidth = 920;
constexpr double kMaxImageHeight = 720;
constexpr int kInset = 20;
constexpr int kMinWidth = 420;
constexpr int kMinHeight = 320;

// The image, scaled proportionally to the area and centred (the window's first size never enlarges
// it; a window the user makes larger does).
class PreviewImageView final : public QWidget {
public:
    PreviewImageView(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
        setAccessibleName(QStringLiteral("Image"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull())
            return;
        QSizeF size = image_.size();
        size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image_);
    }

private:
    QImage image_;
};
} // namespace

QSizeF AIChatImagePreviewWindowController::imageAreaSize(QSizeF image) {
    const double scale =
        std::min({1.0, kMaxImageWidth / std::max(image.width(), 1.0), kMaxImageHeight / std::max(image.height(), 1.0)});
    return image * scale;
}

QSize AIChatImagePreviewWindowController::contentSize(QSizeF image) {
    const QSizeF area = imageAreaSize(image);
    return QSize(std::max(kMinWidth, int(std::lround(area.width())) + 2 * kInset),
                 std::max(kMinHeight, int(std::lround(area.height())) + 2 * kInset));
}

AIChatImagePreviewWindowController::AIChatImagePreviewWindowController(const QImage& image)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("AIChatImagePreviewPanel"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Image Preview"));
    setMinimumSize(kMinWidth, kMinHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kInset, kInset, kInset, kInset);
    layout->addWidget(new PreviewImageView(image, this));
    resize(contentSize(image.size()));
    // Like the chat's other floating panels, it steps aside while another application is in front.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && isVisible())
            hide();
    });
}

void AIChatImagePreviewWindowController::showRelativeTo(QWidget* parentWindow) {
    parentWindow_ = parentWindow;
    // A child of the chat window: it stays above it and goes with it.
    if (windowHandle() == nullptr)
        create();
    windowHandle()->setTransientParent(parentWindow ? parentWindow->windowHandle() : nullptr);
    placeOverParent();
    show();
    raise();
    activateWindow();
    // The window manager may place a newly mapped window by its own rules: put it back once mapped.
    QPointer<AIChatImagePreviewWindowController> self(this);
    QTimer::singleShot(0, this, [self] {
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
    if (windowHandle())
        windowHandle()->setTransientParent(nullptr);
    parentWindow_ = nullptr;
    QWidget::closeEvent(event);
}
