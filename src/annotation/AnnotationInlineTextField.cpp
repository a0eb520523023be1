/*
 * A text editor laid over the canvas that keeps its font, insets and frame in step with the
 * annotation being typed. It holds the unscaled annotation font for measuring and gives the
 * underlying editor a copy scaled for the screen. Text, font and size changes all lead to
 * applyEditorInsets(), and size changes also rebuild the dashed border that paintEvent() strokes.
 * Return, Escape, text changes and loss of focus are passed to the delegate, which is held as a
 * plain pointer and not owned. Once editing is over, committedTextItem() turns the field and its
 * text into the item to store.
 */
#include "annotation/AnnotationInlineTextField.h"

#include "annotation/AnnotationTextGeometry.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QUuid>
#include <cmath>

namespace {

constexpr double kHorizontalInset = 4;
constexpr double kMinimumVerticalInset = 2;
constexpr double kBackgroundCornerRadius = 3.5;
constexpr double kFrameCornerRadius = 2;

} // namespace

AnnotationInlineTextField::AnnotationInlineTextField(QWidget* parent) : QTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    // Without the document's own margin, the frame margins set by applyEditorInsets() are the only
    // space around the text.
    document()->setDocumentMargin(0);
    applyScreenFont();
    applyEditorInsets();
    // The line count decides the vertical insets.
    connect(this, &QTextEdit::textChanged, this, [this] {
        // The insets are renewed before the delegate hears of the change, so it finds them up to
        // date when it asks for them.
        applyEditorInsets();
        if (delegate_)
            delegate_->inlineTextFieldDidChange(this);
    });
}

QFont AnnotationInlineTextField::annotationFont() const {
    return font_ ? *font_ : annotationBoldFont(16);
}

// Keeps the font as given, so that annotationFont() and the measurements stay in canvas points
// whatever the screen's resolution.
void AnnotationInlineTextField::setFont(const QFont& font) {
    font_ = font;
    applyScreenFont();
    applyEditorInsets();
}

void AnnotationInlineTextField::applyScreenFont() {
    // One canvas point is one pixel on screen, as in the rendered annotation.
    QFont screenFont = annotationFont();
    const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    // Qt shows a font at points × dpi / 72 pixels, and this factor cancels that. At 96 dpi, 16
    // points become 12, which are drawn 16 pixels high.
    screenFont.setPointSizeF(annotationFont().pointSizeF() * 72.0 / dpi);
    // The base class is named on purpose: this class's own setFont() would store the scaled font
    // as the annotation font and call back into this method.
    QTextEdit::setFont(screenFont);
    document()->setDefaultFont(screenFont);
}

void AnnotationInlineTextField::setTextColor(const QColor& color) {
    textColor_ = color;
    QPalette colored = palette();
    colored.setColor(QPalette::Text, color);
    setPalette(colored);
    update();
}

QColor AnnotationInlineTextField::borderColor() const {
    return textColor_ ? *textColor_ : palette().color(QPalette::Text);
}

void AnnotationInlineTextField::setTextBackgroundColor(const std::optional<QColor>& color) {
    textBackgroundColor_ = color;
    viewport()->update();
}

double AnnotationInlineTextField::textHeight() const {
    return annotationTextBlockHeight(int(annotationTextLines(toPlainText()).size()), annotationFont());
}

// The first term is the bottom inset as applyEditorInsets() works it out, so the two formulas have
// to change together.
double AnnotationInlineTextField::baselineOffsetFromBottom() const {
    const AnnotationFontMetrics metrics = annotationFontMetrics(annotationFont());
    return std::max((height() - textHeight()) / 2, kMinimumVerticalInset) - metrics.descender;
}

// An empty field is measured by its placeholder, so that the hint fits. The field's position must
// be set beforehand, since the available width is counted from its left edge.
void AnnotationInlineTextField::sizeToFitText() {
    QString text = toPlainText();
    if (text.isEmpty())
        text = placeholderText();
    const QSizeF measured = measureAnnotationText(text, annotationFont(), true);
    double w = std::max(std::ceil(measured.width()) + 10, 20.0);
    if (const QWidget* container = parentWidget()) {
        // Keeps 10 pixels free at the container's right edge. In a container 400 wide with the
        // field at x = 300 there is room for 90, so a wanted width of 150 is cut to 90. With 20
        // pixels or less left, the limit is ignored rather than squeezing the field to nothing.
        const double room = container->width() - x() - 10;
        if (room > 20 && room < w)
            w = room;
    }
    const double h = std::ceil(measured.height()) + 4;
    if (std::abs(width() - w) <= 0.5 && std::abs(height() - h) <= 0.5)
        return;
    // The top edge stays where it was; the field grows downwards.
    setGeometry(x(), y(), int(std::round(w)), int(std::round(h)));
    // Qt holds back the resize event of a hidden widget until it is shown, so both are brought up
    // to date here as well.
    applyEditorInsets();
    updateBorderPath();
}

