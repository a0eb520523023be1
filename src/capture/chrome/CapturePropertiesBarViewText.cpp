// The text-effect group of the properties bar: plain, background and outline, the decoration colour
// button and the two popovers behind it.
#include "capture/chrome/CapturePropertiesBarView.h"

#include "annotation/AnnotationColorPickerView.h"
#include "annotation/AnnotationColorPreferences.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationStyleChange.h"
#include "annotation/ColorPickerTriggerButton.h"
#include "capture/chrome/SizeOptionButton.h"
#include "capture/chrome/TextEffectButton.h"
#include "platform/Appearance.h"
#include "ui/PopoverWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Weighs red, green and blue by perceived brightness and calls the colour light above 0.6; alpha
// plays no part. Yellow (1, 1, 0) scores 0.299 + 0.587 = 0.886 and is light, while pure green
// scores 0.587 and is not. A colour that yields no components counts as not light, so callers take
// their branch for dark colours.
bool CapturePropertiesBarView::isLightAnnotationColor(const QColor& color) {
    const auto rgba = AnnotationColorPreferences::components(color);
    if (!rgba)
        return false;
    return 0.299 * (*rgba)[0] + 0.587 * (*rgba)[1] + 0.114 * (*rgba)[2] > 0.6;
}

// Takes the fifth palette entry; the size check keeps a shorter palette from being read past its
// end and falls back to a near-black.
QColor CapturePropertiesBarView::paletteDarkColor() {
    const auto& palette = AnnotationStyle::palette();
    return palette.size() > 4 ? palette[4] : QColor::fromRgbF(0.12f, 0.12f, 0.14f);
}

// Picks a background that text in the given colour stays readable on: the dark palette colour
// behind light text, otherwise a pale tint of the text colour itself. White is the answer when the
// colour yields no components.
QColor CapturePropertiesBarView::contrastingTextBackground(const QColor& color) {
    if (isLightAnnotationColor(color))
        return paletteDarkColor();
    const auto rgba = AnnotationColorPreferences::components(color);
    if (!rgba)
        return Qt::white;
    // Moves a component 84 % of the way to 1, so 0.2 becomes 0.2 + 0.8 * 0.84 = 0.872. Alpha gets
    // the same treatment below: half-transparent text at 0.5 gives a background at 0.92.
    auto blend = [](double c) { return c + (1.0 - c) * 0.84; };
    return QColor::fromRgbF(float(blend((*rgba)[0])), float(blend((*rgba)[1])), float(blend((*rgba)[2])),
                            float((*rgba)[3] + (1.0 - (*rgba)[3]) * 0.84));
}

// A remembered colour wins unless it matches the current text colour, where the outline would
// merge with the letters. Without a usable one the choice is dark for light text and white for the
// rest.
QColor CapturePropertiesBarView::contrastingOutlineColor(const std::optional<QColor>& remembered) const {
    if (remembered && !annotationColorsMatch(*remembered, selectedColor_))
        return *remembered;
    return isLightAnnotationColor(selectedColor_) ? paletteDarkColor() : QColor(Qt::white);
}

// The effect is derived from which colours are set and is not stored anywhere. Background is
// tested first, so when takeTextDecorations() has loaded both colours the bar reports background;
// textEffectClicked() and textEffectColorClicked() keep the same precedence.
TextEffect CapturePropertiesBarView::currentTextEffect() const {
    if (selectedTextBackgroundColor_)
        return TextEffect::background;
    if (selectedTextStrokeColor_)
        return TextEffect::outline;
    return TextEffect::plain;
}

// Builds one button per effect plus the colour button. The widgets belong to the stack, while
// textEffectButtons_ and textEffectColorButton_ keep plain pointers for refreshTextEffects() to
// update.
QWidget* CapturePropertiesBarView::makeTextEffectStack() {
    auto* stack = new QWidget(this);
    auto* layout = new QHBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->setAlignment(Qt::AlignVCenter);
    for (TextEffect effect : allTextEffects()) {
        auto* button = new TextEffectButton(effect, stack);
        connect(button, &QAbstractButton::clicked, this, [this, button] { textEffectClicked(button); });
        layout->addWidget(button);
        textEffectButtons_.append(button);
    }
    // Tops up the layout's spacing of 1 to a gap of 4 before the colour button.
    layout->addSpacing(4 - 1);
    textEffectColorButton_ = new ColorPickerTriggerButton(ColorPickerTriggerButton::ButtonStyle::standard, stack);
    connect(textEffectColorButton_, &QAbstractButton::clicked, this, &CapturePropertiesBarView::textEffectColorClicked);
    layout->addWidget(textEffectColorButton_);
    // Starts hidden, which matches the plain effect; refreshTextEffects() shows it once a
    // background or outline is set.
    textEffectColorButton_->setHidden(true);
    return stack;
}

