/*
 * Keeps a line edit as large as its text while an annotation is typed, and reports how the edit
 * ends. The constructor picks font, colours and placeholder; applyLook turns them into a widget
 * font and a style sheet, and the style setters store their value and run it again. Sizing is a
 * separate step: fittingSize measures and sizeToFitText resizes. The key and focus handlers share
 * ending_, so a focus loss that follows Return or Escape is not reported as another ending.
 */
#include "capture/CaptureOverlayTextField.h"

#include "annotation/AnnotationItem.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationTextGeometry.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <cmath>

CaptureOverlayTextField::CaptureOverlayTextField(const std::optional<AnnotationItem>& item, const QString& text,
                                                 const AnnotationStyle& style, QWidget* parent)
    : QLineEdit(parent) {
    counterLabel_ = item && item->geometry.kind() == AnnotationGeometry::Kind::counter;
    if (counterLabel_) {
        fontSize_ = annotationCounterLabelFontSize(item->fontSize);
        measureFont_ = annotationSemiboldFont(fontSize_);
        textColor_ = QColor(Qt::white);
        background_ = QColor(0, 0, 0, 180);
        setPlaceholderText(tr("Add step text…"));
    } else {
        fontSize_ = item ? item->fontSize : style.fontSize;
        measureFont_ = annotationBoldFont(fontSize_);
        textColor_ = item ? item->color : style.color;
        background_ = item ? item->textBackgroundColor : style.textBackgroundColor;
        setPlaceholderText(tr("Type text…"));
    }
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setText(text);
    // Both calls read the members chosen above, and the size also depends on the text, so they
    // have to come after setText.
    applyLook();
    sizeToFitText();
    // textEdited fires for typing but not for setText, so code that sets the text has to call
    // sizeToFitText itself.
    connect(this, &QLineEdit::textEdited, this, [this] {
        sizeToFitText();
        if (onTextResized)
            onTextResized();
    });
}

QSizeF CaptureOverlayTextField::fittingSize() const {
    const QString shown = text().isEmpty() ? placeholderText() : text();
    const QSizeF measured = measureAnnotationText(shown, measureFont_, true);
    // A measured 41.3 x 18.2 gives 52 x 23. The extra 10 covers the 3-pixel margins and 1-pixel
    // borders on both sides with 2 to spare; very short text still gets a width of 20.
    return QSizeF(std::max(std::ceil(measured.width()) + 10, 20.0), std::ceil(measured.height()) + 4);
}

void CaptureOverlayTextField::applyLook() {
    QFont shown = measureFont_;
    // The annotation font is measured with one point per pixel; the field shows it at that size.
    shown.setPixelSize(std::max(1, int(std::lround(fontSize_))));
    // The qualified call matters: plain setFont is the override below, which calls applyLook again
    // and would recurse without end.
    QLineEdit::setFont(shown);
    setTextMargins(3, 0, 3, 0);
    const QColor fg = textColor_.value_or(QColor(Qt::white));
    const QString bg = background_ ? background_->name(QColor::HexArgb) : QStringLiteral("transparent");
    setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px dashed %3; padding: 0; }")
                      .arg(fg.name(QColor::HexArgb), bg, fg.name(QColor::HexArgb)));
}

void CaptureOverlayTextField::setFont(const QFont& font) {
    measureFont_ = font;
    // pointSizeF() is -1 for a font specified in pixels; the previous size is kept then.
    fontSize_ = font.pointSizeF() > 0 ? font.pointSizeF() : fontSize_;
    applyLook();
}

void CaptureOverlayTextField::sizeToFitText() {
    // Qt keeps the top-left corner; the overlay keeps the model's bottom-left origin and re-places it.
    const QSizeF s = fittingSize();
    resize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void CaptureOverlayTextField::setTextColor(const QColor& color) {
    textColor_ = color;
    applyLook();
}

void CaptureOverlayTextField::setTextBackgroundColor(const std::optional<QColor>& color) {
    background_ = color;
    applyLook();
}

void CaptureOverlayTextField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Set before the callback, because closing the field there takes its focus and would
        // otherwise call onEndEditing as well.
        ending_ = true;
        if (onCommit)
            onCommit();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        ending_ = true;
        if (onCancel)
            onCancel();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CaptureOverlayTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A pop-up (the input method, a context menu) takes the focus only for a moment.
    if (ending_ || event->reason() == Qt::PopupFocusReason)
        return;
    ending_ = true;
    if (onEndEditing)
        onEndEditing();
}
