/*
 * Draws a disc with the no-colour pattern inside a fixed square button and adds rings for its
 * state. Enter and leave events and setColorSelected change two flags and schedule a repaint;
 * paintEvent tests selection first, so a selected button shows no hover ring.
 */
#include "annotation/NoneColorButton.h"

#include "annotation/AnnotationColorControlColors.h"

#include <QPainter>
#include <QPainterPath>

NoneColorButton::NoneColorButton(int size, QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tr("None"));
    setAccessibleName(tr("No color (None)"));
}

void NoneColorButton::setColorSelected(bool selected) {
    colorSelected_ = selected;
    update();
}

void NoneColorButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NoneColorButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void NoneColorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF center = QRectF(rect()).center();
    // The disc stays 18 across whatever size was passed; a larger size only widens the margin
    // around it.
    const QRectF disc(center.x() - 9, center.y() - 9, 18, 18);
    QPainterPath shape;
    shape.addEllipse(disc);
    AnnotationColorControlColors::paintNoColorPattern(painter, shape);
    painter.strokePath(shape, QPen(QColor(0, 0, 0, qRound(0.18 * 255)), 0.75));
    painter.setBrush(Qt::NoBrush);
    if (colorSelected_) {
        // This ring covers the band from 1 to 3 inside the disc's edge, and the label-coloured one
        // below covers the outermost 1, so they touch without overlapping.
        painter.setPen(QPen(QColor(255, 255, 255, qRound(0.95 * 255)), 2));
        painter.drawEllipse(disc.adjusted(2, 2, -2, -2));
        painter.setPen(QPen(AnnotationColorControlColors::label(this, 0.55), 1));
        painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    } else if (hovered_) {
        painter.setPen(QPen(QColor(255, 255, 255, qRound(0.8 * 255)), 1));
        painter.drawEllipse(disc.adjusted(1.5, 1.5, -1.5, -1.5));
    }
}
