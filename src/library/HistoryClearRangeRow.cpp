/*
 * Builds one selectable row out of three labels laid over a button that paints its own background.
 * Toggling the button or changing the appearance runs refresh, which restyles the labels and asks
 * for a repaint; entering and leaving with the pointer only flips hovered_ and repaints. The paint
 * step reads the checked state and hovered_ afresh each time, so no fill colour is stored.
 */
#include "library/HistoryClearRangeRow.h"

#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

HistoryClearRangeRow::HistoryClearRangeRow(const QString& title, int count, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setText(title);
    setAccessibleName(QStringLiteral("%1, %2 screenshots").arg(title).arg(count));
    setFixedHeight(28);
    checkmark_ = new QLabel;
    checkmark_->setFixedWidth(14);
    title_ = new QLabel(title);
    title_->setTextFormat(Qt::PlainText);
    count_ = new QLabel(QString::number(count));
    count_->setTextFormat(Qt::PlainText);
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = Appearance::systemFont(12);
    digits.setStyleHint(QFont::Monospace);
    count_->setFont(digits);
    // The labels let mouse events through to the row, so the whole of it acts as one button.
    for (QLabel* label : {checkmark_, title_, count_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 10, 0);
    layout->setSpacing(6);
    layout->addWidget(checkmark_);
    layout->addWidget(title_);
    layout->addStretch(1);
    layout->addWidget(count_);
    connect(this, &QAbstractButton::toggled, this, &HistoryClearRangeRow::refresh);
    // A new row has not been toggled yet, so the unchecked look has to be applied by hand.
    refresh();
}

void HistoryClearRangeRow::refresh() {
    const bool dark = Appearance::isDark(this);
    const QColor accent = Appearance::color(SystemColor::controlAccent, dark);
    // The mark keeps its room when hidden, so the titles stay in one column.
    checkmark_->setPixmap(isChecked() ? IconSet::pixmap(QStringLiteral("checkmark"), 11, accent, SymbolWeight::semibold,
                                                        devicePixelRatioF())
                                      : QPixmap());
    title_->setFont(Appearance::systemFont(13, isChecked() ? QFont::Medium : QFont::Normal));
    QPalette countPalette = count_->palette();
    countPalette.setColor(QPalette::WindowText, Appearance::color(SystemColor::tertiaryLabel, dark));
    count_->setPalette(countPalette);
    update();
}

void HistoryClearRangeRow::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::isDark(this);
    QColor fill;
    // The checked tint wins over the hover tint, so pointing at the chosen row does not change it.
    if (isChecked())
        fill = Appearance::withAlpha(Appearance::color(SystemColor::controlAccent, dark), 0.14);
    else if (hovered_)
        fill = Appearance::withAlpha(Appearance::color(SystemColor::label, dark), 0.05);
    // A default QColor is invalid, which here means neither checked nor hovered: the parent's
    // background shows through.
    if (!fill.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(shape, fill);
}

void HistoryClearRangeRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HistoryClearRangeRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void HistoryClearRangeRow::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // refresh changes the fonts and palettes of the labels, not of the row, so it does not bring
    // the row back here.
    if (Appearance::isAppearanceChange(event))
        refresh();
}
