#pragma once

#include <QPointF>

class QWidget;

// A one-shot ripple centred on a point of the host widget: a ring that grows and fades in 0.45 s and
// then removes itself. Nothing happens without a host or while motion is reduced. Clicks go through.
void playAuraRipple(QWidget* host, const QPointF& point);
