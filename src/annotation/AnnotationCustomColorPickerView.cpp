/*
 * Lets the user choose a colour by knobs, typed code, recent swatch or screen sample, all sharing
 * selectedColor_ and the hue, saturation and brightness behind the knobs. A settled colour is
 * stored in selectedColor_ and shown by updateDisplay, then settle records it, rebuilds the recent
 * row and calls onColorSelected. Typing calls onColorSelected directly, so half-finished codes
 * stay out of the recent colours. Dragging reports nothing until the knob is released.
 */
#include "annotation/AnnotationCustomColorPickerView.h"

#include "annotation/AnnotationColorControlColors.h"
#include "annotation/AnnotationColorPreferences.h"
#include "annotation/AnnotationScreenColorSampler.h"
#include "annotation/ColorPreviewView.h"
#include "annotation/HexColorField.h"
#include "annotation/HueSliderView.h"
#include "annotation/SaturationBrightnessView.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "ui/ColorSwatchButton.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Hue is a fraction of a full turn, and the clamp keeps the slider's far end just below 1.
// Saturation and brightness are not clamped, so callers must pass 0 to 1; QColor returns an
// invalid colour for values outside that range.
QColor colorFromHSB(double hue, double saturation, double brightness) {
    return QColor::fromHsvF(float(std::clamp(hue, 0.0, 0.9999)), float(saturation), float(brightness), 1.f).toRgb();
}

// How long the hosting popover takes to leave the screen before the still is taken.
constexpr int kHideBeforeGrabMs = 150;

} // namespace

AnnotationCustomColorPickerView::AnnotationCustomColorPickerView(const QColor& selectedColor, QWidget* parent)
    : QWidget(parent), selectedColor_(selectedColor), saturationBrightnessView_(new SaturationBrightnessView(this)),
      hueSlider_(new HueSliderView(this)), preview_(new ColorPreviewView(this)), hexField_(new HexColorField(this)),
      eyedropperButton_(new QToolButton(this)), recentLabel_(new QLabel(tr("Recent"), this)),
      recentRow_(new QWidget(this)) {
    setFocusPolicy(Qt::StrongFocus);
    // The layout comes first because reloadRecentColors inserts into recentRowLayout_, which is
    // null until buildLayout creates it.
    buildLayout();
    updateDisplay();
    reloadRecentColors();
}

AnnotationCustomColorPickerView::~AnnotationCustomColorPickerView() {
    // A sampler that is still running is destroyed here, while the members of this view are still
    // intact.
    if (colorSampler_)
        delete colorSampler_.data();
}

AnnotationScreenColorSampler* AnnotationCustomColorPickerView::colorSampler() const {
    return colorSampler_.data();
}

