/*
 * Draws a message's images as rounded, clickable pictures and lines several of them up in a strip
 * that scrolls sideways. The shared button paints the picture or its placeholder and owns the
 * preview, while the single view and the card add only a size, taken from the picture or, before
 * it is decoded, from the size passed in. The row builds its cards first and then derives its own
 * width and scroll bar policy from theirs.
 */
#include "ai/chat/AIChatMessageImageViews.h"

#include "ai/chat/AIChatImagePreviewWindowController.h"
#include "ai/chat/AIChatRoundedBorderView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kSingleWidth = 260;
// The row is 118 high, so 8 pixels stay free under a card, enough for the 6 pixel scroll bar.
constexpr double kCardHeight = 110;
constexpr int kCardSpacing = 8;
} // namespace

AIChatImageButton::AIChatImageButton(const QImage& shown, const QByteArray& source, double radius, QWidget* parent)
    : QAbstractButton(parent), shown_(shown), source_(source), radius_(radius) {
    setToolTip(QStringLiteral("Open image preview"));
    setAccessibleName(QStringLiteral("Open image preview"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, &AIChatImageButton::openPreview);
    new AIChatRoundedBorderView(radius, 0.18, this);
}

AIChatImageButton::~AIChatImageButton() {
    // The preview is created without a parent, so it is deleted here. If it has already gone, the
    // QPointer is null and the delete does nothing.
    delete preview_;
}

void AIChatImageButton::openPreview() {
    // The QPointer turns null when the preview is destroyed, so the next click makes a new one.
    if (!preview_)
        preview_ = new AIChatImagePreviewWindowController(shown_, source_);
    preview_->showRelativeTo(window());
}

// Only repaints: the widget got its size from the announced image size, so the layout does not
// move when the picture arrives.
void AIChatImageButton::setShown(const QImage& shown) {
    shown_ = shown;
    update();
}

void AIChatImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.setClipPath(clip);
    if (shown_.isNull()) {
        QColor placeholder = palette().color(QPalette::WindowText);
        placeholder.setAlphaF(0.06);
        painter.fillRect(rect(), placeholder);
        return;
    }
    // The whole picture, fitted: a message shows what was sent, not a middle cut of it.
    QSizeF size = shown_.size();
    // A 1000x200 picture in a 260x92 view is scaled to 260x52 and centred with 20 points free
    // above and below.
    size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawImage(target, shown_);
}

// At 260 wide, 520x300 gives a height of 150; 1000x200 would give 52 and is raised to 92. An
// unknown size has a width of -1 and takes the tallest shape, which also avoids dividing by zero.
QSizeF AIChatImageAttachmentView::sizeFor(QSizeF image) {
    if (image.width() <= 0)
        return {kSingleWidth, 180};
    return {kSingleWidth, std::clamp(image.height() * kSingleWidth / image.width(), 92.0, 180.0)};
}

AIChatImageAttachmentView::AIChatImageAttachmentView(const QImage& shown, const QByteArray& source, QWidget* parent,
                                                     QSize imageSize)
    : AIChatImageButton(shown, source, 12, parent) {
    const QSizeF size = sizeFor(shown.isNull() ? imageSize : shown.size());
    resize(int(std::lround(size.width())), int(std::lround(size.height())));
}

// The same idea with the height fixed at 110: 300x200 gives 165 wide, 50x200 would give 27.5 and
// is raised to 70.
double AIChatThumbnailCardView::cardWidthFor(QSizeF image) {
    if (image.height() <= 0)
        return kCardHeight;
    return std::clamp(image.width() * kCardHeight / image.height(), 70.0, 200.0);
}

AIChatThumbnailCardView::AIChatThumbnailCardView(const QImage& shown, const QByteArray& source, QWidget* parent,
                                                 QSize imageSize)
    : AIChatImageButton(shown, source, 8, parent), cardWidth_(cardWidthFor(shown.isNull() ? imageSize : shown.size())) {
    setFixedSize(int(std::lround(cardWidth_)), int(kCardHeight));
}

// Rounds each width as the card itself does: two cards of 100.5 take 101 each, so with the gap the
// strip is 210 wide, not 209. No cards at all give 70.
int AIChatAttachmentRowView::preferredWidth(const QList<double>& cardWidths) {
    double total = 0;
    // Each card takes whole pixels.
    for (double width : cardWidths)
        total += std::lround(width);
    if (cardWidths.size() > 1)
        total += kCardSpacing * (cardWidths.size() - 1);
    // Because of the upper limit, a result of 640 means "640 or more", which is what the
    // constructor tests for the scroll bar.
    return int(std::lround(std::clamp(total, 70.0, double(kMaxWidth))));
}

AIChatAttachmentRowView::AIChatAttachmentRowView(const QList<Image>& images, QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea(this)) {
    auto* strip = new QWidget;
    auto* stack = new QHBoxLayout(strip);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kCardSpacing);
    QList<double> widths;
    for (const Image& image : images) {
        if (image.shown.isNull() && image.size.isEmpty())
            continue;
        auto* card = new AIChatThumbnailCardView(image.shown, image.source, strip, image.size);
        stack->addWidget(card, 0, Qt::AlignTop);
        cards_.append(card);
        widths.append(card->cardWidth());
    }
    // The stretch takes the spare width, so a few cards stay together at the left.
    stack->addStretch(1);
    scroll_->setFrameShape(QFrame::NoFrame);
    // A thin scroller in the room under the cards, only when the strip is wider than the column.
    scroll_->setHorizontalScrollBarPolicy(preferredWidth(widths) >= kMaxWidth ? Qt::ScrollBarAsNeeded
                                                                              : Qt::ScrollBarAlwaysOff);
    scroll_->horizontalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal { height: 6px; background: transparent; margin: 0; }"
        "QScrollBar::handle:horizontal { background: rgba(128,128,128,130); border-radius: 3px; min-width: 24px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; height: 0; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }"));
    // The name lets the style sheet below reach the strip alone and not the cards inside it.
    strip->setObjectName(QStringLiteral("AIChatAttachmentCards"));
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, #AIChatAttachmentCards { background: transparent; }"));
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip grows to the viewport but not below the fixed widths of its cards, and that excess
    // is what scrolls.
    scroll_->setWidgetResizable(true);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    // The strip gets its layout before this call, as QScrollArea requires, and belongs to the
    // scroll area from here on.
    scroll_->setWidget(strip);
    auto* fill = new QHBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scroll_);
    resize(preferredWidth(widths), kHeight);
}
