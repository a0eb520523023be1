/*
 * Builds an inline text field that is ready to be placed, from an existing item or, without one,
 * from the current style. It has no parent, so the caller must give it one or delete it. The text
 * argument is used only for the initial size; the caller has to put it into the field.
 */
#include "annotation/AnnotationInlineTextFieldFactory.h"

#include "annotation/AnnotationInlineTextField.h"
#include "annotation/AnnotationItem.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationTextGeometry.h"

#include <QCoreApplication>
#include <cmath>

AnnotationInlineTextField* makeAnnotationInlineTextField(const std::optional<AnnotationItem>& item,
                                                         const std::optional<QString>& text,
                                                         const AnnotationStyle& style,
                                                         AnnotationInlineTextFieldDelegate* delegate) {
    auto* field = new AnnotationInlineTextField();
    const double fontSize = item ? item->fontSize : style.fontSize;
    const QFont font = annotationBoldFont(fontSize);
    const QString placeholder = QCoreApplication::translate("AnnotationInlineTextField", "Type text…");
    // Missing and empty text both fall back to the placeholder, so the field never starts narrower
    // than its hint requires.
    const QString measured = text && !text->isEmpty() ? *text : placeholder;
    const QSizeF size = measureAnnotationText(measured, font, true);
    // Done before setFont(), which works out the vertical insets from the height the field has at
    // that moment.
    field->setGeometry(0, 0, int(std::max(std::ceil(size.width()) + 10, 20.0)), int(std::ceil(size.height()) + 4));
    field->setTextColor(item ? item->color : style.color);
    // An item without a background of its own takes the one from the style.
    field->setTextBackgroundColor(item && item->textBackgroundColor ? item->textBackgroundColor
                                                                    : style.textBackgroundColor);
    field->setFont(font);
    field->setPlaceholderText(placeholder);
    field->setDelegate(delegate);
    // A label replaces the font, colours and placeholder set above, so the field is measured again
    // at the end with the new ones.
    if (item && item->geometry.kind() == AnnotationGeometry::Kind::counter) {
        field->setFont(annotationSemiboldFont(annotationCounterLabelFontSize(item->fontSize)));
        field->setTextColor(QColor::fromRgbF(0.11f, 0.11f, 0.13f, 1.f));
        field->setTextBackgroundColor(QColor(Qt::white));
        field->setPlaceholderText(QCoreApplication::translate("AnnotationInlineTextField", "Add step text…"));
        field->sizeToFitText();
    }
    return field;
}
