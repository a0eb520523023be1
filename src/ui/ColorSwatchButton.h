#pragma once

#include <QAbstractButton>
#include <QColor>

// The round colour swatch of the properties bar and of the colour pickers: an 18-point disc centred
// in a square button, with a double ring when selected and a light ring on hover. It holds no logic;
// its owner connects clicked() and sets the tool tip, accessible name and selection.
class ColorSwatchButton : public QAbstractButton {
    Q_OBJECT
public:
    ColorSwatchButton(const QColor& color, int side, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool isColorSelected() const { return colorSelected_; }
    void setColorSelected(bool selected);
    bool isHovered() const { return hovered_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor color_;
    int side_;
    bool colorSelected_ = false;
    bool hovered_ = false;
};
