/*
 * Provides a small translucent tip window that sizes itself to its text once, on construction, and
 * paints a rounded panel with centred text. Placement is a separate static calculation, so the
 * caller works out the origin and moves the window itself.
 */
#include "capture/chrome/CaptureToolbarToolTip.h"

#include "platform/Appearance.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
QFont tipFont() {
    return Appearance::systemFont(12, QFont::Medium);
}
} // namespace

CaptureToolbarToolTip::CaptureToolbarToolTip(const QString& text, bool dark, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint),
      text_(text), dark_(dark) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(widthFor(text), height);
}

int CaptureToolbarToolTip::widthFor(const QString& text) {
    return int(std::ceil(QFontMetricsF(tipFont()).horizontalAdvance(text))) + 16;
}

// With a height of 26, a button top at 100 puts the tip at 100 - 7 - 26 = 67. A top at 20 would
// give -13 on a screen starting at 0, so the tip goes below. The fallback side is not checked
// again, and the right edge wins if the tip is too wide for both margins.
QPointF CaptureToolbarToolTip::origin(const QRectF& button, const QRectF& screen, double width, bool preferBelow) {
    double x = button.center().x() - width / 2;
    x = std::max(x, screen.left() + 6);
    x = std::min(x, screen.right() - width - 6);
    const double above = button.top() - 7 - height;
    const double below = button.bottom() + 7;
    double y;
    if (preferBelow)
        y = below + height <= screen.bottom() - 6 ? below : above;
    else
        y = above >= screen.top() + 6 ? above : below;
    return {x, y};
}

void CaptureToolbarToolTip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the 1-wide border inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, dark_ ? QColor(44, 44, 46, 245) : QColor(250, 250, 250, 248));
    painter.strokePath(shape, QPen(QColor::fromRgbF(0, 0, 0, dark_ ? 0.5f : 0.14f), 1));
    painter.setFont(tipFont());
    painter.setPen(Appearance::color(SystemColor::label, dark_));
    painter.drawText(QRectF(rect()).adjusted(8, 0, -8, 0), Qt::AlignCenter, text_);
}
