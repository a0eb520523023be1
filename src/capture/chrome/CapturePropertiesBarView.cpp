/*
 * Builds a compact row of style controls and keeps it in step with one set of fields. Values from
 * the owner enter through configure() or the setters, which write a field, pick a mode and refresh
 * the buttons. A click goes the other way: it writes the same fields, refreshes, and then hands a
 * change to deliver(). sizeMode() reduces three flags to one mode, and the four size buttons take
 * their glyph, tooltip and value from that mode by index. Showing or hiding the colours or the
 * stepper ends in preferredSizeChanged(), which measures the bar again and tells the owner.
 */
#include "capture/chrome/CapturePropertiesBarView.h"

#include "annotation/AnnotationColorPickerView.h"
#include "annotation/AnnotationColorPreferences.h"
#include "annotation/AnnotationCustomColorPickerView.h"
#include "annotation/AnnotationItem.h"
#include "annotation/AnnotationScreenColorSampler.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationStyleChange.h"
#include "annotation/AnnotationToolTraits.h"
#include "capture/chrome/CustomColorButton.h"
#include "capture/chrome/SizeOptionButton.h"
#include "capture/chrome/StepperGlyphButton.h"
#include "platform/Appearance.h"
#include "ui/CaptureGlassSurfaceView.h"
#include "ui/ColorSwatchButton.h"
#include "ui/LayoutSettle.h"
#include "ui/PopoverWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <cmath>

namespace {

// The system red fallback gives selectedColor_ a real colour even when the palette has no entries.
QColor firstPaletteColor() {
    const auto& palette = AnnotationStyle::palette();
    return palette.isEmpty() ? Appearance::color(SystemColor::red, false) : palette.first();
}

// Names go by position, not by colour, so the list must stay in the palette's order. A swatch past
// the eighth is named by its hex string.
QString swatchName(int position, const QColor& color) {
    static const QStringList names{QStringLiteral("Red"),        QStringLiteral("Blue"),  QStringLiteral("Green"),
                                   QStringLiteral("Yellow"),     QStringLiteral("Black"), QStringLiteral("Slate Gray"),
                                   QStringLiteral("Light Gray"), QStringLiteral("Pink")};
    return position < names.size() ? names[position] : hexString(color);
}

QHBoxLayout* rowLayout(QWidget* host, int spacing) {
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignVCenter);
    return layout;
}

} // namespace

// Needs one entry for each of the four size buttons, because tooltips and clicks index this list
// directly with the button's index.
const QList<double>& CapturePropertiesBarView::opacityOptions() {
    static const QList<double> options{0.25, 0.5, 0.75, 1};
    return options;
}

const QList<double>& CapturePropertiesBarView::textStrokeWidthOptions() {
    static const QList<double> options{1.5, 3, 5};
    return options;
}

// Keeps the best index so far and replaces it only when a later option is strictly closer. For
// value 4 among 1.5, 3 and 5, both 3 and 5 are 1 away, and the strict comparison keeps index 1.
std::optional<int> CapturePropertiesBarView::nearestOptionIndex(const QList<double>& options, double value) {
    if (options.isEmpty())
        return std::nullopt;
    int best = 0;
    for (int i = 1; i < options.size(); ++i) {
        if (std::abs(options[i] - value) < std::abs(options[best] - value))
            best = i;
    }
    return best;
}

CapturePropertiesBarView::CapturePropertiesBarView(QWidget* parent)
    : QWidget(parent), selectedColor_(firstPaletteColor()) {
    // The width of 320 is provisional; adjustSize() at the end of setUpViews() fits the bar to its
    // content.
    resize(320, barHeight);
    setUpViews();
}

CapturePropertiesBarView::~CapturePropertiesBarView() = default;

