#pragma once

#include <QAbstractButton>

class QPainter;

// The common base of the properties bar's small drawn buttons: a rounded background that shows the
// selected, pressed and hovered states, and a glyph each subclass draws on top. The buttons hold no
// logic; the bar connects clicked() and reads their fields.
class BarOptionButton : public QAbstractButton {
    Q_OBJECT
public:
    BarOptionButton(int width, int height, QWidget* parent = nullptr);

    bool isOptionSelected() const { return optionSelected_; }
    void setOptionSelected(bool selected);
    bool isHovered() const { return hovered_; }

    QSize sizeHint() const override { return size_; }

    // The background alpha (black) for the current state; 0 draws no background.
    double backgroundAlpha() const;

protected:
    virtual void drawGlyph(QPainter& painter);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QSize size_;
    bool optionSelected_ = false;
    bool hovered_ = false;
};
