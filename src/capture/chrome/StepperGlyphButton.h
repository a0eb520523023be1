#pragma once

#include "capture/chrome/BarOptionButton.h"

// The minus and plus of the counter stepper; the sign fades while the button is disabled.
class StepperGlyphButton : public BarOptionButton {
    Q_OBJECT
public:
    enum class Symbol { minus, plus };

    explicit StepperGlyphButton(Symbol symbol, QWidget* parent = nullptr);
    Symbol symbol() const { return symbol_; }

protected:
    void drawGlyph(QPainter& painter) override;
    void changeEvent(QEvent* event) override;

private:
    Symbol symbol_;
};
