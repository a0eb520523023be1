/*
 * Declares a bar widget whose whole state is a handful of values, three mode flags and the widgets
 * that display them. The setters and configure() bring state in silently, the click methods change
 * it and report through onStyleChange, and the refresh methods redraw from the fields without
 * altering them. The refresh methods are public along with the click methods, so the owner or a
 * test can drive the bar without real mouse events. All child widgets exist once the constructor
 * returns.
 */
#pragma once

#include "annotation/AnnotationItem.h"
#include "annotation/AnnotationTool.h"
#include "capture/chrome/TextEffect.h"

#include <QColor>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class AnnotationColorPickerView;
class AnnotationCustomColorPickerView;
class AnnotationStyleChange;
class CaptureGlassSurfaceView;
class ColorPickerTriggerButton;
class ColorSwatchButton;
class CustomColorButton;
class PopoverWindow;
class QLabel;
class SizeOptionButton;
class StepperGlyphButton;
class TextEffectButton;
struct AnnotationStyle;

// The small style bar beside the capture toolbar (and in the editor's canvas): sizes, colours, text
// effects and the counter stepper of the active tool or the selected item. It never edits annotations:
// every user choice is reported as one AnnotationStyleChange, and nothing the owner sets through
// configure() or the setters is reported back. Always drawn in the light appearance.
class CapturePropertiesBarView : public QWidget {
    Q_OBJECT
public:
    // Names the decoration a colour applies to. The pickers treat the two as alternatives: picking
    // a colour for one removes the other.
    enum class TextDecoration { background, outline };
    // What the four size buttons currently stand for. It is derived from the mode flags by
    // sizeMode() and not stored.
    enum class SizeMode { stroke, text, opacity, counter };

    // Equal to propertiesHeight in CaptureOverlayChromeLayout, which reserves the bar's place in
    // the overlay. Change both together, or the bar no longer fits its rect.
    static constexpr int barHeight = 34;

    explicit CapturePropertiesBarView(QWidget* parent = nullptr);
    ~CapturePropertiesBarView() override;

    // May be left empty. For size, colour and counter choices it runs after the fields are
    // updated, so the getters already return the new values.
    std::function<void(const AnnotationStyleChange&)> onStyleChange;
    // Runs after the bar has resized itself, for example when the stepper appears or the colours
    // are hidden. The owner can place the bar again from its current size. May be empty.
    std::function<void()> onPreferredSizeChanged;

    // The lists are function-local statics, so the returned references stay valid for callers to
    // keep.
    static const QList<double>& opacityOptions();
    static const QList<double>& textStrokeWidthOptions();
    // The index of the option nearest to value; a tie keeps the lower index; none for an empty list.
    static std::optional<int> nearestOptionIndex(const QList<double>& options, double value);
    static bool isLightAnnotationColor(const QColor& color);
    static QColor contrastingTextBackground(const QColor& color);
    static QColor paletteDarkColor();

    // Shows the options of the tool, or of the selected item when there is one.
    void configure(const std::optional<AnnotationItem>& selectedItem, AnnotationTool tool, const AnnotationStyle& style,
                   std::optional<int> nextCounterNumber);

    // Mode setters: switch the size group's mode and show the value.
    void setSelectedStrokeWidth(double width);
    // Clamps to 0 through 1, unlike setSelectedOpacityValue() below.
    void setSelectedOpacity(double opacity);
    // Clears counter mode but not opacity mode, which sizeMode() would put first; turn opacity off
    // before calling this.
    void setSelectedFontSize(double size);
    // Sets the size of the badge, not its number; the number goes through setCounterValue().
    void setSelectedCounterSize(double size);

    // Field values; writing one re-marks the size options without changing the mode.
    double selectedStrokeWidth() const { return selectedStrokeWidth_; }
    double selectedOpacity() const { return selectedOpacity_; }
    double selectedFontSize() const { return selectedFontSize_; }
    double selectedCounterSize() const { return selectedCounterSize_; }
    void setSelectedStrokeWidthValue(double value);
    void setSelectedOpacityValue(double value);
    void setSelectedFontSizeValue(double value);
    void setSelectedCounterSizeValue(double value);

