#pragma once

#include <QColor>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class ColorPreviewView;
class ColorSwatchButton;
class HexColorField;
class NoneColorButton;

// The small swatch picker shown in colour popovers: a preview, a hexadecimal field, an optional
// no-colour button and a grid of 16 fixed colours. Every pick is reported with a final flag: true
// for a discrete pick (after which a hosting popover closes), false for a live change while typing.
class AnnotationColorPickerView : public QWidget {
    Q_OBJECT
public:
    // The picker's fixed size, also the content size of its popover.
    static QSize fixedPickerSize() { return {196, 144}; }

    AnnotationColorPickerView(const std::optional<QColor>& selectedColor, bool allowsNone, QWidget* parent = nullptr);
    ~AnnotationColorPickerView() override;

    // The 16 swatch colours in grid order.
    static const QList<QColor>& swatchColors();

    bool allowsNone() const { return allowsNone_; }
    // Told of every pick of a real colour.
    std::function<void(const QColor&, bool isFinal)> onColorSelected;
    // Told of every pick, including no colour.
    std::function<void(const std::optional<QColor>&, bool isFinal)> onNullableColorSelected;

    const std::optional<QColor>& selectedColor() const { return selectedColor_; }
    // Shows the colour; calls no callback.
    void setSelectedColor(const std::optional<QColor>& color);
    // Sets the colour, shows it and reports it.
    void selectColor(const std::optional<QColor>& color, bool isFinal);
    void refreshSelection();

    ColorPreviewView* preview() const { return preview_; }
    HexColorField* hexField() const { return hexField_; }
    NoneColorButton* noneButton() const { return noneButton_; }
    const QList<ColorSwatchButton*>& swatchButtons() const { return swatchButtons_; }

    // The hexadecimal field's events, connected to its line edit.
    void hexCommitted();
    void hexEditingBegan();
    void hexTextChanged();
    void hexEditingEnded();
    void noneClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSubviews();
    void swatchClicked(ColorSwatchButton* swatch);
    QString fieldText() const;
    bool isNoColorWord(const QString& text, bool allowEmpty) const;
    void showSelectedColorText();

    bool allowsNone_;
    std::optional<QColor> selectedColor_;
    ColorPreviewView* preview_;
    HexColorField* hexField_;
    NoneColorButton* noneButton_;
    QList<ColorSwatchButton*> swatchButtons_;
};
