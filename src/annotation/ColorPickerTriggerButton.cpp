/*
 * Paints a small colour button by hand, as a rounded square or a ring, with a pattern when no
 * colour is set. The setters and the hover events only store state and request a repaint;
 * paintEvent() then reads the colour, style, hover, pressed and focus states and draws from the
 * background up to the focus frame.
 */
#include "annotation/ColorPickerTriggerButton.h"

#include "annotation/AnnotationColorControlColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

ColorPickerTriggerButton::ColorPickerTriggerButton(ButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
    // The shapes in paintEvent() use fixed coordinates for this size.
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
    // Only Tab gives the button focus, so a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(tr("Choose color"));
    setAccessibleName(tr("Choose annotation color"));
}

void ColorPickerTriggerButton::setColor(const std::optional<QColor>& color) {
    // An empty colour is a valid state and selects the no-colour pattern.
    color_ = color;
    update();
}

void ColorPickerTriggerButton::setButtonStyle(ButtonStyle style) {
    style_ = style;
    update();
}

void ColorPickerTriggerButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ColorPickerTriggerButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ColorPickerTriggerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressed takes precedence over hovered and doubles the tint, 0.12 against 0.06.
    if (isDown() || hovered_) {
        QPainterPath back;
        back.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(back, AnnotationColorControlColors::label(this, isDown() ? 0.12 : 0.06));
    }
    const QColor outline(0, 0, 0, qRound(0.18 * 255));
    if (style_ == ButtonStyle::standard) {
        QPainterPath square;
        square.addRoundedRect(QRectF(3, 3, 18, 18), 5, 5);
        if (color_)
            painter.fillPath(square, *color_);
        else
            AnnotationColorControlColors::paintNoColorPattern(painter, square);
        painter.strokePath(square, QPen(outline, 0.5));
    } else if (color_) {
        // The inset circle has a radius of 5.75. The dark 5.5-wide stroke covers radii 3 to 8.5
        // and the coloured 4-wide one, drawn over it, 3.75 to 7.75, which leaves a 0.75 dark edge
        // on both sides. Drawn the other way round, the dark stroke would tint the colour.
        const QRectF ring = QRectF(4, 4, 16, 16).adjusted(2.25, 2.25, -2.25, -2.25);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0, qRound(0.22 * 255)), 5.5));
        painter.drawEllipse(ring);
        painter.setPen(QPen(*color_, 4));
        painter.drawEllipse(ring);
    } else {
        QPainterPath disc;
        disc.addEllipse(QRectF(4, 4, 16, 16));
        AnnotationColorControlColors::paintNoColorPattern(painter, disc);
        painter.strokePath(disc, QPen(outline, 0.5));
    }
    if (hasFocus()) {
        painter.setPen(QPen(AnnotationColorControlColors::accent(this), 2));
        painter.setBrush(Qt::NoBrush);
        // Insetting by 1, half the pen width, keeps the whole frame inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}