void AnnotationInlineTextField::applyEditorInsets() {
    // Half of the spare height goes above the text and half below. A field 60 high with 20 of text
    // gets 20 on each side; at a height of 22 the result would be 1, and the minimum of 2 applies.
    const double vertical = std::max((height() - textHeight()) / 2, kMinimumVerticalInset);
    const QMarginsF insets(kHorizontalInset, vertical, kHorizontalInset, vertical);
    if (insets == editorInsets_)
        return;
    editorInsets_ = insets;
    QTextFrameFormat format = document()->rootFrame()->frameFormat();
    format.setLeftMargin(insets.left());
    format.setRightMargin(insets.right());
    format.setTopMargin(insets.top());
    format.setBottomMargin(insets.bottom());
    // Reformatting the root frame counts as a change of the document. With its signals blocked,
    // that change doesn't return through textChanged to this method and the delegate.
    const QSignalBlocker blocker(document());
    document()->rootFrame()->setFrameFormat(format);
}

void AnnotationInlineTextField::updateBorderPath() {
    if (width() <= 1 || height() <= 1)
        return;
    QPainterPath path;
    // The inset of half a pixel puts the middle of the 1 pixel line on pixel centres, so it is
    // sharp and isn't cut off at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kFrameCornerRadius, kFrameCornerRadius);
    borderPath_ = path;
    viewport()->update();
}

void AnnotationInlineTextField::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    applyEditorInsets();
    updateBorderPath();
}

void AnnotationInlineTextField::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    applyEditorInsets();
}

void AnnotationInlineTextField::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    // A pop-up (the input method, a context menu) takes the focus only for a moment.
    if (delegate_ && event->reason() != Qt::PopupFocusReason)
        delegate_->inlineTextFieldDidEndEditing(this);
}

void AnnotationInlineTextField::keyPressEvent(QKeyEvent* event) {
    using Command = AnnotationInlineTextFieldDelegate::Command;
    // Return with Shift or Alt goes straight to the editor. Other modifiers aren't looked at, so
    // Enter on the keypad counts as plain.
    const bool plainReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                             !(event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier));
    if (delegate_ && (plainReturn || event->key() == Qt::Key_Escape)) {
        const Command command = plainReturn ? Command::insertNewline : Command::cancelOperation;
        // When the delegate declines, the key continues to the editor's normal handling below.
        if (delegate_->inlineTextFieldDoCommand(this, command)) {
            event->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void AnnotationInlineTextField::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    // Without a colour from the host the frame takes the palette's text colour, so a theme change
    // has to repaint it.
    if (event->type() == QEvent::PaletteChange)
        viewport()->update();
}

void AnnotationInlineTextField::paintEvent(QPaintEvent* event) {
    // The layers are painted from back to front: background, text, frame. The block ends this
    // painter before the base class opens its own, as a widget can have only one active painter at
    // a time.
    if (textBackgroundColor_) {
        QPainter background(viewport());
        background.setRenderHint(QPainter::Antialiasing);
        background.setPen(Qt::NoPen);
        background.setBrush(*textBackgroundColor_);
        background.drawRoundedRect(QRectF(viewport()->rect()), kBackgroundCornerRadius, kBackgroundCornerRadius);
    }
    QTextEdit::paintEvent(event);
    if (!borderPath_.isEmpty()) {
        QPainter frame(viewport());
        frame.setRenderHint(QPainter::Antialiasing);
        QPen pen(borderColor(), 1);
        pen.setDashPattern({4, 3});
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        frame.setPen(pen);
        frame.strokePath(borderPath_, pen);
    }
}

std::optional<AnnotationItem> committedTextItem(const AnnotationInlineTextField& field, const QString& text,
                                                const std::optional<AnnotationItem>& edited,
                                                const AnnotationStyle& style, const QPointF& origin) {
    // Handled before the check for empty text, because clearing a counter's label must keep the
    // counter.
    if (edited && edited->geometry.kind() == AnnotationGeometry::Kind::counter)
        return edited->withCounterLabel(text);
    if (text.isEmpty())
        return std::nullopt;
    if (!edited)
        return AnnotationItem(QUuid::createUuid(),
                              AnnotationGeometry::text(text, annotationMeasuredTextFrame(text, style.fontSize, origin)),
                              style.color, 4, style.fontSize, 1, 0, AnnotationArrowStyle::straight,
                              AnnotationTextStyle::plain, style.textBackgroundColor, style.textStrokeColor,
                              style.textStrokeWidth, QString());
    // A font sized in pixels reports a point size of -1; the item then keeps its former size.
    const double fieldSize = field.annotationFont().pointSizeF();
    AnnotationItem item = *edited;
    item.fontSize = fieldSize > 0 ? fieldSize : edited->fontSize;
    // A missing text colour leaves the item's colour alone, whereas a missing background is copied
    // and removes the item's background.
    if (field.textColor())
        item.color = *field.textColor();
    item.textBackgroundColor = field.textBackgroundColor();
    // Comes after the font size has been updated, since the frame is measured with it. The id,
    // opacity and text outline stay those of the edited item.
    item.geometry = AnnotationGeometry::text(text, annotationMeasuredTextFrame(text, item.fontSize, origin));
    return item;
}
