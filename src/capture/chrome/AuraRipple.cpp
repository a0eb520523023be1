/*
 * Plays a short expanding ring on top of a host widget. Each call creates its own child view and
 * an animation that drives the view's scale and opacity, so several ripples can overlap
 * independently. The view belongs to the host and the animation to the view, so destroying the
 * host early also ends both.
 */
#include "capture/chrome/AuraRipple.h"

#include "capture/chrome/AuraPalette.h"
#include "platform/Appearance.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace {

class AuraRippleView : public QWidget {
public:
    explicit AuraRippleView(QWidget* host) : QWidget(host) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    double scale = 0.2;
    double opacity = 0.9;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity);
        const QPointF c = QRectF(rect()).center();
        // The radius reaches 20 at full scale; with half of the 6-wide halo pen that makes 23,
        // inside the 26 from centre to edge of the view.
        const double r = (22 - 2) * scale;
        const auto& accent = auraAccentColors();
        QColor halo = accent[1];
        halo.setAlphaF(0.6f * 0.35f);
        painter.setPen(QPen(halo, 6));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(c, r, r);
        QColor fill = accent[0];
        fill.setAlphaF(0.12f);
        QColor stroke = accent[1];
        stroke.setAlphaF(0.85f);
        painter.setBrush(fill);
        painter.setPen(QPen(stroke, 2 * scale));
        painter.drawEllipse(c, r, r);
    }
};

double keyframedOpacity(double t) {
    // Two linear pieces that meet at 0.7: 0.9 at t = 0, 0.8 at 0.2, 0.7 at 0.4, 0.35 at 0.7 and 0
    // at the end.
    return t < 0.4 ? 0.9 + (0.7 - 0.9) * (t / 0.4) : 0.7 * (1 - (t - 0.4) / 0.6);
}

} // namespace

void playAuraRipple(QWidget* host, const QPointF& point) {
    if (!host || Appearance::reduceMotion())
        return;
    auto* ripple = new AuraRippleView(host);
    ripple->setGeometry(QRectF(point.x() - 26, point.y() - 26, 52, 52).toAlignedRect());
    ripple->show();
    ripple->raise();
    auto* animation = new QVariantAnimation(ripple);
    animation->setDuration(450);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.3, 1.0), QPointF(1, 1));
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, ripple, [ripple](const QVariant& value) {
        // This is eased progress, not elapsed time. The curve starts steeply and passes 0.4 after
        // roughly 50 of the 450 ms, so most of the time goes to the slow fade.
        const double t = value.toDouble();
        ripple->scale = 0.2 + 0.8 * t;
        ripple->opacity = keyframedOpacity(t);
        ripple->update();
    });
    // Deleting the view is deferred to the event loop, as the animation that sends this signal is
    // its child.
    QObject::connect(animation, &QVariantAnimation::finished, ripple, &QObject::deleteLater);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