    const QColor& selectedColor() const { return selectedColor_; }
    // Shows a colour without reporting it, whereas selectColor() reports it and adjusts the text
    // decorations too.
    void setSelectedColor(const QColor& color);
    const std::optional<QColor>& selectedTextBackgroundColor() const { return selectedTextBackgroundColor_; }
    const std::optional<QColor>& selectedTextStrokeColor() const { return selectedTextStrokeColor_; }
    double selectedTextStrokeWidth() const { return selectedTextStrokeWidth_; }
    void setSelectedTextBackgroundColor(const std::optional<QColor>& color);
    void setSelectedTextStrokeColor(const std::optional<QColor>& color);
    void setSelectedTextStrokeWidth(double width);
    const std::optional<QColor>& lastTextBackgroundColor() const { return lastTextBackgroundColor_; }
    const std::optional<QColor>& lastTextStrokeColor() const { return lastTextStrokeColor_; }

    bool isTextMode() const { return textMode_; }
    bool isOpacityMode() const { return opacityMode_; }
    bool isCounterMode() const { return counterMode_; }
    bool isColorHidden() const { return colorHidden_; }
    // The plain mode switches act on one flag each and do not clear the others. The setSelected...
    // setters above are the usual way to change mode, as they bring the value along.
    void setTextMode(bool on);
    void setOpacityMode(bool on);
    void setCounterMode(bool on);
    // Hiding also closes the colour popover, and a change in either direction resizes the bar.
    void setColorHidden(bool hidden);
    // Checks opacity, then counter, then text, and falls back to stroke.
    SizeMode sizeMode() const;
    std::optional<int> counterValue() const { return counterValue_; }
    // Values below 1 become 1. An empty value hides the stepper, and a number shows it only in
    // counter mode.
    void setCounterValue(std::optional<int> value);

    // Also recolours the size glyphs and refreshes the text effects, since both depend on the
    // selected colour.
    void refreshColorSelection();
    void refreshTextEffects();
    void refreshSizeOptionGlyphs();
    // Call after changing a value or the mode; it marks the nearest option and leaves the value
    // alone.
    void markSelectedSizeOption();
    void refreshCounterStepper();
    TextEffect currentTextEffect() const;

    // What the user does; the buttons are connected to these.
    void sizeOptionClicked(SizeOptionButton* sender);
    void colorSwatchClicked(ColorSwatchButton* sender);
    void customColorClicked();
    // Does nothing without a counter value or when the number is already 1.
    void counterDecrementClicked();
    void counterIncrementClicked();
    void textEffectClicked(TextEffectButton* sender);
    void textEffectColorClicked();
    void textStrokeWidthClicked(SizeOptionButton* sender);
    // The user's path for a colour, from a swatch or the custom picker: updates the bar, then
    // reports.
    void selectColor(const QColor& color);
    void applyTextEffect(TextEffect effect);
    void setTextDecorationColor(const std::optional<QColor>& color, TextDecoration decoration);
    // Closes the popover if it is open, otherwise shows it above the anchor. A null popover or
    // anchor is ignored; a null picker only means that focus isn't moved.
    void togglePopover(PopoverWindow* popover, QWidget* picker, QWidget* anchor);

