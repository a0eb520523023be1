/*
 * Paints a rounded text button whose background strength follows two flags, hovered_ and pressed_.
 * The mouse handlers set a flag, ask for a repaint and pass the event to the base class, and
 * paintEvent() reads the flags through backgroundAlpha(). The base class decides what counts as a
 * click and its clicked() signal runs onClick.
 */
#include "ui/HUDPillButton.h"

#include "platform/Appearance.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

HUDPillButton::HUDPillButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(Appearance::systemFont(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick)
            onClick();
    });
}

// A press outranks hover: pressed under the pointer gives 0.2, not 0.12.
qreal HUDPillButton::backgroundAlpha() const {
    return pressed_ ? 0.2 : hovered_ ? 0.12 : 0.08;
}

QSize HUDPillButton::sizeHint() const {
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    // Adds 8 points on each side, with a floor of 50: a text 30.2 wide gives 31 + 16 = 47, so the
    // pill is 50 wide.
    return QSize(std::max(int(std::ceil(textWidth)) + 16, 50), 22);
}

void HUDPillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::isDark(this);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(path, Appearance::withAlpha(Appearance::color(SystemColor::text, dark), backgroundAlpha()));
    p.setPen(Appearance::color(SystemColor::label, dark));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

void HUDPillButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HUDPillButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void HUDPillButton::mousePressEvent(QMouseEvent* event) {
    pressed_ = true;
    update();
    QAbstractButton::mousePressEvent(event);
}

void HUDPillButton::mouseReleaseEvent(QMouseEvent* event) {
    // The base class emits clicked() in this call, so isPressed() is still true while onClick
    // runs.
    QAbstractButton::mouseReleaseEvent(event);
    pressed_ = false;
    update();
}