void AnnotationCustomColorPickerView::buildLayout() {
    QPointer<AnnotationCustomColorPickerView> self(this);
    // The square reports only saturation and brightness, so the stored hue is added; the slider
    // below does the reverse.
    saturationBrightnessView_->onChange = [self](bool isFinal, double saturation, double brightness) {
        if (self)
            self->setHSB(self->hue_, saturation, brightness, isFinal);
    };
    hueSlider_->onChange = [self](bool isFinal, double hue) {
        if (self)
            self->setHSB(hue, self->saturation_, self->brightness_, isFinal);
    };

    QLineEdit* text = hexField_->textField();
    text->setFont(AnnotationColorControlColors::controlFont(this, 11.5, QFont::Medium, true));
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text->setPlaceholderText(QStringLiteral("#000000"));
    text->setAccessibleName(tr("Hex color"));
    // The filter is how this view learns of the field gaining and losing focus, see eventFilter.
    text->installEventFilter(this);
    // textEdited fires for user edits only, so the setText calls in updateDisplay do not loop back
    // into hexTextChanged.
    connect(text, &QLineEdit::textEdited, this, [this] { hexTextChanged(); });
    connect(text, &QLineEdit::returnPressed, this, [this] { hexCommitted(); });

    eyedropperButton_->setAutoRaise(true);
    eyedropperButton_->setToolTip(tr("Pick color from screen"));
    eyedropperButton_->setAccessibleName(tr("Pick color from screen"));
    eyedropperButton_->setCursor(Qt::PointingHandCursor);
    eyedropperButton_->setIconSize(QSize(16, 16));
    updateEyedropperIcon();
    connect(eyedropperButton_, &QToolButton::clicked, this, [this] { eyedropperClicked(); });

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    controls->addWidget(preview_, 0, Qt::AlignVCenter);
    controls->addWidget(hexField_, 1, Qt::AlignVCenter);
    controls->addWidget(eyedropperButton_, 0, Qt::AlignVCenter);

    recentLabel_->setTextFormat(Qt::PlainText);
    recentLabel_->setFont(AnnotationColorControlColors::controlFont(this, 11, QFont::Medium));
    recentRowLayout_ = new QHBoxLayout(recentRow_);
    recentRowLayout_->setContentsMargins(0, 0, 0, 0);
    recentRowLayout_->setSpacing(3);
    // The stretch stays the last item of the row and keeps the swatches packed to the left.
    recentRowLayout_->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(12);
    outer->addWidget(saturationBrightnessView_, 0, Qt::AlignLeft);
    outer->addWidget(hueSlider_, 0, Qt::AlignLeft);
    outer->addLayout(controls);
    // The recent label sits closer to its row than the other parts do to each other.
    auto* recent = new QVBoxLayout;
    recent->setSpacing(6);
    recent->addWidget(recentLabel_, 0, Qt::AlignLeft);
    recent->addWidget(recentRow_);
    outer->addLayout(recent);

    saturationBrightnessView_->setFixedSize(196, 124);
    hueSlider_->setFixedSize(196, 16);
    preview_->setFixedSize(28, 28);
    hexField_->setFixedSize(124, 28);
    eyedropperButton_->setFixedSize(28, 28);
    recentRow_->setFixedWidth(196);
    // The width is 196 for the content plus a margin of 12 on each side. The control row fills the
    // same 196: 28 + 8 + 124 + 8 + 28.
    setFixedWidth(220);
}

// The recent label's text colour is refreshed here too, since it uses the same system colour as
// the icon and must follow the same appearance changes.
void AnnotationCustomColorPickerView::updateEyedropperIcon() {
    const QColor secondary = Appearance::color(SystemColor::secondaryLabel, this);
    eyedropperButton_->setIcon(IconSet::icon(QStringLiteral("eyedropper"), secondary, 16));
    QPalette labelPalette = recentLabel_->palette();
    labelPalette.setColor(QPalette::WindowText, secondary);
    recentLabel_->setPalette(labelPalette);
}

void AnnotationCustomColorPickerView::setSelectedColor(const QColor& color) {
    selectedColor_ = color;
    updateDisplay();
}

void AnnotationCustomColorPickerView::updateDisplay() {
    preview_->setColor(selectedColor_);
    // Text being typed is left alone; rewriting it on each keystroke would change the code under
    // the user's cursor.
    if (!hexField_->isEditing())
        hexField_->textField()->setText(hexString(selectedColor_));

    // Keep the knobs where they are when they already describe the colour; greys keep their hue.
    if (hexString(colorFromHSB(hue_, saturation_, brightness_)) != hexString(selectedColor_) &&
        selectedColor_.isValid()) {
        // Reached only when the knobs give a different code from the selected colour. Dragging to
        // brightness 0 at saturation 0.7 gives black; the knobs still describe black, so
        // saturation stays 0.7 instead of falling to 0.
        const QColor hsv = selectedColor_.toRgb().toHsv();
        const double saturation = hsv.hsvSaturationF();
        const double brightness = hsv.valueF();
        // A colour without saturation or brightness has no meaningful hue, and Qt reports -1 for
        // it. Choosing a mid grey after hue 0.6 therefore sets saturation to 0 but leaves the
        // slider at 0.6.
        if (saturation > 0.001 && brightness > 0.001 && hsv.hsvHueF() >= 0)
            hue_ = hsv.hsvHueF();
        saturation_ = saturation;
        brightness_ = brightness;
    }
    saturationBrightnessView_->hue = hue_;
    saturationBrightnessView_->saturation = saturation_;
    saturationBrightnessView_->brightness = brightness_;
    saturationBrightnessView_->update();
    hueSlider_->hue = hue_;
    hueSlider_->update();

    for (ColorSwatchButton* swatch : recentSwatches_)
        swatch->setColorSelected(annotationColorsMatch(swatch->color(), selectedColor_));
}