// Order matters here: the groups and popovers are created first, and the refresh calls come last
// because they walk the finished button lists and dereference the widgets. A new group has to be
// created before those calls if they touch it.
void CapturePropertiesBarView::setUpViews() {
    // Like the toolbar beside it, the bar keeps the light appearance on every desktop theme.
    setPalette(Appearance::standardPalette(false));
    setAttribute(Qt::WA_TranslucentBackground);

    glassSurface_ = new CaptureGlassSurfaceView(17, this);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(glassSurface_);

    auto* row = new QHBoxLayout(glassSurface_->contentView());
    row->setSpacing(14);
    row->setContentsMargins(6, 4, 10, 4);
    row->setAlignment(Qt::AlignVCenter);

    sizeGroup_ = new QWidget(this);
    auto* sizeLayout = rowLayout(sizeGroup_, 1);
    // The index given to each button is its key into all the option lists, so every list used by
    // sizeMode() needs at least four entries. Adding a fifth button means extending the glyph
    // sizes and badge names as well.
    for (int i = 0; i < 4; ++i) {
        auto* button = new SizeOptionButton(i, sizeGroup_);
        // Passing this as the context object makes Qt drop the connection when the bar is
        // destroyed, so the lambda can't run on a dead bar.
        connect(button, &QAbstractButton::clicked, this, [this, button] { sizeOptionClicked(button); });
        sizeLayout->addWidget(button);
        sizeButtons_.append(button);
    }

    colorStack_ = new QWidget(this);
    auto* colorLayout = rowLayout(colorStack_, 3);
    const auto& palette = AnnotationStyle::palette();
    // Swatches are created in palette order. refreshColorSelection() relies on that, as it
    // compares a palette index with a position in colorSwatches_.
    for (int i = 0; i < palette.size(); ++i) {
        auto* swatch = new ColorSwatchButton(palette[i], 22, colorStack_);
        swatch->setToolTip(swatchName(i, palette[i]));
        swatch->setAccessibleName(swatchName(i, palette[i]));
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { colorSwatchClicked(swatch); });
        colorLayout->addWidget(swatch);
        colorSwatches_.append(swatch);
    }
    customColorButton_ = new CustomColorButton(colorStack_);
    customColorButton_->setToolTip(QStringLiteral("Custom color"));
    customColorButton_->setAccessibleName(QStringLiteral("Custom color"));
    connect(customColorButton_, &QAbstractButton::clicked, this, &CapturePropertiesBarView::customColorClicked);
    colorLayout->addWidget(customColorButton_);

    textEffectStack_ = makeTextEffectStack();

    counterStepper_ = new QWidget(this);
    auto* stepperLayout = rowLayout(counterStepper_, 0);
    counterDecrementButton_ = new StepperGlyphButton(StepperGlyphButton::Symbol::minus, counterStepper_);
    counterDecrementButton_->setToolTip(QStringLiteral("Previous number"));
    counterDecrementButton_->setAccessibleName(QStringLiteral("Decrease number"));
    connect(counterDecrementButton_, &QAbstractButton::clicked, this,
            &CapturePropertiesBarView::counterDecrementClicked);
    counterIncrementButton_ = new StepperGlyphButton(StepperGlyphButton::Symbol::plus, counterStepper_);
    counterIncrementButton_->setToolTip(QStringLiteral("Next number"));
    counterIncrementButton_->setAccessibleName(QStringLiteral("Increase number"));
    connect(counterIncrementButton_, &QAbstractButton::clicked, this,
            &CapturePropertiesBarView::counterIncrementClicked);
    counterValueLabel_ = new QLabel(QStringLiteral("1"), counterStepper_);
    counterValueLabel_->setTextFormat(Qt::PlainText);
    counterValueLabel_->setFont(Appearance::monospacedSystemFont(13, QFont::DemiBold));
    counterValueLabel_->setAlignment(Qt::AlignCenter);
    counterValueLabel_->setMinimumWidth(22);
    QPalette labelPalette = counterValueLabel_->palette();
    labelPalette.setColor(QPalette::WindowText, QColor::fromRgbF(0.15f, 0.15f, 0.15f));
    counterValueLabel_->setPalette(labelPalette);
    stepperLayout->addWidget(counterDecrementButton_);
    stepperLayout->addWidget(counterValueLabel_);
    stepperLayout->addWidget(counterIncrementButton_);
    // Starts hidden to match the initial state, with counter mode off and no counter value.
    // refreshCounterStepper() compares against this flag to tell whether the bar's width changes.
    counterStepper_->setHidden(true);

    row->addWidget(sizeGroup_);
    row->addWidget(colorStack_);
    row->addWidget(textEffectStack_);
    row->addWidget(counterStepper_);

    setUpPopovers();
    setFixedHeight(barHeight);

    // Text mode is off at this point, so the effects start hidden; later switches go through
    // setTextMode().
    textEffectStack_->setHidden(!textMode_);
    refreshSizeOptionGlyphs();
    markSelectedSizeOption();
    refreshColorSelection();
    adjustSize();
}

