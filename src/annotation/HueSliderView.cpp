/*
 * Maps a horizontal position to a hue from 0 to 1 and back, and paints the hue track with its
 * knob. Mouse events only report through onChange; they neither write the hue field nor repaint,
 * so moving the knob is up to the owner.
 */
#include "annotation/HueSliderView.h"

#include "annotation/SaturationBrightnessView.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

constexpr double kKnobMargin = 7;

} // namespace

HueSliderView::HueSliderView(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

// In a widget 214 wide the track is 200, so x = 107 gives (107 - 7) / 200 = 0.5. Positions in the
// margins clamp to 0 or 1, and a track of 1 or less is divided by 1, which rules out a zero or
// negative divisor.
double HueSliderView::hueAt(double x) const {
    const double track = width() - 2 * kKnobMargin;
    return std::clamp((x - kKnobMargin) / (track > 1 ? track : 1), 0.0, 1.0);
}

QPointF HueSliderView::knobCenter() const {
    return {kKnobMargin + hue * (width() - 2 * kKnobMargin), height() / 2.0};
}

void HueSliderView::report(double x, bool isFinal) {
    if (onChange)
        onChange(isFinal, hueAt(x));
}

void HueSliderView::mousePressEvent(QMouseEvent* event) {
    report(event->position().x(), false);
}

void HueSliderView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        report(event->position().x(), false);
}

void HueSliderView::mouseReleaseEvent(QMouseEvent* event) {
    report(event->position().x(), true);
}

void HueSliderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(0, middle - 5, width(), 10), 5, 5);
    QLinearGradient hues(0, middle, width(), middle);
    for (int stop = 0; stop <= 6; ++stop)
        hues.setColorAt(stop / 6.0, QColor::fromHsvF(float(std::min(stop / 6.0, 0.9999)), 1.f, 1.f));
    painter.fillPath(track, hues);
    paintColorKnob(painter, knobCenter(), QColor::fromHsvF(float(std::min(hue, 0.9999)), 1.f, 1.f));
}
