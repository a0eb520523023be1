#pragma once

#include <QColor>
#include <optional>

class QFont;

// The style side of the in-canvas text field in which texts and counter labels are typed: what a
// style change from the properties bar may alter on it. The text field widget implements it.
class AnnotationTextFieldStyleTarget {
public:
    virtual ~AnnotationTextFieldStyleTarget() = default;

    virtual void setFont(const QFont& font) = 0;
    // Resizes the field to its text; the host then reads the field's origin back.
    virtual void sizeToFitText() = 0;
    // Also recolours the field's dashed frame.
    virtual void setTextColor(const QColor& color) = 0;
    // Shown or removed at once.
    virtual void setTextBackgroundColor(const std::optional<QColor>& color) = 0;
};