void AnnotationCustomColorPickerView::setHSB(double hue, double saturation, double brightness, bool isFinal) {
    // The knob values are stored as given, not read back from the colour, so rounding to a colour
    // code cannot make a knob jump during a drag.
    hue_ = hue;
    saturation_ = saturation;
    brightness_ = brightness;
    saturationBrightnessView_->hue = hue;
    saturationBrightnessView_->saturation = saturation;
    saturationBrightnessView_->brightness = brightness;
    saturationBrightnessView_->update();
    hueSlider_->hue = hue;
    hueSlider_->update();

    const QColor color = colorFromHSB(hue, saturation, brightness);
    if (!isFinal) {
        // While dragging only the preview and the code follow the knob.
        preview_->setColor(color);
        if (!hexField_->isEditing())
            hexField_->textField()->setText(hexString(color));
        return;
    }
    // The selected colour changes only at the end of a drag; until then selectedColor() still
    // returns the earlier one.
    selectedColor_ = color;
    updateDisplay();
    // The end of a drag is passed on as not final, because true is kept for discrete picks.
    settle(color, false);
}

// Callers set selectedColor_ first, because the rebuilt swatches are compared with it to mark the
// match. The callback comes last, so listeners see the finished state.
void AnnotationCustomColorPickerView::settle(const QColor& color, bool isFinal) {
    AnnotationColorPreferences::recordRecentCustomColor(color);
    reloadRecentColors();
    if (onColorSelected)
        onColorSelected(color, isFinal);
}

void AnnotationCustomColorPickerView::reloadRecentColors() {
    for (ColorSwatchButton* swatch : recentSwatches_) {
        recentRowLayout_->removeWidget(swatch);
        // A click on a swatch leads here through settle, so the swatch may still be emitting its
        // signal; deleteLater keeps it alive until control is back in the event loop.
        swatch->deleteLater();
    }
    recentSwatches_.clear();
    const QList<QColor> colors = AnnotationColorPreferences::recentCustomColors();
    for (const QColor& color : colors) {
        auto* swatch = new ColorSwatchButton(color, 22, recentRow_);
        swatch->setToolTip(hexString(color));
        swatch->setAccessibleName(hexString(color));
        swatch->setColorSelected(annotationColorsMatch(color, selectedColor_));
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { recentColorClicked(swatch); });
        // The number of swatches added so far is the next free index, which puts each one after
        // its predecessors and before the stretch.
        recentRowLayout_->insertWidget(int(recentSwatches_.size()), swatch, 0, Qt::AlignVCenter);
        recentSwatches_.append(swatch);
    }
    // With no recent colours both the label and the row disappear, and adjustSize then fits the
    // view to what is left.
    recentLabel_->setVisible(!colors.isEmpty());
    recentRow_->setVisible(!colors.isEmpty());
    adjustSize();
}

void AnnotationCustomColorPickerView::recentColorClicked(ColorSwatchButton* swatch) {
    // The colour is copied before settle, which replaces the whole row, including this swatch.
    const QColor color = swatch->color();
    selectedColor_ = color;
    updateDisplay();
    settle(color, true);
}

