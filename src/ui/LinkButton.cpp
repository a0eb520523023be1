#include "ui/LinkButton.h"

#include <QPainter>

#include <cmath>

LinkButton::LinkButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFont(Appearance::systemFont(12));
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QColor LinkButton::currentTextColor() const {
    return Appearance::color(hovered_ ? SystemColor::label : SystemColor::secondaryLabel, this);
}

// The title's width as the painter lays it out: the whole-pixel advance of QFontMetrics rounds each
// glyph's fraction away, and a box that size makes the painter elide a title that fits.
static int titleWidth(const QFont& font, const QString& text) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {titleWidth(font(), text()) + 2, fm.height() + 2};
}

QSize LinkButton::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("…")) * 3, fm.height() + 2};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(currentTextColor());
    const QRect r = rect().adjusted(1, 0, -1, 0);
    const QString shown =
        titleWidth(font(), text()) <= r.width() ? text() : fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void LinkButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
}

void LinkButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}
