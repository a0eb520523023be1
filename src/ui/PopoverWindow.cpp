#include "ui/PopoverWindow.h"

#include "platform/Appearance.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int kBorder = 1;
constexpr int kGap = 4;

} // namespace

PopoverWindow::PopoverWindow(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    layout->setSpacing(0);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void PopoverWindow::setContentWidget(QWidget* content) {
    if (content_ == content)
        return;
    if (content_)
        content_->deleteLater();
    content_ = content;
    if (content)
        layout()->addWidget(content);
}

void PopoverWindow::setContentSize(const QSize& size) {
    contentSize_ = size;
    if (content_ && size.isValid())
        content_->setFixedSize(size);
    resize(panelSize());
}

QSize PopoverWindow::panelSize() const {
    QSize inner = contentSize_;
    if (!inner.isValid() && content_)
        inner = content_->sizeHint();
    if (!inner.isValid())
        inner = QSize(0, 0);
    return inner + QSize(2 * kBorder, 2 * kBorder);
}

QRect PopoverWindow::placement(const QRect& anchorGlobal, const QSize& panelSize, Edge preferredEdge,
                               const QRect& available) {
    const int centeredX = anchorGlobal.center().x() - panelSize.width() / 2;
    const int centeredY = anchorGlobal.center().y() - panelSize.height() / 2;
    const QRect below(QPoint(centeredX, anchorGlobal.bottom() + 1 + kGap), panelSize);
    const QRect above(QPoint(centeredX, anchorGlobal.top() - kGap - panelSize.height()), panelSize);
    const QRect leading(QPoint(anchorGlobal.left() - kGap - panelSize.width(), centeredY), panelSize);
    const QRect trailing(QPoint(anchorGlobal.right() + 1 + kGap, centeredY), panelSize);

    QRect chosen;
    switch (preferredEdge) {
    case Edge::below:
        chosen = (below.bottom() <= available.bottom() || above.top() < available.top()) ? below : above;
        break;
    case Edge::above:
        chosen = (above.top() >= available.top() || below.bottom() > available.bottom()) ? above : below;
        break;
    case Edge::leading:
        chosen = (leading.left() >= available.left() || trailing.right() > available.right()) ? leading : trailing;
        break;
    case Edge::trailing:
        chosen = (trailing.right() <= available.right() || leading.left() < available.left()) ? trailing : leading;
        break;
    }
    // Slide along the edge to stay on the screen.
    if (available.isValid()) {
        chosen.moveLeft(std::clamp(chosen.left(), available.left(),
                                   std::max(available.left(), available.right() + 1 - chosen.width())));
        chosen.moveTop(std::clamp(chosen.top(), available.top(),
                                  std::max(available.top(), available.bottom() + 1 - chosen.height())));
    }
    return chosen;
}

void PopoverWindow::showRelativeTo(QWidget* anchor, const QRect& anchorRect, Edge preferredEdge) {
    if (isVisible() || !anchor || !anchor->window() || !anchor->window()->isVisible())
        return;
    const QRect anchorGlobal(anchor->mapToGlobal(anchorRect.topLeft()), anchorRect.size());
    QScreen* screen = anchor->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    anchor_ = anchor;
    anchorRect_ = anchorRect;
    setGeometry(placement(anchorGlobal, panelSize(), preferredEdge, available));
    show();
}

void PopoverWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Appearance::color(SystemColor::windowBackground, this));
    painter.setPen(Appearance::withAlpha(Appearance::color(SystemColor::label, this), 0.25));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PopoverWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    Q_EMIT closed();
}

void PopoverWindow::showEvent(QShowEvent* event) {
    setAttribute(Qt::WA_NoMouseReplay, false);
    QWidget::showEvent(event);
}

void PopoverWindow::mousePressEvent(QMouseEvent* event) {
    // A click on the control that opened the panel only closes it; passing the click on would
    // open the panel again at once.
    if (!rect().contains(event->position().toPoint()) && anchor_) {
        const QPoint inAnchor = anchor_->mapFromGlobal(event->globalPosition().toPoint());
        if (anchorRect_.contains(inAnchor))
            setAttribute(Qt::WA_NoMouseReplay, true);
    }
    QWidget::mousePressEvent(event);
}
