/*
 * Draws a square icon button whose look and tip both follow the pointer. Hover changes and the
 * active flag meet in updateAppearance(), which picks the background that paintEvent() fills and
 * the tint it passes to the child icon view. Entering the button opens the tip at once or starts a
 * delay timer that ends in the same showOverlayToolTip(). Leaving, hiding, reparenting, a
 * secondary click and destruction all go through hideOverlayToolTip(), which cancels a waiting tip
 * as well as an open one.
 */
#include "capture/chrome/CaptureToolbarButton.h"

#include "capture/chrome/CaptureToolbarIconView.h"
#include "capture/chrome/CaptureToolbarToolTip.h"
#include "platform/Appearance.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

CaptureToolbarButton::CaptureToolbarButton(const QImage& image, const QString& toolTip, int size, int iconSize,
                                           const Colors& colors, bool showsToolTipImmediately, QWidget* parent)
    : QAbstractButton(parent), toolTipText_(toolTip), showsToolTipImmediately_(showsToolTipImmediately), size_(size),
      iconView_(new CaptureToolbarIconView(this)), toolTipTimer_(new QTimer(this)) {
    normalTintColor_ = colors.tint.value_or(QColor::fromRgbF(0.22f, 0.22f, 0.22f));
    activeTintColor_ =
        colors.activeTint ? *colors.activeTint : (colors.tint ? *colors.tint : QColor::fromRgbF(0.05f, 0.05f, 0.05f));
    hoverBgColor_ = colors.hoverBackground.value_or(QColor::fromRgbF(0, 0, 0, 0.06f));
    activeBgColor_ = colors.activeBackground.value_or(QColor::fromRgbF(0, 0, 0, 0.12f));

    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // A button with immediate tips gets no desktop tip text, only its own panel; the accessible
    // name is set either way.
    if (!showsToolTipImmediately)
        setToolTip(toolTip);
    setAccessibleName(toolTip);

    // The caller's image stays untouched; the icon view keeps its own copy.
    iconView_->setImage(image.copy());
    iconView_->setContentTintColor(normalTintColor_);
    // Centres the icon: a button of 30 with an icon of 18 leaves (30 - 18) / 2 = 6 on each side.
    iconView_->setGeometry((size - iconSize) / 2, (size - iconSize) / 2, iconSize, iconSize);

    toolTipTimer_->setSingleShot(true);
    toolTipTimer_->setInterval(toolTipDelayMs);
    connect(toolTipTimer_, &QTimer::timeout, this, &CaptureToolbarButton::showOverlayToolTip);
}

// The open tip is a child of the host window, not of this button, so it would outlive the button
// if it were not removed here.
CaptureToolbarButton::~CaptureToolbarButton() {
    hideOverlayToolTip();
}

QSize CaptureToolbarButton::sizeHint() const {
    return {size_, size_};
}

QColor CaptureToolbarButton::currentTint() const {
    return iconView_->contentTintColor();
}

// Active outranks hover, so an active button does not change under the pointer. Hover borrows the
// active tint but keeps its own fainter background.
void CaptureToolbarButton::updateAppearance() {
    if (toolActive_) {
        currentBackground_ = activeBgColor_;
        iconView_->setContentTintColor(activeTintColor_);
    } else if (hovered_) {
        currentBackground_ = hoverBgColor_;
        iconView_->setContentTintColor(activeTintColor_);
    } else {
        currentBackground_ = Qt::transparent;
        iconView_->setContentTintColor(normalTintColor_);
    }
    update();
}