    // The parts, for owners and tests.
    CaptureGlassSurfaceView* glassSurface() const { return glassSurface_; }
    // In index order, 0 to 3, matching the positions in the option lists.
    const QList<SizeOptionButton*>& sizeButtons() const { return sizeButtons_; }
    QWidget* sizeGroup() const { return sizeGroup_; }
    QWidget* colorStack() const { return colorStack_; }
    // In palette order; the custom colour button is not part of this list.
    const QList<ColorSwatchButton*>& colorSwatches() const { return colorSwatches_; }
    CustomColorButton* customColorButton() const { return customColorButton_; }
    QWidget* textEffectStack() const { return textEffectStack_; }
    const QList<TextEffectButton*>& textEffectButtons() const { return textEffectButtons_; }
    ColorPickerTriggerButton* textEffectColorButton() const { return textEffectColorButton_; }
    const QList<SizeOptionButton*>& textStrokeWidthButtons() const { return textStrokeWidthButtons_; }
    QWidget* counterStepper() const { return counterStepper_; }
    StepperGlyphButton* counterDecrementButton() const { return counterDecrementButton_; }
    StepperGlyphButton* counterIncrementButton() const { return counterIncrementButton_; }
    QLabel* counterValueLabel() const { return counterValueLabel_; }
    PopoverWindow* colorPopover() const { return colorPopover_; }
    PopoverWindow* textBgPopover() const { return textBgPopover_; }
    PopoverWindow* textStrokePopover() const { return textStrokePopover_; }
    AnnotationCustomColorPickerView* colorPickerView() const { return colorPickerView_; }
    AnnotationColorPickerView* textBgColorPickerView() const { return textBgColorPickerView_; }
    AnnotationColorPickerView* textStrokeColorPickerView() const { return textStrokeColorPickerView_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Called once from the constructor; calls setUpPopovers() before the first refresh.
    void setUpViews();
    void setUpPopovers();
    QWidget* makeTextEffectStack();
    QWidget* makeOutlineWidthView();
    // The part of configure() for a selected item. configure() decides colour visibility again
    // afterwards.
    void configureForItem(const AnnotationItem& item, bool opacityFlag);
    void takeTextDecorations(const std::optional<QColor>& background, const std::optional<QColor>& stroke,
                             double strokeWidth);
    void refreshTextEffectVisibility();
    void removeTextDecoration(TextDecoration decoration);
    void adjustTextDecorationsForColor(const QColor& color);
    QColor contrastingOutlineColor(const std::optional<QColor>& remembered) const;
    // Passes a change to onStyleChange if one is set.
    void deliver(const AnnotationStyleChange& change);
    void preferredSizeChanged();
    void closePopover(PopoverWindow* popover);

    // The four sizes are kept side by side, so switching mode does not lose the others. Each may
    // hold a value that is not among the options.
    double selectedStrokeWidth_ = 4;
    double selectedOpacity_ = 1;
    double selectedFontSize_ = 18;
    QColor selectedColor_;
    std::optional<QColor> selectedTextBackgroundColor_;
    std::optional<QColor> selectedTextStrokeColor_;
    double selectedTextStrokeWidth_ = 2;
    // More than one flag can be set during a switch; read sizeMode() for the mode in effect.
    bool textMode_ = false;
    bool opacityMode_ = false;
    bool counterMode_ = false;
    double selectedCounterSize_ = 15;
    // Empty means there is no number to step, and the stepper stays hidden even in counter mode.
    std::optional<int> counterValue_;
    bool colorHidden_ = false;
    std::optional<QColor> lastTextBackgroundColor_;
    std::optional<QColor> lastTextStrokeColor_;

    // The widget pointers from here on are filled in while the bar is being constructed. The null
    // defaults let refreshColorSelection() test whether the colour picker exists yet.
    CaptureGlassSurfaceView* glassSurface_ = nullptr;
    QWidget* sizeGroup_ = nullptr;
    QList<SizeOptionButton*> sizeButtons_;
    QWidget* colorStack_ = nullptr;
    QList<ColorSwatchButton*> colorSwatches_;
    CustomColorButton* customColorButton_ = nullptr;
    QWidget* textEffectStack_ = nullptr;
    QList<TextEffectButton*> textEffectButtons_;
    ColorPickerTriggerButton* textEffectColorButton_ = nullptr;
    QList<SizeOptionButton*> textStrokeWidthButtons_;
    QWidget* counterStepper_ = nullptr;
    StepperGlyphButton* counterDecrementButton_ = nullptr;
    StepperGlyphButton* counterIncrementButton_ = nullptr;
    QLabel* counterValueLabel_ = nullptr;
    PopoverWindow* colorPopover_ = nullptr;
    AnnotationCustomColorPickerView* colorPickerView_ = nullptr;
    PopoverWindow* textBgPopover_ = nullptr;
    AnnotationColorPickerView* textBgColorPickerView_ = nullptr;
    PopoverWindow* textStrokePopover_ = nullptr;
    AnnotationColorPickerView* textStrokeColorPickerView_ = nullptr;
};
