#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class AnnotationScreenColorSampler;
class ColorPreviewView;
class ColorSwatchButton;
class HexColorField;
class HueSliderView;
class QHBoxLayout;
class QLabel;
class QToolButton;
class SaturationBrightnessView;

// The free colour chooser behind the custom-colour button: a saturation/brightness square, a hue
// slider, a preview, a hexadecimal field, an eyedropper and the row of recent custom colours. Every
// colour it produces is opaque sRGB; it is the only control that records recent custom colours.
class AnnotationCustomColorPickerView : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationCustomColorPickerView(const QColor& selectedColor, QWidget* parent = nullptr);
    ~AnnotationCustomColorPickerView() override;

    // Told of each colour the user settles on; true for a discrete pick (a recent swatch, Return).
    std::function<void(const QColor&, bool isFinal)> onColorSelected;

    QColor selectedColor() const { return selectedColor_; }
    // Shows the colour; calls no callback.
    void setSelectedColor(const QColor& color);
    double hue() const { return hue_; }
    double saturation() const { return saturation_; }
    double brightness() const { return brightness_; }

    void updateDisplay();
    void reloadRecentColors();
    void setHSB(double hue, double saturation, double brightness, bool isFinal);

    void recentColorClicked(ColorSwatchButton* swatch);
    void eyedropperClicked();
    // The hexadecimal field's events, connected to its line edit.
    void hexCommitted();
    void hexEditingBegan();
    void hexTextChanged();
    void hexEditingEnded();

    SaturationBrightnessView* saturationBrightnessView() const { return saturationBrightnessView_; }
    HueSliderView* hueSlider() const { return hueSlider_; }
    ColorPreviewView* preview() const { return preview_; }
    HexColorField* hexField() const { return hexField_; }
    QToolButton* eyedropperButton() const { return eyedropperButton_; }
    QLabel* recentLabel() const { return recentLabel_; }
    const QList<ColorSwatchButton*>& recentSwatches() const { return recentSwatches_; }
    // The running eyedropper, if any.
    AnnotationScreenColorSampler* colorSampler() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildLayout();
    void settle(const QColor& color, bool isFinal);
    void applySampledColor(const QColor& color);
    void updateEyedropperIcon();

    QColor selectedColor_;
    double hue_ = 0;
    double saturation_ = 1;
    double brightness_ = 1;
    SaturationBrightnessView* saturationBrightnessView_;
    HueSliderView* hueSlider_;
    ColorPreviewView* preview_;
    HexColorField* hexField_;
    QToolButton* eyedropperButton_;
    QLabel* recentLabel_;
    QWidget* recentRow_;
    QHBoxLayout* recentRowLayout_ = nullptr;
    QList<ColorSwatchButton*> recentSwatches_;
    QPointer<AnnotationScreenColorSampler> colorSampler_;
};