// Creates the three popovers and wires their pickers to the same methods the buttons use. The
// callbacks hold a QPointer, so a pick that arrives after the bar has been destroyed does nothing.
void CapturePropertiesBarView::setUpPopovers() {
    QPointer<CapturePropertiesBarView> weakSelf(this);
    colorPopover_ = new PopoverWindow(this);
    colorPickerView_ = new AnnotationCustomColorPickerView(selectedColor_);
    colorPickerView_->onColorSelected = [weakSelf](const QColor& color, bool isFinal) {
        if (!weakSelf)
            return;
        // Each pick is applied and delivered at once, giving a live preview. The popover closes
        // only on the pick marked final.
        weakSelf->selectColor(color);
        if (isFinal)
            weakSelf->closePopover(weakSelf->colorPopover_);
    };
    colorPopover_->setContentWidget(colorPickerView_);

    textBgPopover_ = new PopoverWindow(this);
    textBgColorPickerView_ = new AnnotationColorPickerView(selectedTextBackgroundColor_, true);
    textBgColorPickerView_->onNullableColorSelected = [weakSelf](const std::optional<QColor>& color, bool isFinal) {
        if (!weakSelf)
            return;
        // A background and an outline replace each other: choosing a real background colour
        // removes the outline first. Choosing no colour clears just the background and leaves the
        // outline as it is.
        if (color)
            weakSelf->removeTextDecoration(TextDecoration::outline);
        weakSelf->setTextDecorationColor(color, TextDecoration::background);
        if (isFinal)
            weakSelf->closePopover(weakSelf->textBgPopover_);
    };
    textBgPopover_->setContentWidget(textBgColorPickerView_);
    textBgPopover_->setContentSize(AnnotationColorPickerView::fixedPickerSize());

    textStrokePopover_ = new PopoverWindow(this);
    textStrokeColorPickerView_ = new AnnotationColorPickerView(selectedTextStrokeColor_, true);
    textStrokeColorPickerView_->onNullableColorSelected = [weakSelf](const std::optional<QColor>& color, bool isFinal) {
        if (!weakSelf)
            return;
        // The mirror of the background picker: a real outline colour removes the background before
        // the outline is set, while no colour touches the outline alone.
        if (color)
            weakSelf->removeTextDecoration(TextDecoration::background);
        weakSelf->setTextDecorationColor(color, TextDecoration::outline);
        if (isFinal)
            weakSelf->closePopover(weakSelf->textStrokePopover_);
    };
    textStrokePopover_->setContentWidget(makeOutlineWidthView());
    textStrokePopover_->setContentSize({196, 182});
}

void CapturePropertiesBarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
}

// MARK: - Modes and values

CapturePropertiesBarView::SizeMode CapturePropertiesBarView::sizeMode() const {
    // The flags can overlap for a moment, because the setters change them one at a time. This
    // order settles it: opacity beats counter, counter beats text, and stroke is what remains when
    // no flag is set.
    if (opacityMode_)
        return SizeMode::opacity;
    if (counterMode_)
        return SizeMode::counter;
    if (textMode_)
        return SizeMode::text;
    return SizeMode::stroke;
}

// Marks the button nearest to the current value rather than requiring an exact match, so a value
// between two options still shows a selection. An opacity of 0.6 marks the 0.5 button, yet the
// field keeps 0.6.
void CapturePropertiesBarView::markSelectedSizeOption() {
    QList<double> options;
    double value = 0;
    switch (sizeMode()) {
    case SizeMode::opacity:
        options = opacityOptions(), value = selectedOpacity_;
        break;
    case SizeMode::counter:
        options = AnnotationStyle::counterSizeOptions(), value = selectedCounterSize_;
        break;
    case SizeMode::text:
        options = AnnotationStyle::fontSizeOptions(), value = selectedFontSize_;
        break;
    case SizeMode::stroke:
        options = AnnotationStyle::strokeWidthOptions(), value = selectedStrokeWidth_;
        break;
    }
    const auto index = nearestOptionIndex(options, value);
    // With an empty option list there is no index, and every button is unmarked.
    for (SizeOptionButton* button : sizeButtons_)
        button->setOptionSelected(index && button->index() == *index);
}

