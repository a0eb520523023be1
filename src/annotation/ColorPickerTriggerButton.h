#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

// A 24 × 24 button that shows a colour as a rounded square (standard) or a ring (ring) and opens a
// colour picker when clicked.
class ColorPickerTriggerButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class ButtonStyle { standard = 0, ring = 1 };

    explicit ColorPickerTriggerButton(ButtonStyle style, QWidget* parent = nullptr);

    const std::optional<QColor>& color() const { return color_; }
    void setColor(const std::optional<QColor>& color);
    ButtonStyle buttonStyle() const { return style_; }
    void setButtonStyle(ButtonStyle style);
    bool isHovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<QColor> color_ = QColor(Qt::red);
    ButtonStyle style_;
    bool hovered_ = false;
};
