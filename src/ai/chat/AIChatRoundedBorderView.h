#pragma once

#include <QWidget>

// The thin rounded outline drawn over every chat image: one device pixel in the separator colour at a
// given opacity. It never takes the mouse, so the picture under it stays clickable.
class AIChatRoundedBorderView final : public QWidget {
    Q_OBJECT
public:
    AIChatRoundedBorderView(double radius, double colorAlpha, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double radius_;
    double colorAlpha_;
};
