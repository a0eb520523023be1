/*
 * Draws a themed frame around a frameless line edit and keeps both in step with the editing flag
 * and the system appearance. Both setEditing and changeEvent go through updateAppearance, which
 * recolours the text and schedules the repaint in which paintEvent picks the frame's colours and
 * width from the same flag.
 */
#include "annotation/HexColorField.h"

#include "annotation/AnnotationColorControlColors.h"
#include "platform/Appearance.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

HexColorField::HexColorField(QWidget* parent) : QWidget(parent), textField_(new QLineEdit(this)) {
    textField_->setFrame(false);
    textField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    textField_->setFixedHeight(18);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(9, 0, 9, 0);
    layout->addWidget(textField_, 1, Qt::AlignVCenter);
    updateAppearance();
}

void HexColorField::setEditing(bool editing) {
    editing_ = editing;
    updateAppearance();
}

void HexColorField::updateAppearance() {
    // The line edit draws no background; the frame around it carries the look.
    QPalette fieldPalette = textField_->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    fieldPalette.setColor(QPalette::Text, editing_ ? AnnotationColorControlColors::label(this)
                                                   : AnnotationColorControlColors::secondaryLabel(this));
    // The colour is stored in the child's palette as a fixed value, so a theme change needs this
    // method to run again.
    textField_->setPalette(fieldPalette);
    update();
}

void HexColorField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        updateAppearance();
}

void HexColorField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double borderWidth = editing_ ? 1.5 : 1;
    QPainterPath shape;
    // A stroke is centred on its path: an inset of 0.75 for the 1.5 border, or 0.5 for the 1
    // border, keeps the whole line inside the widget.
    const double inset = borderWidth / 2;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6, 6);
    painter.fillPath(shape, AnnotationColorControlColors::label(this, editing_ ? 0.075 : 0.05));
    const QColor border =
        editing_ ? AnnotationColorControlColors::accent(this) : AnnotationColorControlColors::separator(this, 0.32);
    painter.strokePath(shape, QPen(border, borderWidth));
}