void AnnotationCustomColorPickerView::eyedropperClicked() {
    // A second click drops the sampler that is still running and starts afresh.
    if (colorSampler_)
        delete colorSampler_.data();
    auto* sampler = new AnnotationScreenColorSampler(this);
    colorSampler_ = sampler;

    // The picker usually sits in a popover; it leaves the screen so that the still shows what is
    // under it, and comes back when sampling ends.
    QPointer<QWidget> host = window();
    // Only a visible popup that hosts this view is hidden; an ordinary window stays, and so does
    // the view when it is its own window.
    const bool hideHost = host && host != this && host->isVisible() && host->windowType() == Qt::Popup;
    if (hideHost)
        host->hide();
    QPointer<AnnotationCustomColorPickerView> self(this);
    // The host is shown again before the result is checked, so it also returns when sampling ends
    // without a colour.
    auto handler = [self, host, hideHost](const std::optional<QColor>& sampled) {
        if (hideHost && host)
            host->show();
        if (!sampled || !sampled->isValid())
            return;
        const QColor rgb = sampled->toRgb();
        const float red = rgb.redF(), green = rgb.greenF(), blue = rgb.blueF();
        // Applying the colour waits for the next turn of the event loop, so the sampler's callback
        // has returned before its pointer is cleared and listeners run. The colour is rebuilt with
        // alpha 1, which drops any transparency in the sample.
        QTimer::singleShot(0, qApp, [self, red, green, blue] {
            if (!self)
                return;
            self->colorSampler_.clear();
            self->applySampledColor(QColor::fromRgbF(red, green, blue, 1.f));
        });
    };
    QPointer<AnnotationScreenColorSampler> guard(sampler);
    // The sampler is the timer's context object, so deleting it during the delay cancels the
    // start. Without a hidden host there is nothing to wait for and the delay is 0.
    QTimer::singleShot(hideHost ? kHideBeforeGrabMs : 0, sampler, [guard, handler] {
        if (guard)
            guard->start(handler);
    });
}

void AnnotationCustomColorPickerView::applySampledColor(const QColor& color) {
    selectedColor_ = color;
    updateDisplay();
    settle(color, false);
}

void AnnotationCustomColorPickerView::hexEditingBegan() {
    hexField_->setEditing(true);
}

void AnnotationCustomColorPickerView::hexTextChanged() {
    // Text that does not parse yet is ignored, so the last valid colour stays selected while the
    // user types.
    const auto color = colorFromHex(hexField_->textField()->text());
    if (!color)
        return;
    selectedColor_ = *color;
    updateDisplay();
    if (onColorSelected)
        onColorSelected(*color, false);
}

void AnnotationCustomColorPickerView::hexCommitted() {
    const auto color = colorFromHex(hexField_->textField()->text());
    if (!color) {
        // A bad code on Return restores the text of the selected colour and reports nothing.
        hexField_->textField()->setText(hexString(selectedColor_));
        QApplication::beep();
        return;
    }
    selectedColor_ = *color;
    updateDisplay();
    // The colour may already have been reported while typing; this call records it as recent and
    // marks it as final.
    settle(*color, true);
}

void AnnotationCustomColorPickerView::hexEditingEnded() {
    hexField_->setEditing(false);
    // Leaving the field replaces only text that does not parse; a valid code stays as typed and is
    // not recorded as recent.
    if (!colorFromHex(hexField_->textField()->text()))
        hexField_->textField()->setText(hexString(selectedColor_));
}

bool AnnotationCustomColorPickerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hexField_->textField()) {
        if (event->type() == QEvent::FocusIn)
            hexEditingBegan();
        else if (event->type() == QEvent::FocusOut)
            hexEditingEnded();
    }
    // The focus events are only observed and passed on, so the line edit still handles them
    // itself.
    return QWidget::eventFilter(watched, event);
}

void AnnotationCustomColorPickerView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        updateEyedropperIcon();
}
