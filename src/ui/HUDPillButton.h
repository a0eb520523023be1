#pragma once

#include <QAbstractButton>
#include <functional>

// The text button of the status HUD ("Inspect", "Open Settings"): a 22-point pill whose faint
// background brightens on hover and press. It acts on the first click, also in the non-activating HUD.
class HUDPillButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HUDPillButton(const QString& title, QWidget* parent = nullptr);

    std::function<void()> onClick;

    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }
    // The background alpha for the current hover/press state: 0.08, 0.12 hovered, 0.2 pressed.
    qreal backgroundAlpha() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool hovered_ = false;
    bool pressed_ = false;
};
