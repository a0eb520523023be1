/*
 * Ties a trigger button to a colour picker shown in a popover. The button holds the current
 * colour: color() reads it from there, and no second copy is kept here. A choice made in the
 * picker comes back through onColorSelected to handlePick, which updates both widgets before
 * telling listeners. setColor makes the same two updates without going through handlePick, so it
 * notifies nobody.
 */
#include "annotation/AnnotationColorWell.h"

#include "annotation/AnnotationColorPickerView.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/ColorPickerTriggerButton.h"
#include "ui/PopoverWindow.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

AnnotationColorWell::AnnotationColorWell(const QColor& color, QWidget* parent)
    : QWidget(parent),
      colorButton_(new ColorPickerTriggerButton(ColorPickerTriggerButton::ButtonStyle::standard, this)),
      colorPopover_(new PopoverWindow(this)), colorPickerView_(new AnnotationColorPickerView(color, false)) {
    setFixedSize(24, 24);
    colorButton_->setColor(color);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(colorButton_);
    connect(colorButton_, &QAbstractButton::clicked, this, [this] { buttonClicked(); });

    colorPopover_->setContentWidget(colorPickerView_);
    colorPopover_->setContentSize(AnnotationColorPickerView::fixedPickerSize());
    // The callback is stored in the picker, so it holds a guarded pointer and does nothing once
    // this well is gone.
    QPointer<AnnotationColorWell> self(this);
    colorPickerView_->onColorSelected = [self](const QColor& picked, bool isFinal) {
        if (self)
            self->handlePick(picked, isFinal);
    };
}

AnnotationColorWell::~AnnotationColorWell() = default;

QColor AnnotationColorWell::color() const {
    if (const auto& shown = colorButton_->color())
        return *shown;
    // An empty palette falls back to red, because first() must not be called on an empty list.
    const QList<QColor>& builtIn = AnnotationStyle::palette();
    return builtIn.isEmpty() ? QColor(Qt::red) : builtIn.first();
}

void AnnotationColorWell::setColor(const QColor& color) {
    colorButton_->setColor(color);
    colorPickerView_->setSelectedColor(color);
}

bool AnnotationColorWell::isPopoverShown() const {
    return colorPopover_->isShown();
}

void AnnotationColorWell::buttonClicked() {
    if (isPopoverShown())
        closePopover();
    else
        showPopover();
}

void AnnotationColorWell::showPopover() {
    if (isPopoverShown() || !colorButton_->window() || !colorButton_->window()->isVisible())
        return;
    // The picker takes over the button's colour before it appears, so the popover opens on the
    // current choice.
    colorPickerView_->setSelectedColor(color());
    colorPopover_->showRelativeTo(colorButton_, colorButton_->rect(), PopoverWindow::Edge::below);
    colorPickerView_->setFocus(Qt::PopupFocusReason);
}

void AnnotationColorWell::closePopover() {
    if (isPopoverShown())
        colorPopover_->close();
}

void AnnotationColorWell::pick(const QColor& color) {
    colorPickerView_->selectColor(color, true);
}

void AnnotationColorWell::handlePick(const QColor& color, bool isFinal) {
    colorButton_->setColor(color);
    colorPickerView_->setSelectedColor(color);
    // Listeners run after both widgets have the new colour, so they can read color() at once; a
    // final pick closes the popover only after they return.
    if (onColorChanged)
        onColorChanged(color);
    Q_EMIT colorChosen(color);
    if (isFinal)
        closePopover();
}

void AnnotationColorWell::setToolTip(const QString& toolTip) {
    // QWidget::setToolTip is not virtual, so this version runs only when called through
    // AnnotationColorWell.
    QWidget::setToolTip(toolTip);
    colorButton_->setToolTip(toolTip);
}

void AnnotationColorWell::setAccessibleName(const QString& name) {
    QWidget::setAccessibleName(name);
    colorButton_->setAccessibleName(name);
}

void AnnotationColorWell::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A button disabled explicitly is not re-enabled along with its parent, so this must run for
    // both directions of the change.
    if (event->type() == QEvent::EnabledChange)
        colorButton_->setEnabled(isEnabled());
}
