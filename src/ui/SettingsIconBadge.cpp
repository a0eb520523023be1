/*
 * Paints a rounded square in a faint version of the tint and leaves the symbol on top to a child
 * SymbolView. The tint feeds both: setTint hands it to the child and recomputes the stored
 * background, which paintEvent then fills. An appearance change refreshes that stored colour here,
 * while the child resolves its own tint whenever it paints.
 */
#include "ui/SettingsIconBadge.h"

#include "ui/SymbolView.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

SettingsIconBadge::SettingsIconBadge(const QString& symbol, qreal size, qreal cornerRadius, qreal pointSize,
                                     qreal iconSize, SymbolWeight weight, DynamicColor tintColor, QWidget* parent)
    : QWidget(parent), symbol_(symbol), pointSize_(pointSize), iconSize_(iconSize), tintColor_(tintColor),
      cornerRadius_(cornerRadius) {
    const int side = int(std::lround(size));
    setFixedSize(side, side);
    imageView_ = new SymbolView(symbol, pointSize, weight, tintColor, this);
    const int icon = int(std::lround(iconSize));
    // Integer division centres the icon box: a side of 28 with an icon of 17 gives an offset of 5,
    // and the odd pixel falls to the right and bottom.
    imageView_->setGeometry((side - icon) / 2, (side - icon) / 2, icon, icon);
    applySymbol(pointSize, weight);
    updateBackground();
}

void SettingsIconBadge::applySymbol(qreal pointSize, SymbolWeight weight) {
    pointSize_ = pointSize;
    imageView_->setSymbol(symbol_);
    imageView_->setPointSize(pointSize, weight);
    // The symbol's own size, capped by the icon box.
    imageView_->setIconSide(std::min<qreal>(IconSet::sideForPointSize(pointSize), iconSize_));
    imageView_->setTint(tintColor_);
}

void SettingsIconBadge::setTint(const DynamicColor& tint, qreal backgroundAlpha) {
    tintColor_ = tint;
    backgroundAlpha_ = backgroundAlpha;
    imageView_->setTint(tint);
    updateBackground();
}

void SettingsIconBadge::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

void SettingsIconBadge::updateBackground() {
    // paintEvent uses the stored colour as it is, so a change of tint, alpha or appearance has to
    // pass through here to become visible.
    background_ = tintColor_.withAlpha(backgroundAlpha_).resolve(Appearance::isDark(this));
    update();
}

void SettingsIconBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    painter.fillPath(path, background_);
}

void SettingsIconBadge::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        updateBackground();
}
