#pragma once

#include "annotation/AnnotationItem.h"
#include "annotation/AnnotationStyle.h"

#include <QColor>
#include <optional>

class AnnotationTextFieldStyleTarget;

// One edit from the properties bar, applied by a host to its current style, to the selected item and
// to the text field being typed in.
class AnnotationStyleChange {
public:
    enum class Kind {
        strokeWidth,
        opacity,
        fontSize,
        color,
        textBackgroundColor,
        textStrokeColor,
        textStrokeWidth,
        counterSize,
        counterValue,
    };

    static AnnotationStyleChange strokeWidth(double value) { return number(Kind::strokeWidth, value); }
    static AnnotationStyleChange opacity(double value) { return number(Kind::opacity, value); }
    static AnnotationStyleChange fontSize(double value) { return number(Kind::fontSize, value); }
    static AnnotationStyleChange color(const QColor& value) { return colour(Kind::color, value); }
    static AnnotationStyleChange textBackgroundColor(const std::optional<QColor>& value) {
        return colour(Kind::textBackgroundColor, value);
    }
    static AnnotationStyleChange textStrokeColor(const std::optional<QColor>& value) {
        return colour(Kind::textStrokeColor, value);
    }
    static AnnotationStyleChange textStrokeWidth(double value) { return number(Kind::textStrokeWidth, value); }
    static AnnotationStyleChange counterSize(double value) { return number(Kind::counterSize, value); }
    static AnnotationStyleChange counterValue(int value);

    Kind kind() const { return kind_; }
    double numberValue() const { return number_; }
    int integerValue() const { return integer_; }
    const std::optional<QColor>& colorValue() const { return color_; }

    // `concernsPixelate`: nothing is selected and the pixelate tool is active, or the selected item
    // is a pixelate item; a width change then sets the pixelate size.
    void apply(AnnotationStyle& style, bool concernsPixelate) const;
    // The changed copy (same id), or nothing when the change does not apply to this kind of item.
    std::optional<AnnotationItem> apply(const AnnotationItem& item) const;
    // True when the field was resized.
    bool apply(AnnotationTextFieldStyleTarget& field) const;

    bool operator==(const AnnotationStyleChange& other) const;

private:
    static AnnotationStyleChange number(Kind kind, double value);
    static AnnotationStyleChange colour(Kind kind, const std::optional<QColor>& value);

    Kind kind_ = Kind::strokeWidth;
    double number_ = 0;
    int integer_ = 0;
    std::optional<QColor> color_;
};
