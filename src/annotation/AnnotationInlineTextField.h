#pragma once

#include "annotation/AnnotationItem.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationTextFieldStyleTarget.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QTextEdit>
#include <optional>

class AnnotationInlineTextField;

// The owner of an open field: it decides what Return and Escape do and hears when editing ends and
// when the text changes.
class AnnotationInlineTextFieldDelegate {
public:
    enum class Command { insertNewline, cancelOperation };
    // True when the delegate handled the command; otherwise the field does its own thing.
    virtual bool inlineTextFieldDoCommand(AnnotationInlineTextField* field, Command command) = 0;
    virtual void inlineTextFieldDidEndEditing(AnnotationInlineTextField* field) = 0;
    virtual void inlineTextFieldDidChange(AnnotationInlineTextField* field) = 0;

protected:
    ~AnnotationInlineTextFieldDelegate() = default;
};

// The borderless field laid over the canvas in which a text item or a counter label is typed: a
// thin dashed frame in the text colour, an optional rounded text background, wrapped lines centred
// vertically with fixed insets, and a size that follows the text (the top edge stays, the field
// grows downwards). Its font is an annotation font in canvas points; the field shows it at one
// canvas point per pixel, as the canvas draws it. Main thread only.
class AnnotationInlineTextField : public QTextEdit, public AnnotationTextFieldStyleTarget {
    Q_OBJECT
public:
    explicit AnnotationInlineTextField(QWidget* parent = nullptr);

    // The annotation font (canvas points); the bold 16-point font until one is set.
    QFont annotationFont() const;
    void setFont(const QFont& font) override;

    // The colour set by the host, or nothing (the frame then uses the theme's text colour).
    const std::optional<QColor>& textColor() const { return textColor_; }
    void setTextColor(const QColor& color) override;

    const std::optional<QColor>& textBackgroundColor() const { return textBackgroundColor_; }
    void setTextBackgroundColor(const std::optional<QColor>& color) override;

    AnnotationInlineTextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(AnnotationInlineTextFieldDelegate* delegate) { delegate_ = delegate; }

    QString stringValue() const { return toPlainText(); }
    void setStringValue(const QString& text) { setPlainText(text); }

    // The height of the text's lines in the annotation font.
    double textHeight() const;
    // Distance of the first line's base line above the bottom edge when the text is one line high.
    double baselineOffsetFromBottom() const;
    void sizeToFitText() override;

    // The dashed frame, in the field's coordinates; empty until the field is more than 1 × 1.
    const QPainterPath& borderPath() const { return borderPath_; }
    QColor borderColor() const;
    // Top and left insets of the text inside the field.
    QMarginsF editorInsets() const { return editorInsets_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyScreenFont();
    void applyEditorInsets();
    void updateBorderPath();

    std::optional<QFont> font_;
    std::optional<QColor> textColor_;
    std::optional<QColor> textBackgroundColor_;
    QPainterPath borderPath_;
    QMarginsF editorInsets_;
    AnnotationInlineTextFieldDelegate* delegate_ = nullptr;
};

// What committing a field's text gives: a counter keeps its item with the text as its new label; an
// edited text item takes the field's text, size and colours; new text becomes an item in the style;
// none when the text is empty and the item is not a counter. The frame is measured from `origin`.
std::optional<AnnotationItem> committedTextItem(const AnnotationInlineTextField& field, const QString& text,
                                                const std::optional<AnnotationItem>& edited,
                                                const AnnotationStyle& style, const QPointF& origin);
