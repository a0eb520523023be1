/*
 * Draws a prominent button itself, with an accent fill and white content, and leaves an ordinary
 * one to the style. The size hint widens the style's own hint to fit the title and applies the
 * large height.
 */
#include "ui/PushButton.h"

#include "platform/Appearance.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

PushButton::PushButton(const QString& title, bool prominent, QWidget* parent)
    : QPushButton(title, parent), prominent_(prominent) {
    setCursor(Qt::PointingHandCursor);
}

void PushButton::setProminent(bool prominent) {
    prominent_ = prominent;
    update();
}

void PushButton::setLargeControlSize(bool large) {
    large_ = large;
    // The size hint depends on this flag, so the layout must ask for it again; prominence changes
    // the painting alone.
    updateGeometry();
}

QSize PushButton::sizeHint() const {
    QSize s = QPushButton::sizeHint();
    // A title 100 wide asks for at least 128, or more if the style wants it.
    s.setWidth(std::max(s.width(), fontMetrics().horizontalAdvance(text()) + 28));
    if (large_)
        s.setHeight(std::max(s.height(), 32));
    return s;
}

void PushButton::paintEvent(QPaintEvent* event) {
    if (!prominent_) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::isDark(this);
    QColor fill = Appearance::color(SystemColor::controlAccent, dark);
    // Disabled wins over pressed, so a disabled button does not darken.
    if (!isEnabled())
        fill = Appearance::withAlpha(fill, 0.35);
    else if (isDown())
        fill = fill.darker(115);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    painter.fillPath(path, fill);
    if (hasFocus()) {
        painter.setPen(QPen(Appearance::withAlpha(fill, 0.5), 2));
        painter.drawPath(path);
    }
    const QColor content = isEnabled() ? QColor(Qt::white) : Appearance::withAlpha(Qt::white, 0.6);
    painter.setPen(content);
    if (icon().isNull()) {
        painter.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    const QSize is = iconSize();
    const int textW = fontMetrics().horizontalAdvance(text());
    // Centres symbol, gap and title as one group. At width 120 with a 16 symbol and a 58 title, x
    // is 20; the title starts at 42, or the symbol at 84 when it comes last.
    const int x = (width() - (is.width() + 6 + textW)) / 2;
    // A right-to-left button carries its symbol after the title (an external-link arrow).
    const bool symbolAfter = layoutDirection() == Qt::RightToLeft;
    // On the accent fill the symbol takes the title's white, whatever colour it was made in.
    QPixmap symbol = icon().pixmap(is, devicePixelRatioF());
    {
        // SourceIn keeps the symbol's transparency and replaces its colour. The block ends this
        // painter before the pixmap is drawn.
        QPainter tint(&symbol);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(symbol.rect(), content);
    }
    painter.drawPixmap(QRect(symbolAfter ? x + textW + 6 : x, (height() - is.height()) / 2, is.width(), is.height()),
                       symbol);
    painter.drawText(QRect(symbolAfter ? x : x + is.width() + 6, 0, textW + 2, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}
