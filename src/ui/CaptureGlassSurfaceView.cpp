/*
 * Builds a rounded translucent panel in layers: paintEvent draws the material, an optional tint
 * and a hairline border, the child content view lies on top, and a graphics effect adds the
 * shadow. The content view fills the whole surface through a layout without margins. Colours are
 * looked up during painting instead of being stored, so a repaint is enough to follow an
 * appearance change.
 */
#include "ui/CaptureGlassSurfaceView.h"

#include "platform/Appearance.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <optional>

namespace {

// The content view: clear unless the ask-panel style gave it its own rounded fill.
class GlassContentView : public QWidget {
public:
    explicit GlassContentView(QWidget* parent) : QWidget(parent) {}
    std::optional<double> panelRadius;

protected:
    void paintEvent(QPaintEvent*) override {
        // Without a radius nothing is drawn, so the surface's own material shows behind the
        // content.
        if (!panelRadius)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), *panelRadius, *panelRadius);
        painter.fillPath(shape, Appearance::withAlpha(Appearance::color(SystemColor::windowBackground, this), 0.78));
    }
};

} // namespace

CaptureGlassSurfaceView::CaptureGlassSurfaceView(double cornerRadius, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), contentView_(new GlassContentView(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(contentView_);

    // The shadow falls outside the surface, over whatever the owner shows around it; the effect
    // keeps the blurred result until the surface repaints.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.15f));
    shadow->setOffset(0, 3);
    shadow->setBlurRadius(20);
    setGraphicsEffect(shadow);
}

void CaptureGlassSurfaceView::applyAuraPanelStyle(double cornerRadius) {
    // The cast holds because the constructor creates contentView_ as a GlassContentView; giving it
    // another type there would make this undefined behaviour.
    static_cast<GlassContentView*>(contentView_)->panelRadius = cornerRadius;
    contentView_->update();
}

QColor CaptureGlassSurfaceView::materialColor() const {
    return Appearance::isDark(this) ? QColor::fromRgbF(0.16f, 0.16f, 0.17f, 0.86f)
                                    : QColor::fromRgbF(0.93f, 0.93f, 0.94f, 0.82f);
}

std::optional<QColor> CaptureGlassSurfaceView::tintColor() const {
    if (Appearance::isDark(this))
        return std::nullopt;
    // In the light appearance the material (alpha 0.82) lets 0.18 of the backdrop through and this
    // tint lets 0.25 of that pass, so about 0.045 remains visible.
    return QColor::fromRgbF(1, 1, 1, 0.75f);
}

QColor CaptureGlassSurfaceView::borderColor() const {
    return Appearance::withAlpha(Appearance::color(SystemColor::label, this), 0.08 / 0.85);
}

void CaptureGlassSurfaceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset keeps the 1-wide border inside the widget: at width 100 the path runs
    // from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius_, cornerRadius_);
    painter.fillPath(shape, materialColor());
    if (const auto tint = tintColor())
        painter.fillPath(shape, *tint);
    painter.strokePath(shape, QPen(borderColor(), 1));
}

void CaptureGlassSurfaceView::changeEvent(QEvent* event) {
    if (Appearance::isAppearanceChange(event))
        update();
    QWidget::changeEvent(event);
}