// Must run whenever sizeMode() may have changed, since the same four buttons stand for different
// values in each mode. It does not move the selection mark; the mode setters call
// markSelectedSizeOption() right after it.
void CapturePropertiesBarView::refreshSizeOptionGlyphs() {
    using Kind = SizeOptionButton::Glyph::Kind;
    static const QStringList badgeNames{QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large"),
                                        QStringLiteral("Extra large")};
    for (SizeOptionButton* button : sizeButtons_) {
        const int i = button->index();
        SizeOptionButton::Glyph glyph;
        QString tip;
        switch (sizeMode()) {
        case SizeMode::opacity:
            glyph = {Kind::opacity, opacityOptions()[i]};
            // Rounding gives a whole percentage: 0.25 becomes "25% opacity".
            tip = QString::number(qRound(opacityOptions()[i] * 100)) + QStringLiteral("% opacity");
            break;
        case SizeMode::counter:
            // These numbers, like those for letters and lines below, are only drawing sizes for
            // the glyph. The value a click applies comes from the option lists.
            glyph = {Kind::badge, QList<double>{8, 12, 16, 20}[i]};
            tip = badgeNames[i] + QStringLiteral(" badge");
            break;
        case SizeMode::text:
            glyph = {Kind::letter, QList<double>{9, 11.5, 14, 17}[i]};
            tip = QString::asprintf("%g", AnnotationStyle::fontSizeOptions()[i]) + QStringLiteral(" pt text");
            break;
        case SizeMode::stroke:
            glyph = {Kind::line, QList<double>{1.5, 3, 4.5, 7}[i]};
            // %g drops trailing zeros, so 3 reads "3 pt stroke" and 1.5 reads "1.5 pt stroke".
            tip = QString::asprintf("%g", AnnotationStyle::strokeWidthOptions()[i]) + QStringLiteral(" pt stroke");
            break;
        }
        button->setGlyph(glyph);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
    }
}

// Does nothing when the mode is unchanged, which spares a relabelling of the buttons. Callers that
// also changed a value therefore have to mark the size option themselves.
void CapturePropertiesBarView::setTextMode(bool on) {
    if (textMode_ == on)
        return;
    textMode_ = on;
    refreshTextEffectVisibility();
    refreshSizeOptionGlyphs();
    markSelectedSizeOption();
}

void CapturePropertiesBarView::setOpacityMode(bool on) {
    if (opacityMode_ == on)
        return;
    opacityMode_ = on;
    refreshSizeOptionGlyphs();
    markSelectedSizeOption();
}

void CapturePropertiesBarView::setCounterMode(bool on) {
    if (counterMode_ == on)
        return;
    counterMode_ = on;
    refreshSizeOptionGlyphs();
    markSelectedSizeOption();
    // The stepper needs both counter mode and a value. Leaving the mode hides it even if
    // counterValue_ still holds a number.
    refreshCounterStepper();
}

void CapturePropertiesBarView::setColorHidden(bool hidden) {
    if (colorHidden_ == hidden)
        return;
    colorHidden_ = hidden;
    colorStack_->setHidden(hidden);
    // The popover is anchored to the custom colour button inside this stack, so it is closed along
    // with its anchor.
    if (hidden)
        closePopover(colorPopover_);
    preferredSizeChanged();
}

// Opacity mode is left untouched, and sizeMode() ranks it above text. configure() turns it off
// before it gets here.
void CapturePropertiesBarView::setSelectedFontSize(double size) {
    setCounterMode(false);
    selectedFontSize_ = size;
    // Marked explicitly because setTextMode() returns early when text mode is already on, and a
    // new size would then not show.
    markSelectedSizeOption();
    setTextMode(true);
}

void CapturePropertiesBarView::setSelectedOpacity(double opacity) {
    setOpacityMode(true);
    setCounterMode(false);
    // Clamped to 0 through 1, so 1.3 is stored as 1. setSelectedOpacityValue() stores what it is
    // given.
    selectedOpacity_ = qBound(0.0, opacity, 1.0);
    markSelectedSizeOption();
    setTextMode(false);
}

