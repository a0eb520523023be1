/*
 * Draws a ring with an arc on it that a timer turns. Starting and stopping control the timer, and
 * paintEvent reads the current angle.
 */
#include "ui/ProgressSpinner.h"

#include "platform/Appearance.h"

#include <QPainter>

ProgressSpinner::ProgressSpinner(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setFixedSize(side, side);
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 50 ms make one turn in 600 ms.
        angle_ = (angle_ + 30) % 360;
        update();
    });
    hide();
}

void ProgressSpinner::startAnimation() {
    animating_ = true;
    // With reduced motion the arc is drawn but stands still.
    if (!Appearance::reduceMotion())
        timer_.start();
    update();
}

void ProgressSpinner::stopAnimation() {
    animating_ = false;
    timer_.stop();
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, side_ / 9.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(Appearance::color(SystemColor::tertiaryLabel, this), pen));
    p.drawEllipse(r);
    p.setPen(QPen(Appearance::color(SystemColor::secondaryLabel, this), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree counter-clockwise, so the negated angle turns the arc
    // clockwise.
    p.drawArc(r, -angle_ * 16, 100 * 16);
}
