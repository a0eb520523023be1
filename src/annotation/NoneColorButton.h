#pragma once

#include <QAbstractButton>

// The round "no colour" choice of a picker, drawn like a colour swatch with the no-colour look.
class NoneColorButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit NoneColorButton(int size, QWidget* parent = nullptr);

    bool isColorSelected() const { return colorSelected_; }
    void setColorSelected(bool selected);
    bool isHovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool colorSelected_ = false;
    bool hovered_ = false;
};
