#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

class AnnotationColorPickerView;
class ColorPickerTriggerButton;
class PopoverWindow;

// A colour button that opens the swatch picker (without the no-colour choice) in a popover. Typing
// a code changes the colour live and keeps the popover open; a swatch or Return also closes it.
class AnnotationColorWell : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationColorWell(const QColor& color, QWidget* parent = nullptr);
    ~AnnotationColorWell() override;

    std::function<void(const QColor&)> onColorChanged;

    // The button's colour; the first palette colour when it has none.
    QColor color() const;
    // Shows the colour on the button and in the picker; reports nothing.
    void setColor(const QColor& color);

    bool isPopoverShown() const;
    void showPopover();
    void closePopover();
    // Runs exactly like a click on a swatch of that colour.
    void pick(const QColor& color);

    ColorPickerTriggerButton* colorButton() const { return colorButton_; }
    AnnotationColorPickerView* colorPickerView() const { return colorPickerView_; }
    PopoverWindow* colorPopover() const { return colorPopover_; }

    QSize sizeHint() const override { return {24, 24}; }
    void setToolTip(const QString& toolTip);
    void setAccessibleName(const QString& name);

Q_SIGNALS:
    // The control's action: a new colour was chosen.
    void colorChosen(const QColor& color);

protected:
    void changeEvent(QEvent* event) override;

private:
    void buttonClicked();
    void handlePick(const QColor& color, bool isFinal);

    ColorPickerTriggerButton* colorButton_;
    PopoverWindow* colorPopover_;
    AnnotationColorPickerView* colorPickerView_;
};