void CaptureToolbarButton::paintEvent(QPaintEvent*) {
    // At rest the background is fully transparent and there is nothing to fill; the icon is a
    // child widget and paints itself.
    if (currentBackground_.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(shape, currentBackground_);
}

void CaptureToolbarButton::setHovered(bool hovered) {
    hovered_ = hovered;
    updateAppearance();
}

void CaptureToolbarButton::enterEvent(QEnterEvent* event) {
    // Must come before the tip call, because showOverlayToolTip() refuses to open for a button
    // that is not hovered.
    setHovered(true);
    if (showsToolTipImmediately_)
        showOverlayToolTip();
    else
        toolTipTimer_->start();
    QAbstractButton::enterEvent(event);
}

void CaptureToolbarButton::leaveEvent(QEvent* event) {
    setHovered(false);
    hideOverlayToolTip();
    QAbstractButton::leaveEvent(event);
}

void CaptureToolbarButton::mousePressEvent(QMouseEvent* event) {
    // The secondary action: a right click, or a click with Super (the desktop's Control) or Alt.
    const bool secondary =
        event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & (Qt::MetaModifier | Qt::AltModifier)));
    // A handled secondary press never reaches the base class, so it causes no clicked() signal.
    // Without a handler the press goes on as usual, and a left click with Super or Alt then acts
    // as a plain click.
    if (secondary && onSecondaryClick) {
        hideOverlayToolTip();
        event->accept();
        onSecondaryClick();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void CaptureToolbarButton::hideEvent(QHideEvent* event) {
    hideOverlayToolTip();
    QAbstractButton::hideEvent(event);
}

bool CaptureToolbarButton::event(QEvent* event) {
    // Leaving the window (reparenting, closing) closes the tip.
    if (event->type() == QEvent::ParentAboutToChange)
        hideOverlayToolTip();
    // Where the button shows its own tip panel the desktop's tip would be a second one over it.
    if (event->type() == QEvent::ToolTip && (showsToolTipImmediately_ || isOverlayLevelWindow(window())))
        return true;
    return QAbstractButton::event(event);
}

bool CaptureToolbarButton::isToolTipPending() const {
    return toolTipTimer_->isActive();
}

bool CaptureToolbarButton::isOverlayLevelWindow(const QWidget* window) {
    if (!window)
        return false;
    const Qt::WindowFlags flags = window->windowFlags();
    return flags.testFlag(Qt::WindowStaysOnTopHint) || flags.testFlag(Qt::X11BypassWindowManagerHint) ||
           flags.testFlag(Qt::BypassWindowManagerHint);
}

// Opens the tip panel if it still applies when called: the timer may fire after conditions
// changed, so hover is checked again. A button that is its own window has no host and shows none.
// In ordinary windows without the immediate flag the desktop's tip does the job.
void CaptureToolbarButton::showOverlayToolTip() {
    QWidget* host = window();
    if (!hovered_ || !host || host == this || toolTipText_.isEmpty())
        return;
    if (!isOverlayLevelWindow(host) && !showsToolTipImmediately_)
        return;
    // Removes an earlier panel and stops the timer, so at most one panel exists for the button.
    hideOverlayToolTip();
    auto* tip = new CaptureToolbarToolTip(toolTipText_, Appearance::isDark(this), host);
    const QRectF buttonRect(mapToGlobal(QPoint(0, 0)), QSizeF(size()));
    const QScreen* screen = host->screen();
    // Without a known screen the button's own rectangle stands in for the screen bounds.
    const QRectF screenRect = screen ? QRectF(screen->geometry()) : buttonRect;
    const QPointF origin =
        CaptureToolbarToolTip::origin(buttonRect, screenRect, tip->width(), showsToolTipImmediately_);
    tip->move(origin.toPoint());
    tip->show();
    tip->raise();
    overlayToolTipPanel_ = tip;
}

// Stopping the timer first keeps a pending tip from opening after the button has let go of it. The
// panel disappears at once but is deleted later from the event loop. The pointer is a QPointer, so
// it is already null if the host window destroyed the panel first.
void CaptureToolbarButton::hideOverlayToolTip() {
    toolTipTimer_->stop();
    if (overlayToolTipPanel_) {
        overlayToolTipPanel_->hide();
        overlayToolTipPanel_->deleteLater();
        overlayToolTipPanel_ = nullptr;
    }
}

CaptureToolbarToolTip* CaptureToolbarButton::overlayToolTipPanel() const {
    return overlayToolTipPanel_.data();
}
