#pragma once

#include <QSlider>
#include <cmath>
#include <functional>

// A horizontal slider that says when a drag starts and ends, so that one drag becomes one undo step.
// Its value is in hundredths so that fractional ranges (0.5…2.5) slide smoothly; an arrow key moves it
// by one step of its unit (a point, a percent) and a click on the track or Page Up/Down by ten.
class ScreenshotEditorLiveSlider : public QSlider {
    Q_OBJECT
public:
    ScreenshotEditorLiveSlider(double minimum, double maximum, double step, QWidget* parent = nullptr)
        : QSlider(Qt::Horizontal, parent) {
        setRange(int(std::lround(minimum * 100)), int(std::lround(maximum * 100)));
        setSingleStep(int(std::lround(step * 100)));
        setPageStep(int(std::lround(step * 1000)));
        connect(this, &QSlider::sliderPressed, this, [this] {
            if (onTrackingBegan)
                onTrackingBegan();
        });
        connect(this, &QSlider::sliderReleased, this, [this] {
            if (onTrackingEnded)
                onTrackingEnded();
        });
        connect(this, &QSlider::valueChanged, this, [this] {
            if (onValueChanged)
                onValueChanged(doubleValue());
        });
    }
    std::function<void()> onTrackingBegan;
    std::function<void()> onTrackingEnded;
    std::function<void(double)> onValueChanged;

    double doubleValue() const { return value() / 100.0; }
    // Moves the knob without reporting a change.
    void setDoubleValue(double v) {
        const QSignalBlocker quiet(this);
        setValue(int(std::lround(v * 100)));
    }
};
