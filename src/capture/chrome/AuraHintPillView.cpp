/*
 * Shows a line of text in a translucent white pill with a soft accent glow, placed beside the
 * pointer. The constructor measures the text, fixes the widget's size and blurs the glow mask
 * once; painting only tints that mask and draws pill and text over it. Pill coordinates and widget
 * coordinates differ by glowMargin, which move subtracts and pillGeometry adds back.
 */
#include "capture/chrome/AuraHintPillView.h"

#include "capture/chrome/AuraPalette.h"
#include "platform/Appearance.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
QFont pillFont() {
    return Appearance::systemFont(12.5, QFont::Medium);
}
} // namespace

AuraHintPillView::AuraHintPillView(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Must be measured with the font that paintEvent uses. The 28 added below is the 14 of padding
    // on each side that the text rectangle takes off again.
    const double labelWidth = std::ceil(QFontMetricsF(pillFont()).horizontalAdvance(text));
    pillSize_ = QSizeF(labelWidth + 28, pillHeight);
    resize(int(std::ceil(pillSize_.width())) + 2 * glowMargin, int(pillHeight) + 2 * glowMargin);

    // The accent glow around the pill, blurred once.
    glow_ = QImage(size(), QImage::Format_Alpha8);
    glow_.fill(0);
    {
        QPainter p(&glow_);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(QPointF(glowMargin, glowMargin), pillSize_), 15, 15);
        p.fillPath(pill, Qt::black);
    }
    // A radius of 8 gives box passes of half-width 4, so three of them spread 12 pixels, exactly
    // glowMargin. A larger radius would be cut off at the widget's edge.
    auraBlurAlpha(glow_, 8);
}

QPointF AuraHintPillView::pillOrigin(const QPointF& pointer, const QRectF& area, const QSizeF& pill) {
    double x = pointer.x() + 18;
    // With the pointer at x 700, a pill 150 wide and the area ending at 800, 718 + 150 exceeds
    // 792, so the pill flips to 532. The vertical test works alike.
    if (x + pill.width() > area.right() - 8)
        x = pointer.x() - pill.width() - 18;
    double y = pointer.y() + 16;
    if (y + pill.height() > area.bottom() - 8)
        y = pointer.y() - 18 - pill.height();
    return {x, y};
}

QRectF AuraHintPillView::pillGeometry() const {
    return QRectF(QPointF(pos()) + QPointF(glowMargin, glowMargin), pillSize_);
}

void AuraHintPillView::move(const QPointF& pointer, const QRectF& area) {
    const QPointF origin = pillOrigin(pointer, area, pillSize_);
    // Rounds to whole pixels, so pillGeometry can differ from pillOrigin by a fraction.
    QWidget::move((origin - QPointF(glowMargin, glowMargin)).toPoint());
}

void AuraHintPillView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QImage glow(glow_.size(), QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    {
        QPainter g(&glow);
        g.drawImage(0, 0, glow_);
        g.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor accent = auraAccentColors()[1];
        accent.setAlphaF(0.15f);
        g.fillRect(glow.rect(), accent);
    }
    painter.drawImage(0, 0, glow);
    QPainterPath pill;
    const QRectF pillRect(QPointF(glowMargin, glowMargin), pillSize_);
    pill.addRoundedRect(pillRect, 15, 15);
    painter.fillPath(pill, QColor::fromRgbF(1, 1, 1, 0.92f));
    painter.setFont(pillFont());
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.72f));
    painter.drawText(pillRect.adjusted(14, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
}
