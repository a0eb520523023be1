/*
 * Paints a rounded swatch from one optional colour: setColor stores the value and schedules a
 * repaint, and paintEvent fills the shape with it or, when it is empty, with the shared no-colour
 * pattern.
 */
#include "annotation/ColorPreviewView.h"

#include "annotation/AnnotationColorControlColors.h"

#include <QPainter>
#include <QPainterPath>

ColorPreviewView::ColorPreviewView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(tr("Selected color"));
}

void ColorPreviewView::setColor(const std::optional<QColor>& color) {
    color_ = color;
    update();
}

void ColorPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The one-pixel inset leaves room for the outline, which is centred on the path.
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    if (color_)
        painter.fillPath(shape, *color_);
    else
        AnnotationColorControlColors::paintNoColorPattern(painter, shape);
    painter.strokePath(shape, QPen(AnnotationColorControlColors::separator(this, 0.45), 1));
}
