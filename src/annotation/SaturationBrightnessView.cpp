/*
 * Paints the saturation and brightness square for one hue and turns mouse positions into value
 * pairs. Press, move and release go through report, which converts the point with valuesAt and
 * hands the pair to onChange. The fields stay untouched by this, so the knob follows only after
 * the owner writes them and repaints.
 */
#include "annotation/SaturationBrightnessView.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

// Clamping holds a drag that leaves the widget at the nearest edge; an extent of 1 or less divides
// by 1, so an empty widget causes no division by zero.
double fraction(double offset, double extent) {
    return std::clamp(offset / (extent > 1 ? extent : 1), 0.0, 1.0);
}

} // namespace

void paintColorKnob(QPainter& painter, const QPointF& center, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A soft shadow below the disc.
    for (int ring = 3; ring >= 1; --ring) {
        // The radii are 8.5, 8 and 7.5. The translucent discs add up where they overlap, so the
        // shadow fades outwards.
        painter.setBrush(QColor(0, 0, 0, 30));
        painter.drawEllipse(center + QPointF(0, 1), 7.0 + ring * 0.5, 7.0 + ring * 0.5);
    }
    painter.setBrush(Qt::white);
    painter.drawEllipse(center, 7.0, 7.0);
    painter.setBrush(color);
    painter.drawEllipse(center, 4.5, 4.5);
    painter.restore();
}

SaturationBrightnessView::SaturationBrightnessView(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::CrossCursor);
}

std::pair<double, double> SaturationBrightnessView::valuesAt(const QPointF& point) const {
    // Brightness grows upwards: the bottom edge is black.
    return {fraction(point.x(), width()), fraction(height() - point.y(), height())};
}

// Inverse of valuesAt: in a 200 by 100 widget, saturation 0.5 and brightness 0.75 give (100, 25),
// which reads back as the same pair.
QPointF SaturationBrightnessView::knobCenter() const {
    return {saturation * width(), (1 - brightness) * height()};
}

void SaturationBrightnessView::report(const QPointF& point, bool isFinal) {
    const auto [s, b] = valuesAt(point);
    if (onChange)
        onChange(isFinal, s, b);
}

void SaturationBrightnessView::mousePressEvent(QMouseEvent* event) {
    report(event->position(), false);
}

void SaturationBrightnessView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        report(event->position(), false);
}

// A plain click therefore gives two reports, one interim from the press and one final from here.
void SaturationBrightnessView::mouseReleaseEvent(QMouseEvent* event) {
    report(event->position(), true);
}

void SaturationBrightnessView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath rounded;
    rounded.addRoundedRect(bounds, 8, 8);
    painter.save();
    painter.setClipPath(rounded);
    // Three layers build the square: the pure hue, white fading out to the right, then black
    // fading out upwards. Black comes last so that it covers the white along the bottom edge.
    painter.fillRect(bounds, QColor::fromHsvF(float(std::min(hue, 0.9999)), 1.f, 1.f));
    QLinearGradient toWhite(bounds.left(), bounds.center().y(), bounds.right(), bounds.center().y());
    toWhite.setColorAt(0, Qt::white);
    toWhite.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(bounds, toWhite);
    QLinearGradient toBlack(bounds.center().x(), bounds.bottom(), bounds.center().x(), bounds.top());
    toBlack.setColorAt(0, Qt::black);
    toBlack.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(bounds, toBlack);
    painter.restore();
    QPainterPath outline;
    outline.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.strokePath(outline, QPen(QColor(0, 0, 0, qRound(0.12 * 255)), 1));
    // Drawn after the clip is restored, so the rounded corners do not cut the knob.
    paintColorKnob(painter, knobCenter(),
                   QColor::fromHsvF(float(std::min(hue, 0.9999)), float(saturation), float(brightness)));
}
