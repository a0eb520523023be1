/*
 * Draws a pill button with an optional symbol before its title. setChosen() and the enter and
 * leave handlers change the state and ask for a repaint; paintEvent() derives the colours from
 * that state and the current appearance. sizeHint() feeds a fixed size policy, so a layout gives
 * the chip exactly the width measured there.
 */
#include "library/HistoryFilterChip.h"

#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
constexpr qreal kSymbolSize = 11.5;
constexpr int kHeight = 26;
constexpr int kPadding = 12;
} // namespace

HistoryFilterChip::HistoryFilterChip(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(titleFont());
}

void HistoryFilterChip::setChosen(bool chosen) {
    // An unchanged state returns early, which spares a new layout pass and a repaint.
    if (chosen_ == chosen)
        return;
    chosen_ = chosen;
    setChecked(chosen);
    setFont(titleFont());
    updateGeometry();
    update();
}

QFont HistoryFilterChip::titleFont() const {
    return Appearance::systemFont(12.5, chosen_ ? QFont::DemiBold : QFont::Normal);
}

QSize HistoryFilterChip::sizeHint() const {
    // Measured in the semibold face whatever the state, so that choosing a chip moves nothing.
    QFont semibold = titleFont();
    semibold.setWeight(QFont::DemiBold);
    // A title 40.3 wide with a symbol needs 40.3 + 15.5 = 55.8, rounded up to 56, plus 12 of
    // padding on each side: 80.
    qreal width = QFontMetricsF(semibold).horizontalAdvance(text());
    if (!symbol_.isEmpty())
        width += kSymbolSize + 4;
    return {int(std::ceil(width)) + 2 * kPadding, kHeight};
}

void HistoryFilterChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::isDark(this);
    const QColor label = Appearance::color(SystemColor::label, dark);
    // Chosen wins over hovered, and a disabled chip shows no hover; at 0 no pill is drawn.
    const qreal alpha = chosen_ ? (dark ? 0.14 : 0.08) : (hovered_ && isEnabled() ? (dark ? 0.07 : 0.04) : 0);
    if (alpha > 0) {
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), kHeight / 2.0, kHeight / 2.0);
        painter.fillPath(pill, Appearance::withAlpha(label, alpha));
    }
    QColor tint = chosen_ ? label : Appearance::color(SystemColor::secondaryLabel, dark);
    if (!isEnabled())
        tint = Appearance::withAlpha(tint, 0.4);
    const QFont font = titleFont();
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    const qreal contentWidth = textWidth + (symbol_.isEmpty() ? 0 : kSymbolSize + 4);
    // Symbol and title are centred as one block, so the width a regular title leaves unused is
    // shared by both sides.
    qreal x = (width() - contentWidth) / 2;
    if (!symbol_.isEmpty()) {
        const QImage image = IconSet::image(symbol_, kSymbolSize, tint, SymbolWeight::regular, devicePixelRatioF());
        painter.drawImage(QRectF(x, (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize), image);
        x += kSymbolSize + 4;
    }
    painter.setFont(font);
    painter.setPen(tint);
    // Rounded up with 1 to spare, so that a fractional text width does not clip the last glyph.
    painter.drawText(QRectF(x, 0, std::ceil(textWidth) + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void HistoryFilterChip::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HistoryFilterChip::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void HistoryFilterChip::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        update();
}