// Builds the content of the outline popover: a row of width buttons above the stroke colour
// picker. textStrokeColorPickerView_ must exist before this runs, because it is moved into the new
// view. The view has no parent, so ownership goes to the caller.
QWidget* CapturePropertiesBarView::makeOutlineWidthView() {
    auto* view = new QWidget;
    view->setFixedSize(196, 182);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(view);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 12, 12, 0);
    headerLayout->setSpacing(10);
    auto* label = new QLabel(QStringLiteral("Width"), header);
    label->setFont(Appearance::systemFont(11.5, QFont::Medium));
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, Appearance::color(SystemColor::secondaryLabel, this));
    label->setPalette(labelPalette);
    headerLayout->addWidget(label);
    auto* row = new QHBoxLayout;
    row->setSpacing(1);
    for (int i = 0; i < textStrokeWidthOptions().size(); ++i) {
        // The button's index is its position in textStrokeWidthOptions(); textStrokeWidthClicked()
        // and the marking in refreshTextEffects() both look the width up through it.
        auto* button = new SizeOptionButton(i, header);
        const double width = textStrokeWidthOptions()[i];
        button->setGlyph({SizeOptionButton::Glyph::Kind::line, width});
        // %g drops trailing zeros, so 2.0 reads "2 pt outline" and 1.5 reads "1.5 pt outline".
        const QString tip = QString::asprintf("%g", width) + QStringLiteral(" pt outline");
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        connect(button, &QAbstractButton::clicked, this, [this, button] { textStrokeWidthClicked(button); });
        row->addWidget(button);
        textStrokeWidthButtons_.append(button);
    }
    headerLayout->addLayout(row);
    headerLayout->addStretch(1);
    column->addWidget(header);
    textStrokeColorPickerView_->setParent(view);
    column->addWidget(textStrokeColorPickerView_, 0, Qt::AlignLeft);
    return view;
}

// Brings the buttons, the colour button, the pickers and the popovers in line with the selected
// fields. It changes none of those fields and delivers nothing, so setters can call it freely,
// even before the stack is built, when it returns at once.
void CapturePropertiesBarView::refreshTextEffects() {
    if (!textEffectColorButton_)
        return;
    const TextEffect effect = currentTextEffect();
    // The background button previews what a click would apply: the current background, else the
    // last one used if it differs from the text colour, else a computed contrast.
    // applyTextEffect() follows the same order, and the two must stay in step.
    QColor backgroundPreview;
    if (selectedTextBackgroundColor_)
        backgroundPreview = *selectedTextBackgroundColor_;
    else if (lastTextBackgroundColor_ && !annotationColorsMatch(*lastTextBackgroundColor_, selectedColor_))
        backgroundPreview = *lastTextBackgroundColor_;
    else
        backgroundPreview = contrastingTextBackground(selectedColor_);
    const QColor strokePreview =
        selectedTextStrokeColor_ ? *selectedTextStrokeColor_ : contrastingOutlineColor(lastTextStrokeColor_);
    for (TextEffectButton* button : textEffectButtons_) {
        button->setOptionSelected(button->effect() == effect);
        // These are plain fields that trigger no repaint themselves, hence the update() after
        // them.
        button->textColor = selectedColor_;
        button->backgroundPreviewColor = backgroundPreview;
        button->strokePreviewColor = strokePreview;
        button->update();
    }

    // isHidden() reads the button's own flag, so the comparison further down also works while the
    // bar itself is not on screen.
    const bool wasHidden = textEffectColorButton_->isHidden();
    textEffectColorButton_->setHidden(effect == TextEffect::plain);
    switch (effect) {
    case TextEffect::background:
        textEffectColorButton_->setButtonStyle(ColorPickerTriggerButton::ButtonStyle::standard);
        textEffectColorButton_->setColor(selectedTextBackgroundColor_);
        textEffectColorButton_->setToolTip(QStringLiteral("Background color"));
        textEffectColorButton_->setAccessibleName(QStringLiteral("Background color"));
        // The popovers belong to one effect each; leaving an effect closes its popover so that it
        // cannot go on editing a colour that is no longer in use.
        closePopover(textStrokePopover_);
        break;
    case TextEffect::outline:
        textEffectColorButton_->setButtonStyle(ColorPickerTriggerButton::ButtonStyle::ring);
        textEffectColorButton_->setColor(selectedTextStrokeColor_);
        textEffectColorButton_->setToolTip(QStringLiteral("Outline color and width"));
        textEffectColorButton_->setAccessibleName(QStringLiteral("Outline color and width"));
        closePopover(textBgPopover_);
        break;
    case TextEffect::plain:
        closePopover(textBgPopover_);
        closePopover(textStrokePopover_);
        break;
    }

    if (textBgColorPickerView_)
        textBgColorPickerView_->setSelectedColor(selectedTextBackgroundColor_);
    if (textStrokeColorPickerView_)
        textStrokeColorPickerView_->setSelectedColor(selectedTextStrokeColor_);

    // Marks the nearest option, so a stored width that lies between two options still highlights a
    // button. Without a nearest option no button is marked.
    const auto marked = nearestOptionIndex(textStrokeWidthOptions(), selectedTextStrokeWidth_);
    QColor glyphColor = selectedTextStrokeColor_ ? *selectedTextStrokeColor_ : selectedColor_;
    // A light glyph would be hard to see on the light bar, so a white outline, for example, is
    // drawn in grey 0.22.
    if (isLightAnnotationColor(glyphColor))
        glyphColor = QColor::fromRgbF(0.22f, 0.22f, 0.22f);
    for (SizeOptionButton* button : textStrokeWidthButtons_) {
        button->setOptionSelected(marked && button->index() == *marked);
        button->setGlyphColor(glyphColor);
    }

    // Showing or hiding the colour button changes the width of the group. Outside text mode the
    // whole stack is hidden, and refreshTextEffectVisibility() reports the size when it returns.
    if (wasHidden != textEffectColorButton_->isHidden() && textMode_)
        preferredSizeChanged();
}