// Stroke has no flag of its own; it is reached by clearing the other three. The value is written
// before the last mode switch, so any marking done by that switch already uses the new width.
void CapturePropertiesBarView::setSelectedStrokeWidth(double width) {
    setOpacityMode(false);
    setCounterMode(false);
    selectedStrokeWidth_ = width;
    markSelectedSizeOption();
    setTextMode(false);
}

// Clears the two other flags first and enters counter mode last. The counter number is separate:
// callers that change it must set counterValue_ and refresh the stepper afterwards.
void CapturePropertiesBarView::setSelectedCounterSize(double size) {
    setOpacityMode(false);
    setTextMode(false);
    selectedCounterSize_ = size;
    markSelectedSizeOption();
    setCounterMode(true);
}

// This setter and the three after it write one field and re-mark the buttons. They don't switch
// mode, so a value that belongs to another mode is stored without any visible change until that
// mode is on.
void CapturePropertiesBarView::setSelectedStrokeWidthValue(double value) {
    selectedStrokeWidth_ = value;
    markSelectedSizeOption();
}
void CapturePropertiesBarView::setSelectedOpacityValue(double value) {
    selectedOpacity_ = value;
    markSelectedSizeOption();
}
void CapturePropertiesBarView::setSelectedFontSizeValue(double value) {
    selectedFontSize_ = value;
    markSelectedSizeOption();
}
void CapturePropertiesBarView::setSelectedCounterSizeValue(double value) {
    selectedCounterSize_ = value;
    markSelectedSizeOption();
}

// Updates the display without delivering anything; selectColor() is the path for a user's choice.
void CapturePropertiesBarView::setSelectedColor(const QColor& color) {
    selectedColor_ = color;
    refreshColorSelection();
}

void CapturePropertiesBarView::setCounterValue(std::optional<int> value) {
    // Numbers start at 1, so 0 or a negative value is stored as 1. No value is a separate state
    // that hides the stepper.
    counterValue_ = value ? std::optional<int>(std::max(1, *value)) : std::nullopt;
    refreshCounterStepper();
}

void CapturePropertiesBarView::refreshColorSelection() {
    const auto& palette = AnnotationStyle::palette();
    // Stays -1 when no palette colour matches. No swatch is then selected, and the custom button
    // shows the colour instead. If two palette entries match, the first one wins.
    int matched = -1;
    for (int i = 0; i < palette.size(); ++i) {
        if (annotationColorsMatch(palette[i], selectedColor_)) {
            matched = i;
            break;
        }
    }
    for (int i = 0; i < colorSwatches_.size(); ++i)
        colorSwatches_[i]->setColorSelected(i == matched);
    customColorButton_->setCustomColor(matched >= 0 ? std::nullopt : std::optional<QColor>(selectedColor_));
    if (colorPickerView_)
        colorPickerView_->setSelectedColor(selectedColor_);
    // A light colour would hardly show on the light bar, so the size glyphs are drawn in dark gray
    // for it. selectedColor_ itself is not changed.
    const QColor glyphColor =
        isLightAnnotationColor(selectedColor_) ? QColor::fromRgbF(0.22f, 0.22f, 0.22f) : selectedColor_;
    for (SizeOptionButton* button : sizeButtons_)
        button->setGlyphColor(glyphColor);
    refreshTextEffects();
}

void CapturePropertiesBarView::refreshCounterStepper() {
    // isHidden() reads the widget's own hidden flag. isVisible() would also be false while the bar
    // itself is not shown, and the comparison below would then misjudge the change.
    const bool wasHidden = counterStepper_->isHidden();
    const bool hidden = !(counterMode_ && counterValue_);
    counterStepper_->setHidden(hidden);
    // The "1" is a placeholder for the hidden state, when there is no number to show.
    counterValueLabel_->setText(counterValue_ ? QString::number(*counterValue_) : QStringLiteral("1"));
    // Disabled at 1, the lowest number; the click handler checks the same limit.
    counterDecrementButton_->setEnabled(counterValue_ && *counterValue_ > 1);
    counterDecrementButton_->update();
    counterIncrementButton_->setEnabled(true);
    // Only a change in visibility triggers a new layout. Stepping from 4 to 5 does not notify the
    // owner.
    if (wasHidden != hidden)
        preferredSizeChanged();
}

// MARK: - Configuration from the owner

