/*
 * Fetches the symbol image at each paint from the stored name, size, weight and tint. The setters
 * store a value and ask for a repaint, and those that affect the size also call updateGeometry so
 * that layouts ask for sizeHint again.
 */
#include "ui/SymbolView.h"

#include <QPainter>
#include <cmath>

SymbolView::SymbolView(const QString& symbol, qreal pointSize, SymbolWeight weight, DynamicColor tint, QWidget* parent)
    : QWidget(parent), symbol_(symbol), pointSize_(pointSize), weight_(weight), tint_(tint) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void SymbolView::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

void SymbolView::setTint(const DynamicColor& tint) {
    tint_ = tint;
    update();
}

void SymbolView::setPointSize(qreal pointSize, SymbolWeight weight) {
    pointSize_ = pointSize;
    weight_ = weight;
    updateGeometry();
    update();
}

void SymbolView::setIconSide(qreal side) {
    side_ = side;
    updateGeometry();
    update();
}

bool SymbolView::hasImage() const {
    return !symbol_.isEmpty() && (allowFallback_ || IconSet::contains(symbol_));
}

QSize SymbolView::sizeHint() const {
    // Rounded up so that a fractional side fits: 16.5 gives 17. A side of 0 means none was set,
    // and the point size decides.
    const int s = side_ > 0 ? int(std::ceil(side_)) : IconSet::sideForPointSize(pointSize_);
    return {s, s};
}

void SymbolView::paintEvent(QPaintEvent*) {
    if (!hasImage())
        return;
    // The view's own size is the upper limit: a side of 20 in a view of 16 by 24 is drawn at 16,
    // offset by 0 and 4.
    const qreal side = std::min<qreal>({side_ > 0 ? side_ : IconSet::sideForPointSize(pointSize_),
                                        qreal(width()), qreal(height())});
    const QImage img = IconSet::image(symbol_, side, tint_.resolve(Appearance::isDark(this)), weight_,
                                      devicePixelRatioF());
    QPainter painter(this);
    painter.drawImage(QPointF((width() - side) / 2, (height() - side) / 2), img);
}
