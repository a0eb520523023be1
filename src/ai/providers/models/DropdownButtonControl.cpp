/*
 * Draws the button and turns a left press or a key into the activated signal, without the usual
 * click on release. The owner answers the signal by opening its popover and reports that through
 * setOpen, which must be called again with false on closing. The open, down, hover and focus
 * states meet in paintEvent, which picks the colours from them and shares the width between title
 * and detail.
 */
#include "ai/providers/models/DropdownButtonControl.h"

#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
const QString kStar = QStringLiteral("★  ");
const QColor kYellow(255, 204, 0);
} // namespace

DropdownButtonControl::DropdownButtonControl(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFont(Appearance::systemFont(13));
    setMinimumHeight(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DropdownButtonControl::setModelTitle(const QString& title, bool isFavorite, const QString& detail) {
    title_ = title;
    favorite_ = isFavorite;
    detail_ = detail;
    // Screen readers get the same text as the one displayed, so the name must follow each change
    // of title, star or detail.
    setAccessibleName(displayedText());
    update();
}

QString DropdownButtonControl::displayedText() const {
    return (favorite_ ? kStar : QString()) + title_ + (detail_.isEmpty() ? QString() : QStringLiteral(" · ") + detail_);
}

void DropdownButtonControl::setOpen(bool open) {
    open_ = open;
    update();
}

void DropdownButtonControl::activate() {
    if (!isEnabled())
        return;
    // The button looks pressed while the signal's handlers run. Afterwards it stays down only if a
    // handler has called setOpen(true) by then; otherwise it springs back.
    setDown(true);
    Q_EMIT activated();
    setDown(open_);
}

QSize DropdownButtonControl::sizeHint() const {
    const QFontMetrics fm(font());
    // A text 100 pixels wide asks for 144; one of 300 would need 344 and is capped at 268, where
    // painting elides it.
    return QSize(std::min(fm.horizontalAdvance(displayedText()) + 44, 268), 24);
}

void DropdownButtonControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    activate();
}

void DropdownButtonControl::mouseReleaseEvent(QMouseEvent* event) {
    // The base class is left out on purpose: its release handling would emit clicked and lift a
    // button that is held down for an open popover.
    event->accept();
}

void DropdownButtonControl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        activate();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void DropdownButtonControl::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DropdownButtonControl::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DropdownButtonControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::isDark(this);
    // The half-pixel inset puts the one-pixel border on pixel centres, which keeps it sharp under
    // antialiasing.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, 6, 6);
    QColor fill = Appearance::color(SystemColor::controlBackground, dark);
    // Open or pressed wins over hover. In the light theme the factor 97 is below 100, so lighter()
    // darkens the fill slightly.
    if (open_ || isDown())
        fill = Appearance::withAlpha(Appearance::color(SystemColor::controlAccent, dark), dark ? 0.30 : 0.16);
    else if (hovered_ && isEnabled())
        fill = fill.lighter(dark ? 125 : 97);
    p.fillPath(path, fill);
    const QColor border = hasFocus() ? Appearance::color(SystemColor::controlAccent, dark)
                                     : Appearance::color(SystemColor::separator, dark);
    p.setPen(QPen(border, 1));
    p.drawPath(path);

    const qreal opacity = isEnabled() ? 1.0 : 0.45;
    // Set after the bezel is drawn, so disabling fades the chevrons and text but not the frame.
    p.setOpacity(opacity);
    const QRect chevron(width() - 20, (height() - 12) / 2, 12, 12);
    const QPixmap pm = IconSet::pixmap(QStringLiteral("chevron.up.chevron.down"), 10,
                                       Appearance::color(SystemColor::secondaryLabel, dark), SymbolWeight::medium,
                                       devicePixelRatioF());
    p.drawPixmap(chevron.topLeft(),
                 pm.scaled(chevron.size() * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    int x = 8;
    const int right = chevron.left() - 6;
    if (favorite_) {
        const QFont starFont = Appearance::systemFont(11, QFont::DemiBold);
        p.setFont(starFont);
        p.setPen(kYellow);
        const int w = QFontMetrics(starFont).horizontalAdvance(kStar);
        p.drawText(QRect(x, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter, kStar);
        x += w;
    }
    const QFont titleFont = font();
    const QFontMetrics fm(titleFont);
    const QString detail = detail_.isEmpty() ? QString() : QStringLiteral(" · ") + detail_;
    // The detail may reserve at most half of the free width. At a width of 200 without a star,
    // right is 174 and x is 8, so of 166 pixels the detail gets up to 83 and the title the rest.
    const int detailWidth = std::min(fm.horizontalAdvance(detail), std::max(0, right - x) / 2);
    const int titleWidth = std::max(0, right - x - detailWidth);
    p.setFont(titleFont);
    p.setPen(Appearance::color(SystemColor::label, dark));
    const QString shown = fm.elidedText(title_, Qt::ElideMiddle, titleWidth);
    p.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (!detail.isEmpty()) {
        p.setPen(Appearance::color(SystemColor::secondaryLabel, dark));
        // The detail follows the text actually drawn, so room a short title leaves unused goes to
        // the detail.
        const int after = x + fm.horizontalAdvance(shown);
        p.drawText(QRect(after, 0, right - after, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(detail, Qt::ElideRight, right - after));
    }
}
