/*
 * Places a popup panel beside an anchor, keeps it on the screen and lets it grow with its content.
 * The content and its size are set first; showRelativeTo then computes the panel size, asks
 * placement for a rectangle and shows the panel there. When the screen is too small, scrollContent
 * moves the content into a scroll area, which stays in use from then on. While the panel is open,
 * layout requests from the content lead to growToContent. The remembered anchor lets
 * mousePressEvent recognise a click on the opening control.
 */
#include "ui/PopoverWindow.h"

#include "platform/Appearance.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kBorder = 1;
constexpr int kGap = 4;

} // namespace

PopoverWindow::PopoverWindow(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    layout->setSpacing(0);
    // Closing merely hides the panel, so the same object and its content can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void PopoverWindow::setContentWidget(QWidget* content) {
    // Without this return, setting the same widget twice would schedule it for deletion while it
    // is still in use.
    if (content_ == content)
        return;
    if (content_)
        content_->deleteLater();
    content_ = content;
    if (content) {
        if (scroll_)
            scroll_->setWidget(content);
        else
            layout()->addWidget(content);
        // The filter catches the content's layout requests; those of replaced content are ignored
        // because eventFilter compares with content_.
        content->installEventFilter(this);
    }
}

// Call this after setContentWidget, since just the content already in place is fixed to the size.
// An invalid size leaves the content as it is and makes panelSize use the size hint.
void PopoverWindow::setContentSize(const QSize& size) {
    contentSize_ = size;
    if (content_ && size.isValid())
        content_->setFixedSize(size);
    resize(panelSize());
}

// Adds the border on both sides, so content of 200 by 100 gives a panel of 202 by 102. Without any
// valid size the content counts as empty.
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
    // QRect's bottom and right are the last pixels inside, hence the added 1. An anchor with top
    // 100 and height 20 ends at 119, so the panel starts at 124 and leaves 4 pixels free.
    const QRect below(QPoint(centeredX, anchorGlobal.bottom() + 1 + kGap), panelSize);
    const QRect above(QPoint(centeredX, anchorGlobal.top() - kGap - panelSize.height()), panelSize);
    const QRect leading(QPoint(anchorGlobal.left() - kGap - panelSize.width(), centeredY), panelSize);
    const QRect trailing(QPoint(anchorGlobal.right() + 1 + kGap, centeredY), panelSize);

    QRect chosen;
    switch (preferredEdge) {
    case Edge::below:
        // The preferred side is left only if it does not fit and the opposite one does. With a
        // screen bottom of 799, an anchor at 700 with height 20 and a panel 200 high, below would
        // end at 923, so above is taken, starting at 496.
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
    // Above and below both too short (a small screen): beside the anchor rather than over it and what
    // lies next to it.
    const bool vertical = preferredEdge == Edge::above || preferredEdge == Edge::below;
    if (vertical && available.isValid() && above.top() < available.top() && below.bottom() > available.bottom()) {
        // If neither side has room either, the preferred edge stands and the clamping below may
        // move the panel over the anchor.
        if (trailing.right() <= available.right())
            chosen = trailing;
        else if (leading.left() >= available.left())
            chosen = leading;
    }
    // Slide along the edge to stay on the screen.
    if (available.isValid()) {
        // The inner maximum keeps the upper bound from falling below the lower one, which
        // std::clamp requires. A panel wider than the screen thus starts at its left edge; one 300
        // wide on a screen from 0 to 1919 can start at 1620 at most.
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
    QSize size = panelSize();
    if (available.isValid() && (size.width() > available.width() || size.height() > available.height())) {
        // Taller or wider than the screen: the content keeps its size and scrolls inside a panel the
        // screen holds.
        scrollContent();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // Too much height brings a vertical bar, which takes width, and the reverse. With a bar of
        // 12, a panel of 302 by 1002 on a screen 800 high becomes 314 by 800.
        if (size.height() > available.height())
            size.rwidth() += bar;
        if (size.width() > available.width())
            size.rheight() += bar;
        size = size.boundedTo(available.size());
    }
    setGeometry(placement(anchorGlobal, size, preferredEdge, available));
    show();
}

void PopoverWindow::scrollContent() {
    if (scroll_ || !content_)
        return;
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content must keep its own size here; a resizable one would be fitted to the viewport.
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    layout()->removeWidget(content_);
    scroll_->setWidget(content_);
    layout()->addWidget(scroll_);
}

bool PopoverWindow::eventFilter(QObject* watched, QEvent* event) {
    // The filter runs before the content has handled the request, so the measuring is queued until
    // after it.
    if (watched == content_ && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &PopoverWindow::growToContent, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void PopoverWindow::growToContent() {
    // Content that gains a part while shown (a row of recent colours after the first pick) needs more
    // than the size it was given; squeezed into that size its parts would be drawn over each other.
    if (!content_ || !contentSize_.isValid())
        return;
    // The size can grow but not shrink: 200 by 100 with a minimum of 180 by 130 becomes 200 by
    // 130. An unchanged result ends here, so the resizing cannot keep triggering itself.
    const QSize needed = content_->minimumSizeHint().expandedTo(contentSize_);
    if (needed == contentSize_)
        return;
    contentSize_ = needed;
    content_->setFixedSize(needed);
    QRect frame(geometry().topLeft(), panelSize());
    if (const QScreen* screen = this->screen()) {
        // Grown downwards and to the right, then slid back onto the screen.
        const QRect available = screen->availableGeometry();
        if (frame.width() > available.width() || frame.height() > available.height()) {
            scrollContent();
            frame.setSize(frame.size().boundedTo(available.size()));
        }
        frame.moveLeft(std::clamp(frame.left(), available.left(),
                                  std::max(available.left(), available.right() + 1 - frame.width())));
        frame.moveTop(std::clamp(frame.top(), available.top(),
                                 std::max(available.top(), available.bottom() + 1 - frame.height())));
    }
    setGeometry(frame);
}

void PopoverWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Appearance::color(SystemColor::windowBackground, this));
    painter.setPen(Appearance::withAlpha(Appearance::color(SystemColor::label, this), 0.25));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so both are
    // reduced to keep it within the border margin.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PopoverWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    Q_EMIT closed();
}

void PopoverWindow::showEvent(QShowEvent* event) {
    // Clears what a press on the anchor may have set during the previous showing, so other outside
    // clicks are passed on again.
    setAttribute(Qt::WA_NoMouseReplay, false);
    QWidget::showEvent(event);
}

void PopoverWindow::mousePressEvent(QMouseEvent* event) {
    // A click on the control that opened the panel only closes it; passing the click on would
    // open the panel again at once.
    if (!rect().contains(event->position().toPoint()) && anchor_) {
        const QPoint inAnchor = anchor_->mapFromGlobal(event->globalPosition().toPoint());
        // Has to be set before the base class handles the press, because that call closes the
        // popup.
        if (anchorRect_.contains(inAnchor))
            setAttribute(Qt::WA_NoMouseReplay, true);
    }
    QWidget::mousePressEvent(event);
}
