/*
 * Hands painting to the stored callback, clipped to the dirty rectangle, and paints nothing
 * without one.
 */
#include "capture/overlay/CaptureOverlayDrawingView.h"

#include <QPaintEvent>
#include <QPainter>

CaptureOverlayDrawingView::CaptureOverlayDrawingView(DrawContent drawContent, QWidget* parent)
    : QWidget(parent), drawContent_(std::move(drawContent)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // With no background filled in, the still shows through wherever the callback draws nothing.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void CaptureOverlayDrawingView::paintEvent(QPaintEvent* event) {
    if (!drawContent_)
        return;
    QPainter painter(this);
    painter.setClipRect(event->rect());
    drawContent_(painter, event->rect());
}
