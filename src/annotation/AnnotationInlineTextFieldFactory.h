#pragma once

#include <QString>
#include <optional>

class AnnotationInlineTextField;
class AnnotationInlineTextFieldDelegate;
class AnnotationItem;
struct AnnotationStyle;

// The inline field in which a text annotation or a counter's label is typed, made the same way by
// the capture overlay and the editor canvas: the item's (else the style's) bold font, colour and text
// background, sized to its text or placeholder, unplaced. A counter gets its label font and the fixed
// label colours instead.
AnnotationInlineTextField* makeAnnotationInlineTextField(const std::optional<AnnotationItem>& item,
                                                         const std::optional<QString>& text,
                                                         const AnnotationStyle& style,
                                                         AnnotationInlineTextFieldDelegate* delegate);