void CapturePropertiesBarView::configure(const std::optional<AnnotationItem>& selectedItem, AnnotationTool tool,
                                         const AnnotationStyle& style, std::optional<int> nextCounterNumber) {
    using Kind = AnnotationGeometry::Kind;
    auto itemIs = [&](Kind kind) { return selectedItem.has_value() && selectedItem->geometry.kind() == kind; };
    const AnnotationToolTraits& traits = AnnotationToolTraits::of(tool);
    // The tool and the selected item can disagree, and either one is enough to turn text on. Text
    // also rules out opacity: a text item selected under an opacity tool gets font sizes.
    const bool textFlag = traits.setting == AnnotationToolSetting::fontSize || itemIs(Kind::text);
    const bool opacityFlag =
        !textFlag && (traits.setting == AnnotationToolSetting::opacity || itemIs(Kind::filledRect));
    setOpacityMode(opacityFlag);
    setTextMode(textFlag);
    if (!selectedItem) {
        // The old number is dropped before the tool is looked at, so a stepper left from an
        // earlier counter disappears for every other tool.
        counterValue_.reset();
        refreshCounterStepper();
        if (traits.setting == AnnotationToolSetting::counterSize) {
            setSelectedCounterSize(style.counterFontSize);
            counterValue_ = nextCounterNumber ? std::optional<int>(std::max(1, *nextCounterNumber)) : std::nullopt;
            // Needed because setSelectedCounterSize() switched the mode while the number was still
            // empty, which left the stepper hidden.
            refreshCounterStepper();
        } else if (textMode_) {
            setSelectedFontSize(style.fontSize);
            takeTextDecorations(style.textBackgroundColor, style.textStrokeColor, style.textStrokeWidth);
        } else if (opacityFlag) {
            // The style passed in is not consulted for opacity; without a selected item the bar
            // starts at fully opaque.
            setSelectedOpacity(1);
        } else {
            // The pixel size of a mosaic tool shares the stroke buttons and differs only in which
            // style field supplies the width.
            setSelectedStrokeWidth(traits.setting == AnnotationToolSetting::pixelSize ? style.mosaicStrokeWidth
                                                                                      : style.strokeWidth);
        }
        selectedColor_ = style.color;
        refreshColorSelection();
    } else {
        configureForItem(*selectedItem, opacityFlag);
    }
    // Has the last word on colour visibility, after configureForItem() has set its own. Text keeps
    // the colours even if the tool hides them; otherwise the tool or a mosaic item can hide them.
    if (textFlag)
        setColorHidden(false);
    else
        setColorHidden(traits.hidesColor || itemIs(Kind::mosaic));
}

// Loads the bar from the item's own values. The opacity flag may come from the tool alone, so each
// branch ends in a setter that selects the proper mode: an item with a stroke under an opacity
// tool ends in stroke mode. Branches other than counter also leave counter mode, which hides the
// stepper.
void CapturePropertiesBarView::configureForItem(const AnnotationItem& item, bool opacityFlag) {
    using Kind = AnnotationGeometry::Kind;
    const Kind kind = item.geometry.kind();
    setOpacityMode(opacityFlag);
    setColorHidden(kind == Kind::mosaic);
    selectedColor_ = item.color;
    refreshColorSelection();
    if (kind == Kind::filledRect && opacityFlag) {
        setSelectedOpacity(item.opacity);
    } else if (kind == Kind::counter) {
        setSelectedCounterSize(item.fontSize);
        // Set after the mode switch, hence the explicit refresh. An item number below 1 is shown
        // as 1.
        counterValue_ = std::max(1, item.geometry.number());
        refreshCounterStepper();
    } else if (kind == Kind::text) {
        setTextMode(true);
        setSelectedFontSize(item.fontSize);
        takeTextDecorations(item.textBackgroundColor, item.textStrokeColor, item.textStrokeWidth);
    } else {
        setTextMode(false);
        setSelectedStrokeWidth(item.strokeWidth);
    }
}

// MARK: - User actions

void CapturePropertiesBarView::deliver(const AnnotationStyleChange& change) {
    // The callback is optional; without one the bar still updates itself.
    if (onStyleChange)
        onStyleChange(change);
}

