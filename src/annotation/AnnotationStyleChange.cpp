/*
 * Carries the change of a single style property as a value and applies it to one of three targets:
 * a host's current style, an existing item or a text field. The kind decides which payload counts:
 * number, colour or integer. The factories fill in the kind and one payload, and the apply
 * overloads and the comparison read it back by kind, so the factory used must suit the kind.
 */
#include "annotation/AnnotationStyleChange.h"

#include "annotation/AnnotationTextFieldStyleTarget.h"
#include "annotation/AnnotationTextGeometry.h"

AnnotationStyleChange AnnotationStyleChange::number(Kind kind, double value) {
    AnnotationStyleChange change;
    change.kind_ = kind;
    change.number_ = value;
    return change;
}

// An empty value removes a text background or text stroke, but for Kind::color it leaves the
// target unchanged.
AnnotationStyleChange AnnotationStyleChange::colour(Kind kind, const std::optional<QColor>& value) {
    AnnotationStyleChange change;
    change.kind_ = kind;
    change.color_ = value;
    return change;
}

AnnotationStyleChange AnnotationStyleChange::counterValue(int value) {
    AnnotationStyleChange change;
    change.kind_ = Kind::counterValue;
    change.integer_ = value;
    return change;
}

void AnnotationStyleChange::apply(AnnotationStyle& style, bool concernsPixelate) const {
    switch (kind_) {
    // The pixelate tool keeps a width of its own, so changing it leaves the other tools' stroke
    // width alone.
    case Kind::strokeWidth:
        (concernsPixelate ? style.mosaicStrokeWidth : style.strokeWidth) = number_;
        break;
    case Kind::fontSize:
        style.fontSize = number_;
        break;
    case Kind::color:
        if (color_)
            style.color = *color_;
        break;
    case Kind::textBackgroundColor:
        style.textBackgroundColor = color_;
        break;
    case Kind::textStrokeColor:
        style.textStrokeColor = color_;
        break;
    case Kind::textStrokeWidth:
        style.textStrokeWidth = number_;
        break;
    case Kind::counterSize:
        style.counterFontSize = number_;
        break;
    case Kind::opacity:      // the hosts keep their opacity choice themselves
    case Kind::counterValue: // the hosts hand it to their counter sequence
        break;
    }
}

// Returns a changed copy and leaves the given item as it is. No value means the change does not
// apply: a counter change on another kind of item, or an empty drawing colour.
std::optional<AnnotationItem> AnnotationStyleChange::apply(const AnnotationItem& item) const {
    const bool isCounter = item.geometry.kind() == AnnotationGeometry::Kind::counter;
    switch (kind_) {
    case Kind::strokeWidth:
        return item.withStrokeWidth(number_);
    case Kind::opacity:
        return item.withOpacity(number_);
    case Kind::fontSize:
        return item.withFontSize(number_);
    case Kind::color:
        return color_ ? std::optional(item.withColor(*color_)) : std::nullopt;
    case Kind::textBackgroundColor:
        return item.withTextBackgroundColor(color_);
    case Kind::textStrokeColor:
        return item.withTextStrokeColor(color_);
    case Kind::textStrokeWidth:
        return item.withTextStrokeWidth(number_);
    case Kind::counterSize:
        if (!isCounter)
            return std::nullopt;
        {
            // A counter's size is kept in fontSize, from which drawing also derives the badge
            // radius.
            AnnotationItem copy = item;
            copy.fontSize = number_;
            return copy;
        }
    case Kind::counterValue:
        // Counter numbers start at 1, so 0 and -3 both become 1.
        return isCounter ? std::optional(item.withCounterNumber(std::max(integer_, 1))) : std::nullopt;
    }
    return std::nullopt;
}

// Returns true only for a font size, the one change that refits the field. Kinds without a case,
// such as the text stroke, leave the field untouched.
bool AnnotationStyleChange::apply(AnnotationTextFieldStyleTarget& field) const {
    switch (kind_) {
    case Kind::fontSize:
        // The font must be set first, because the fitting depends on it.
        field.setFont(annotationBoldFont(number_));
        field.sizeToFitText();
        return true;
    case Kind::color:
        if (color_)
            field.setTextColor(*color_);
        return false;
    case Kind::textBackgroundColor:
        field.setTextBackgroundColor(color_);
        return false;
    default:
        return false;
    }
}

// Compares only the payload that belongs to the kind. Numbers must match exactly, without
// tolerance.
bool AnnotationStyleChange::operator==(const AnnotationStyleChange& other) const {
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
    case Kind::color:
    case Kind::textBackgroundColor:
    case Kind::textStrokeColor:
        return color_ == other.color_;
    case Kind::counterValue:
        return integer_ == other.integer_;
    default:
        return number_ == other.number_;
    }
}
