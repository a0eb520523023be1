#pragma once

#include <QWidget>
#include <functional>

// The square of the custom colour picker: saturation grows to the right and brightness upwards for the
// current hue. It only draws and reports; the picker pushes its values in.
class SaturationBrightnessView : public QWidget {
    Q_OBJECT
public:
    explicit SaturationBrightnessView(QWidget* parent = nullptr);

    std::function<void(bool isFinal, double saturation, double brightness)> onChange;
    double hue = 0;
    double saturation = 1;
    double brightness = 1;

    // Saturation and brightness at a point of the widget, each clamped to 0…1.
    std::pair<double, double> valuesAt(const QPointF& point) const;
    // Where the knob sits for the current values.
    QPointF knobCenter() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void report(const QPointF& point, bool isFinal);
};

// The knob shared by the square and the hue slider: a white disc with a soft shadow around a dot of
// the colour it points at.
void paintColorKnob(QPainter& painter, const QPointF& center, const QColor& color);
