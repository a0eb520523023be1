#pragma once

#include <QWidget>
#include <functional>

// The hue track of the custom colour picker; 7-point margins keep the knob inside the track at both ends.
class HueSliderView : public QWidget {
    Q_OBJECT
public:
    explicit HueSliderView(QWidget* parent = nullptr);

    std::function<void(bool isFinal, double hue)> onChange;
    double hue = 0;

    double hueAt(double x) const;
    QPointF knobCenter() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void report(double x, bool isFinal);
};