// Shows the group in text mode only and closes both popovers on leaving it, since their anchor
// button disappears with the stack. The stack must have been built. The size change is reported
// only when visibility really flips.
void CapturePropertiesBarView::refreshTextEffectVisibility() {
    const bool wasHidden = textEffectStack_->isHidden();
    textEffectStack_->setHidden(!textMode_);
    if (!textMode_) {
        closePopover(textBgPopover_);
        closePopover(textStrokePopover_);
    }
    if (wasHidden != textEffectStack_->isHidden())
        preferredSizeChanged();
}

// This setter and the two after it only change what the bar shows: they neither deliver a style
// change nor update the remembered colours. Edits made by the user go through
// setTextDecorationColor() instead.
void CapturePropertiesBarView::setSelectedTextBackgroundColor(const std::optional<QColor>& color) {
    selectedTextBackgroundColor_ = color;
    refreshTextEffects();
}

void CapturePropertiesBarView::setSelectedTextStrokeColor(const std::optional<QColor>& color) {
    selectedTextStrokeColor_ = color;
    refreshTextEffects();
}

void CapturePropertiesBarView::setSelectedTextStrokeWidth(double width) {
    selectedTextStrokeWidth_ = width;
    refreshTextEffects();
}

// Loads decorations from outside without delivering them back as an edit. A colour that is present
// also becomes the remembered one; an absent colour leaves the memory alone, so text without a
// background does not erase the last background used.
void CapturePropertiesBarView::takeTextDecorations(const std::optional<QColor>& background,
                                                   const std::optional<QColor>& stroke, double strokeWidth) {
    setSelectedTextBackgroundColor(background);
    if (background)
        lastTextBackgroundColor_ = background;
    setSelectedTextStrokeColor(stroke);
    if (stroke)
        lastTextStrokeColor_ = stroke;
    setSelectedTextStrokeWidth(strokeWidth);
}

// The path for edits: updates the selected field, refreshes the bar, remembers the colour and then
// delivers the change. Setting the value already held stops early, so repeated picks produce no
// duplicate changes.
void CapturePropertiesBarView::setTextDecorationColor(const std::optional<QColor>& color, TextDecoration decoration) {
    std::optional<QColor>& field =
        decoration == TextDecoration::background ? selectedTextBackgroundColor_ : selectedTextStrokeColor_;
    if (field == color)
        return;
    field = color;
    refreshTextEffects();
    // An empty colour is not remembered, which lets the effect come back later in its previous
    // colour.
    if (color)
        (decoration == TextDecoration::background ? lastTextBackgroundColor_ : lastTextStrokeColor_) = color;
    deliver(decoration == TextDecoration::background ? AnnotationStyleChange::textBackgroundColor(color)
                                                     : AnnotationStyleChange::textStrokeColor(color));
}

