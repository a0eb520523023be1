/*
 * Builds the composer's strip of thumbnails, with spinners for images still loading. One row holds
 * the thumbnails first, the placeholders after them and a stretch at the end, and the tray hides
 * when it has neither. setImages replaces all thumbnails, so an index is a position in the list
 * last passed. A click on a remove button travels through the thumbnail's onRemove to the tray's;
 * the tray takes nothing out itself and shows the change when setImages is called again.
 */
#include "ai/chat/AIChatAttachmentTrayView.h"

#include "ai/chat/AIChatImagePreviewWindowController.h"
#include "ai/chat/AIChatRoundedBorderView.h"
#include "platform/IconSet.h"
#include "ui/ProgressSpinner.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>

namespace {
constexpr int kThumbWidth = 72;
constexpr int kThumbHeight = 50;
// Two pixels more than a thumbnail, so one centred in the row has a pixel free above and below.
constexpr int kTrayHeight = 52;
constexpr double kRadius = 8;

// The clip stays set on the painter, so everything drawn after this call is cut to the rounded
// shape.
void clipToCorners(QPainter& painter, const QRect& rect) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), kRadius, kRadius);
    painter.setClipPath(clip);
}

// The thumbnail's picture, a borderless button.
class ThumbnailImageButton final : public QAbstractButton {
public:
    ThumbnailImageButton(const QImage& image, QWidget* parent) : QAbstractButton(parent), image_(image) {
        setToolTip(QStringLiteral("Open image preview"));
        setAccessibleName(QStringLiteral("Open image preview"));
        setCursor(Qt::PointingHandCursor);
        // A click on the picture leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        clipToCorners(painter, rect());
        QSizeF size = image_.size();
        // The whole picture is fitted, not cropped: 1440 × 500 becomes 72 × 25 and is drawn 12.5
        // px from the top, with the space above and below left empty.
        size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), image_);
    }

private:
    QImage image_;
};

// Stands in for an image that is still being read: the thumbnail's shape with a spinner.
class LoadingPlaceholder final : public QWidget {
public:
    explicit LoadingPlaceholder(QWidget* parent) : QWidget(parent) {
        setFixedSize(kThumbWidth, kThumbHeight);
        setAccessibleName(QStringLiteral("Adding image"));
        setToolTip(QStringLiteral("Adding image…"));
        auto* spinner = new ProgressSpinner(16, this);
        // The placeholder's size is fixed, so the spinner is placed once, at (28, 17).
        spinner->move((kThumbWidth - 16) / 2, (kThumbHeight - 16) / 2);
        spinner->show();
        spinner->startAnimation();
        new AIChatRoundedBorderView(kRadius, 0.22, this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The fill is derived from the text colour at each paint, so it follows a change of
        // palette.
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    }
};
} // namespace

// The picture button fills the whole widget and the remove button lies over its corner, so the
// stacking order decides which of them gets a click there.
AIChatAttachmentThumbnailView::AIChatAttachmentThumbnailView(const QImage& image, int index, const QByteArray& source,
                                                             QWidget* parent)
    : QWidget(parent), image_(image), source_(source), index_(index),
      imageButton_(new ThumbnailImageButton(image, this)), remove_(new QToolButton(this)) {
    setFixedSize(kThumbWidth, kThumbHeight);
    imageButton_->setGeometry(rect());
    // The header knows the button only as a QWidget, since its class is local to this file; the
    // cast is valid because that class derives from QAbstractButton.
    connect(static_cast<QAbstractButton*>(imageButton_), &QAbstractButton::clicked, this,
            &AIChatAttachmentThumbnailView::openPreview);
    remove_->setIcon(IconSet::icon(QStringLiteral("xmark.circle.fill"), Qt::white, 12, SymbolWeight::semibold));
    remove_->setIconSize(QSize(14, 14));
    remove_->setAutoRaise(true);
    remove_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    remove_->setToolTip(QStringLiteral("Remove image"));
    remove_->setAccessibleName(QStringLiteral("Remove image"));
    remove_->setFixedSize(18, 18);
    // With these sizes the button sits at (52, 2), two pixels in from the right and top edges.
    remove_->move(kThumbWidth - 18 - 2, 2);
    auto* shadow = new QGraphicsDropShadowEffect(remove_);
    shadow->setColor(QColor(0, 0, 0, 128));
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 0);
    remove_->setGraphicsEffect(shadow);
    connect(remove_, &QToolButton::clicked, this, [this] {
        // The callback is looked up at the time of the click, as the tray clears it on thumbnails
        // it has replaced.
        if (onRemove)
            onRemove(index_);
    });
    // The outline lies over both buttons and lets every click through.
    new AIChatRoundedBorderView(kRadius, 0.22, this);
    // A new child widget is stacked above its siblings, so this has to come after the outline is
    // created for the remove button to end up on top.
    remove_->raise();
}