void CapturePropertiesBarView::preferredSizeChanged() {
    // Measured now, with the part just shown or hidden: the glass around the row would otherwise keep
    // the old row's width (the text tool's effects) until the next pass of the event loop.
    settleLayouts(this);
    // The owner is called last, so it finds the new size already in place when it positions the
    // bar.
    updateGeometry();
    adjustSize();
    if (onPreferredSizeChanged)
        onPreferredSizeChanged();
}

void CapturePropertiesBarView::sizeOptionClicked(SizeOptionButton* sender) {
    if (!sender)
        return;
    const int i = sender->index();
    switch (sizeMode()) {
    case SizeMode::opacity:
        // The field and the mark are updated before delivery, so an owner that reads the bar from
        // inside onStyleChange sees the new value.
        selectedOpacity_ = opacityOptions()[i];
        markSelectedSizeOption();
        deliver(AnnotationStyleChange::opacity(selectedOpacity_));
        return;
    case SizeMode::counter:
        selectedCounterSize_ = AnnotationStyle::counterSizeOptions()[i];
        markSelectedSizeOption();
        deliver(AnnotationStyleChange::counterSize(selectedCounterSize_));
        return;
    case SizeMode::text:
    case SizeMode::stroke:
        // Stroke width and font size move together by position; only the one in use is delivered.
        setSelectedStrokeWidthValue(AnnotationStyle::strokeWidthOptions()[i]);
        setSelectedFontSizeValue(AnnotationStyle::fontSizeOptions()[i]);
        deliver(textMode_ ? AnnotationStyleChange::fontSize(selectedFontSize_)
                          : AnnotationStyleChange::strokeWidth(selectedStrokeWidth_));
        return;
    }
}

void CapturePropertiesBarView::colorSwatchClicked(ColorSwatchButton* sender) {
    if (sender)
        selectColor(sender->color());
}

// Shared by the swatches and the custom picker. The colour is delivered before the text
// decorations are adjusted to it, so the owner learns of the new colour first.
void CapturePropertiesBarView::selectColor(const QColor& color) {
    selectedColor_ = color;
    refreshColorSelection();
    deliver(AnnotationStyleChange::color(color));
    adjustTextDecorationsForColor(color);
}

void CapturePropertiesBarView::customColorClicked() {
    // Only on opening: the recent colours are reloaded before the picker is measured, so the
    // popover's size fits the current list. If it is already open, the same click closes it
    // through togglePopover().
    if (!colorPopover_->isShown()) {
        colorPickerView_->reloadRecentColors();
        colorPickerView_->adjustSize();
        colorPopover_->setContentSize(colorPickerView_->sizeHint());
    }
    togglePopover(colorPopover_, colorPickerView_, customColorButton_);
}

void CapturePropertiesBarView::counterDecrementClicked() {
    if (!counterValue_)
        return;
    // From 5 this gives 4. From 1 the clamp gives 1 again, and the check below returns without
    // delivering a change that changes nothing.
    const int next = std::max(1, *counterValue_ - 1);
    if (next == *counterValue_)
        return;
    counterValue_ = next;
    refreshCounterStepper();
    deliver(AnnotationStyleChange::counterValue(next));
}

void CapturePropertiesBarView::counterIncrementClicked() {
    if (!counterValue_)
        return;
    const int next = std::max(1, *counterValue_ + 1);
    if (next == *counterValue_)
        return;
    // As in the decrement, the number and the stepper are updated before delivery. Stepping from 1
    // to 2 also enables the minus button.
    counterValue_ = next;
    refreshCounterStepper();
    deliver(AnnotationStyleChange::counterValue(next));
}

void CapturePropertiesBarView::togglePopover(PopoverWindow* popover, QWidget* picker, QWidget* anchor) {
    if (!popover || !anchor)
        return;
    if (popover->isShown()) {
        popover->hide();
        return;
    }
    // Applies any pending layout first, because the popover is placed from the anchor's geometry
    // and a stale position would put it in the wrong spot.
    if (layout())
        layout()->activate();
    popover->showRelativeTo(anchor, anchor->rect(), PopoverWindow::Edge::above);
    // Focus moves after the popover is shown, so the keyboard goes to the picker. The picker is
    // optional; the anchor is not.
    if (picker)
        picker->setFocus(Qt::PopupFocusReason);
}

void CapturePropertiesBarView::closePopover(PopoverWindow* popover) {
    if (popover && popover->isShown())
        popover->hide();
}
