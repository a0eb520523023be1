/*
 * Keeps a mouse-transparent child stretched over its parent, by filtering the parent's resize
 * events, and strokes one thin rounded outline just inside its own edge.
 */
#include "ai/chat/AIChatRoundedBorderView.h"

#include "platform/Appearance.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

AIChatRoundedBorderView::AIChatRoundedBorderView(double radius, double colorAlpha, QWidget* parent)
    : QWidget(parent), radius_(radius), colorAlpha_(colorAlpha) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    raise();
}

bool AIChatRoundedBorderView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void AIChatRoundedBorderView::paintEvent(QPaintEvent*) {
    const double scale = std::max(1.0, devicePixelRatioF());
    const double pixel = 1.0 / scale;
    // A stroke is centred on its path, so half its width is taken off each side to keep it inside
    // the widget. At scale 2 the pen is 0.5 wide and the inset 0.25.
    const QRectF box = QRectF(rect()).adjusted(pixel / 2, pixel / 2, -pixel / 2, -pixel / 2);
    // A corner cannot be rounder than half the shorter side.
    const double radius = std::min(radius_, std::min(box.width(), box.height()) / 2);
    QColor color = Appearance::color(SystemColor::separator, this);
    color.setAlphaF(colorAlpha_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color);
    pen.setWidthF(pixel);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, radius, radius);
}
