#pragma once

#include "annotation/AnnotationTextFieldStyleTarget.h"

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <functional>

#include "annotation/AnnotationItem.h"
#include <optional>

class AnnotationItem;
struct AnnotationStyle;

// The field in which a text annotation or a counter's label is typed on the overlay: borderless,
// in the annotation's bold font and colour, sized to its text. Return commits, Escape cancels, and
// losing the focus ends the edit.
class CaptureOverlayTextField : public QLineEdit, public AnnotationTextFieldStyleTarget {
    Q_OBJECT
public:
    // For a counter the label font and placeholder; otherwise the item's (else the style's) font
    // size, colour and background.
    CaptureOverlayTextField(const std::optional<AnnotationItem>& item, const QString& text,
                            const AnnotationStyle& style, QWidget* parent = nullptr);

    // Size in points for the current text (or the placeholder when empty).
    QSizeF fittingSize() const;
    double fontSize() const { return fontSize_; }
    std::optional<QColor> textColor() const { return textColor_; }
    std::optional<QColor> textBackgroundColor() const { return background_; }
    bool isCounterLabel() const { return counterLabel_; }

    // AnnotationTextFieldStyleTarget
    void setFont(const QFont& font) override;
    void sizeToFitText() override;
    void setTextColor(const QColor& color) override;
    void setTextBackgroundColor(const std::optional<QColor>& color) override;

    std::function<void()> onCommit;       // Return
    std::function<void()> onCancel;       // Escape
    std::function<void()> onEndEditing;   // focus lost
    std::function<void()> onTextResized;  // the text changed and the field was resized

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void applyLook();

    QFont measureFont_;
    double fontSize_ = 16;
    std::optional<QColor> textColor_;
    std::optional<QColor> background_;
    bool counterLabel_ = false;
    bool ending_ = false;
};
