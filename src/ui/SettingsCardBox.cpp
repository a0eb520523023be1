/*
 * Paints a rounded card from two cached colours, which are chosen at construction and again on
 * each appearance change, so painting only reads them.
 */
#include "ui/SettingsCardBox.h"

#include "platform/Appearance.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

SettingsCardBox::SettingsCardBox(QWidget* parent) : QWidget(parent) {
    updateColors();
}

void SettingsCardBox::updateColors() {
    if (Appearance::isDark(this)) {
        background_ = Appearance::withAlpha(Qt::white, 0.04);
        border_ = Appearance::withAlpha(Qt::white, 0.08);
    } else {
        background_ = Appearance::color(SystemColor::controlBackground, false);
        border_ = Appearance::withAlpha(Qt::black, 0.08);
    }
    // Changing the members alone shows nothing; this schedules the repaint.
    update();
}

void SettingsCardBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-wide pen straddles its path, so half a point in keeps the border whole: at width 100
    // the left stroke covers 0 to 1.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    painter.fillPath(path, background_);
    painter.setPen(QPen(border_, 1));
    painter.drawPath(path);
}

void SettingsCardBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        updateColors();
}
