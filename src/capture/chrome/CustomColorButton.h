#pragma once

#include "capture/chrome/BarOptionButton.h"

#include <QColor>
#include <optional>

// The hue ring after the palette swatches: a plus until a colour outside the palette is chosen, then
// a dot of that colour inside a thinner ring.
class CustomColorButton : public BarOptionButton {
    Q_OBJECT
public:
    explicit CustomColorButton(QWidget* parent = nullptr);

    const std::optional<QColor>& customColor() const { return customColor_; }
    void setCustomColor(const std::optional<QColor>& color);
    double ringWidth() const { return customColor_ ? 2.5 : 3; }

protected:
    void drawGlyph(QPainter& painter) override;

private:
    std::optional<QColor> customColor_;
};
