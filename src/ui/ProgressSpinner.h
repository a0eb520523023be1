#pragma once

#include <QTimer>
#include <QWidget>

// A small indeterminate spinner: a turning arc in the secondary label colour. It is hidden while
// stopped and turns only while started and visible.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int side = 16, QWidget* parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }

    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int side_;
    int angle_ = 0;
    bool animating_ = false;
};