AIChatAttachmentThumbnailView::~AIChatAttachmentThumbnailView() {
    // The preview controller is created without a parent, so the thumbnail deletes it. The pointer
    // is null if no preview was opened, which delete ignores.
    delete preview_;
}

void AIChatAttachmentThumbnailView::openPreview() {
    // The controller is made on the first click and used again for later ones, so thumbnails that
    // are never opened cost no preview.
    if (!preview_)
        preview_ = new AIChatImagePreviewWindowController(image_, source_);
    preview_->showRelativeTo(window());
}

AIChatAttachmentTrayView::AIChatAttachmentTrayView(QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea(this)), row_(nullptr) {
    setFixedHeight(kTrayHeight);
    auto* strip = new QWidget;
    row_ = new QHBoxLayout(strip);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(7);
    // The stretch pushes the images to the left. setLoadingCount relies on it being the last item
    // of the row.
    row_->addStretch(1);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip fills the viewport while there are few images; once their minimum width exceeds
    // it, the strip stays wider and can scroll.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    strip->setObjectName(QStringLiteral("AIChatAttachmentStrip"));
    // The scroll area takes ownership of the strip, whose layout is already in place as
    // QScrollArea expects.
    scroll_->setWidget(strip);
    // The composer's surface shows through.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, #AIChatAttachmentStrip { background: transparent; }"));
    auto* fill = new QHBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scroll_);
    hide();
}

AIChatAttachmentTrayView::~AIChatAttachmentTrayView() = default;

void AIChatAttachmentTrayView::setImages(const QList<QImage>& images, const QList<QByteArray>& sources) {
    // The remove button that asked for this may still be delivering its click: let it finish first.
    for (AIChatAttachmentThumbnailView* thumbnail : thumbnails_) {
        row_->removeWidget(thumbnail);
        thumbnail->hide();
        // The old thumbnail lives until the event loop deletes it. Without its callback it can no
        // longer report an index that by then belongs to another image.
        thumbnail->onRemove = nullptr;
        thumbnail->deleteLater();
    }
    thumbnails_.clear();
    // The guarded pointer turns null when the tray is destroyed, and the callback tests it before
    // use.
    QPointer<AIChatAttachmentTrayView> self(this);
    for (int i = 0; i < images.size(); ++i) {
        // value(i) gives an empty array when sources is shorter than images, so the sources may be
        // left out.
        auto* thumbnail = new AIChatAttachmentThumbnailView(images[i], i, sources.value(i), row_->parentWidget());
        thumbnail->onRemove = [self](int index) {
            if (self && self->onRemove)
                self->onRemove(index);
        };
        // Thumbnails built while removal is disabled must start disabled too, which is why
        // setRemovalEnabled stores the flag.
        thumbnail->removeButton()->setEnabled(removalEnabled_);
        // Inserting at i keeps thumbnails ahead of placeholders: with two placeholders present,
        // images 0 and 1 take places 0 and 1 and the placeholders move to 2 and 3.
        row_->insertWidget(i, thumbnail, 0, Qt::AlignVCenter);
        thumbnails_.append(thumbnail);
    }
    refreshVisibility();
}

void AIChatAttachmentTrayView::setLoadingCount(int count) {
    // A negative count is treated as zero.
    count = std::max(0, count);
    while (placeholders_.size() > count) {
        QWidget* placeholder = placeholders_.takeLast();
        row_->removeWidget(placeholder);
        delete placeholder;
    }
    while (placeholders_.size() < count) {
        auto* placeholder = new LoadingPlaceholder(row_->parentWidget());
        // The last place belongs to the stretch. With two thumbnails the row counts three items,
        // so the first placeholder goes in at 2, just before it.
        row_->insertWidget(row_->count() - 1, placeholder, 0, Qt::AlignVCenter);
        placeholders_.append(placeholder);
    }
    refreshVisibility();
}

void AIChatAttachmentTrayView::setRemovalEnabled(bool enabled) {
    removalEnabled_ = enabled;
    for (AIChatAttachmentThumbnailView* thumbnail : thumbnails_)
        thumbnail->removeButton()->setEnabled(enabled);
}

void AIChatAttachmentTrayView::refreshVisibility() {
    setVisible(!thumbnails_.isEmpty() || !placeholders_.isEmpty());
}
