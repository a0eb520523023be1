#include "capture/chrome/AuraDimView.h"

#include <QPainter>

AuraDimView::AuraDimView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void AuraDimView::setDimPath(const QPainterPath& path, double alpha) {
    // The old and the new shape both change on screen; nothing animates between them.
    const QRect changed = (path_.boundingRect() | path.boundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    path_ = path;
    path_.setFillRule(Qt::OddEvenFill);
    alpha_ = alpha;
    update(changed);
}

void AuraDimView::paintEvent(QPaintEvent*) {
    if (path_.isEmpty() || alpha_ <= 0)
        return;
    QPainter painter(this);
    painter.fillPath(path_, QColor::fromRgbF(0, 0, 0, float(alpha_)));
}
