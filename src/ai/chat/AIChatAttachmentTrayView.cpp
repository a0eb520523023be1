#include "ai/chat/AIChatAttachmentTrayView.h"

#include "platform/IconSet.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>

namespace {
constexpr int kThumb = 56;

class Thumbnail final : public QLabel {
public:
    Thumbnail(const QImage& image, std::function<void()> onClick, std::function<void()> onRemove, QWidget* parent)
        : QLabel(parent), onClick_(std::move(onClick)) {
        setFixedSize(kThumb, kThumb);
        setPixmap(
            QPixmap::fromImage(image.scaled(kThumb, kThumb, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                   .copy(0, 0, kThumb, kThumb)));
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Preview image"));
        auto* remove = new QToolButton(this);
        remove->setIcon(IconSet::icon(QStringLiteral("xmark"), Qt::white, 9, SymbolWeight::bold));
        remove->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,140); border-radius: 9px; }"));
        remove->setToolTip(QStringLiteral("Remove image"));
        remove->setAccessibleName(QStringLiteral("Remove image"));
        remove->setFixedSize(18, 18);
        remove->move(kThumb - 20, 2);
        QObject::connect(remove, &QToolButton::clicked, this, std::move(onRemove));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_)
            onClick_();
    }

private:
    std::function<void()> onClick_;
};
} // namespace

AIChatAttachmentTrayView::AIChatAttachmentTrayView(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(8);
    row_->addStretch(1);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (preview_ && state != Qt::ApplicationActive)
            preview_->hide();
    });
    hide();
}

AIChatAttachmentTrayView::~AIChatAttachmentTrayView() {
    delete preview_;
}

QWidget* AIChatAttachmentTrayView::previewWindow() const {
    return preview_;
}

void AIChatAttachmentTrayView::setImages(const QList<QImage>& images) {
    images_ = images;
    while (row_->count() > 1) {
        QLayoutItem* item = row_->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < images.size(); ++i) {
        auto* thumb = new Thumbnail(
            images[i], [this, i] { showPreview(i); },
            [this, i] {
                if (onRemove)
                    onRemove(i);
            },
            this);
        row_->insertWidget(i, thumb);
    }
    setVisible(!images.isEmpty());
}

void AIChatAttachmentTrayView::showPreview(int position) {
    if (position < 0 || position >= images_.size())
        return;
    if (!preview_) {
        preview_ = new QLabel(nullptr, Qt::Tool);
        preview_->setWindowTitle(QStringLiteral("Image Preview"));
        preview_->setAlignment(Qt::AlignCenter);
    }
    const QImage& image = images_[position];
    QSize size = image.size();
    if (QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableSize() * 0.8);
    preview_->setPixmap(QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    preview_->resize(size);
    preview_->show();
    preview_->raise();
}