// Clears one decoration and delivers the removal, or does nothing when it is not set. The
// remembered colour survives for the next applyTextEffect().
void CapturePropertiesBarView::removeTextDecoration(TextDecoration decoration) {
    std::optional<QColor>& field =
        decoration == TextDecoration::background ? selectedTextBackgroundColor_ : selectedTextStrokeColor_;
    if (!field)
        return;
    field.reset();
    refreshTextEffects();
    deliver(decoration == TextDecoration::background ? AnnotationStyleChange::textBackgroundColor(std::nullopt)
                                                     : AnnotationStyleChange::textStrokeColor(std::nullopt));
}

// Works on the colour passed in, not on selectedColor_, and checks both decorations separately.
// White text on a white background, for instance, gets the dark palette colour behind it,
// delivered as a normal edit. Decorations that do not match are left as they are.
void CapturePropertiesBarView::adjustTextDecorationsForColor(const QColor& color) {
    // Text in the same colour as its background or outline would vanish; swap in a contrasting one.
    if (selectedTextBackgroundColor_ && annotationColorsMatch(*selectedTextBackgroundColor_, color))
        setTextDecorationColor(contrastingTextBackground(color), TextDecoration::background);
    if (selectedTextStrokeColor_ && annotationColorsMatch(*selectedTextStrokeColor_, color))
        setTextDecorationColor(isLightAnnotationColor(color) ? paletteDarkColor() : QColor(Qt::white),
                               TextDecoration::outline);
}

// Switches effects by removing the other decoration first, so background and outline are not both
// left set. Going from outline to background therefore delivers two changes: the cleared stroke
// colour, then the new background colour.
void CapturePropertiesBarView::applyTextEffect(TextEffect effect) {
    switch (effect) {
    case TextEffect::background: {
        removeTextDecoration(TextDecoration::outline);
        const QColor colour =
            lastTextBackgroundColor_ && !annotationColorsMatch(*lastTextBackgroundColor_, selectedColor_)
                ? *lastTextBackgroundColor_
                : contrastingTextBackground(selectedColor_);
        setTextDecorationColor(colour, TextDecoration::background);
        break;
    }
    case TextEffect::outline:
        removeTextDecoration(TextDecoration::background);
        setTextDecorationColor(contrastingOutlineColor(lastTextStrokeColor_), TextDecoration::outline);
        break;
    case TextEffect::plain:
        removeTextDecoration(TextDecoration::background);
        removeTextDecoration(TextDecoration::outline);
        break;
    }
}

// A first click applies the effect; a click on the effect already in use opens or closes its
// colour popover. Plain has no popover and just clears both decorations.
void CapturePropertiesBarView::textEffectClicked(TextEffectButton* sender) {
    if (!sender)
        return;
    switch (sender->effect()) {
    case TextEffect::plain:
        applyTextEffect(TextEffect::plain);
        break;
    case TextEffect::background:
        if (selectedTextBackgroundColor_)
            togglePopover(textBgPopover_, textBgColorPickerView_, textEffectColorButton_);
        else
            applyTextEffect(TextEffect::background);
        break;
    case TextEffect::outline:
        // With both colours set the background counts as the current effect, so this click
        // switches to outline and drops the background instead of opening the stroke popover.
        if (selectedTextBackgroundColor_)
            applyTextEffect(TextEffect::outline);
        else if (selectedTextStrokeColor_)
            togglePopover(textStrokePopover_, textStrokeColorPickerView_, textEffectColorButton_);
        else
            applyTextEffect(TextEffect::outline);
        break;
    }
}

// Opens the popover of the current effect, background first as in currentTextEffect(). With
// neither colour set there is nothing to edit and the click has no result.
void CapturePropertiesBarView::textEffectColorClicked() {
    if (selectedTextBackgroundColor_)
        togglePopover(textBgPopover_, textBgColorPickerView_, textEffectColorButton_);
    else if (selectedTextStrokeColor_)
        togglePopover(textStrokePopover_, textStrokeColorPickerView_, textEffectColorButton_);
}

// Stores the width for the clicked index; an index outside the options is ignored.
void CapturePropertiesBarView::textStrokeWidthClicked(SizeOptionButton* sender) {
    if (!sender || sender->index() < 0 || sender->index() >= textStrokeWidthOptions().size())
        return;
    selectedTextStrokeWidth_ = textStrokeWidthOptions()[sender->index()];
    refreshTextEffects();
    // Choosing a width while no outline is set turns the outline on, which also removes a
    // background. The stroke colour is then delivered before the width.
    if (!selectedTextStrokeColor_)
        applyTextEffect(TextEffect::outline);
    deliver(AnnotationStyleChange::textStrokeWidth(selectedTextStrokeWidth_));
}
