#pragma once

#include "capture/chrome/BarOptionButton.h"

#include <QColor>

// One of the four size options of the properties bar; what it shows depends on the bar's mode.
class SizeOptionButton : public BarOptionButton {
    Q_OBJECT
public:
    struct Glyph {
        enum class Kind { line, letter, opacity, badge };
        Kind kind = Kind::line;
        double size = 2;
        bool operator==(const Glyph&) const = default;
    };

    explicit SizeOptionButton(int index, QWidget* parent = nullptr);

    int index() const { return index_; }
    const Glyph& glyph() const { return glyph_; }
    void setGlyph(const Glyph& glyph);
    const QColor& glyphColor() const { return glyphColor_; }
    void setGlyphColor(const QColor& color);

protected:
    void drawGlyph(QPainter& painter) override;

private:
    int index_;
    Glyph glyph_;
    QColor glyphColor_;
};
