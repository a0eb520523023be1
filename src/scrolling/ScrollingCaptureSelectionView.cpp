/*
 * Lets the user drag a rectangle over a still image of a screen and then start or cancel a
 * scrolling capture. The selection is kept with its origin at the bottom left: `toPoints` converts
 * pointer positions into that system, and `toWidget` converts back for painting and for placing
 * the bar. A press clears the selection, moves and the release go through `dragTo`, and the
 * release either shows the setup bar or drops a selection that is too small. Buttons and keys end
 * in the `onStart` and `onCancel` callbacks. Each change of the selection is bracketed by two
 * `decorations()` calls whose union is repainted.
 */
#include "scrolling/ScrollingCaptureSelectionView.h"

#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <algorithm>

namespace {
// One function shared by all views. While it is empty, a rejected selection uses the application's
// own beep.
std::function<void()>& beepOverride() {
    static std::function<void()> beep;
    return beep;
}

QColor blue() {
    return Appearance::color(SystemColor::blue, false);
}
QColor red() {
    return Appearance::color(SystemColor::red, false);
}

QFont hintFont() {
    return Appearance::systemFont(15, QFont::DemiBold);
}
QFont labelFont() {
    return Appearance::systemFont(11, QFont::DemiBold);
}

// Scales each channel down: with 0.22, a channel of 1.0 becomes 0.78. Alpha is not carried over,
// so the result is opaque.
QColor blend(const QColor& c, double towardsBlack) {
    return QColor::fromRgbF(float(c.redF() * (1 - towardsBlack)), float(c.greenF() * (1 - towardsBlack)),
                            float(c.blueF() * (1 - towardsBlack)));
}
} // namespace

// --- setup button ------------------------------------------------------------------------------------

ScrollingCaptureSetupButton::ScrollingCaptureSetupButton(const QString& title, const QString& symbol, Style style,
                                                         QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), style_(style) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // Clicking a button leaves the keyboard focus where it is, so the selection view goes on
    // receiving Return and Escape.
    setFocusPolicy(Qt::NoFocus);
    // Both hover handlers request a repaint, as the background depends on `hovered_`.
    setAttribute(Qt::WA_Hover);
}

void ScrollingCaptureSetupButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ScrollingCaptureSetupButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ScrollingCaptureSetupButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pressed look takes precedence over the hover look in all three styles.
    const bool pressed = isDown();
    QColor tint;
    QColor background;
    switch (style_) {
    case Style::primary:
        tint = Qt::white;
        background = pressed ? blend(blue(), 0.22) : hovered_ ? blend(blue(), 0.10) : blue();
        break;
    case Style::secondary:
        tint = blue();
        background = Appearance::withAlpha(blue(), pressed ? 0.18 : hovered_ ? 0.12 : 0.08);
        break;
    case Style::cancel:
        tint = red();
        background = pressed    ? Appearance::withAlpha(red(), 0.16)
                     : hovered_ ? Appearance::withAlpha(red(), 0.1)
                                : QColor(Qt::transparent);
        break;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    const QFont font = Appearance::systemFont(12, QFont::DemiBold);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text());
    const int icon = 12;
    // Icon, a 5 px gap and title are centred as one group: a 40 px title in an 82 px button makes
    // 57 px and starts at 12.5.
    const double total = icon + 5 + textWidth;
    const double x = (width() - total) / 2;
    const QImage glyph = IconSet::image(symbol_, icon, tint, SymbolWeight::semibold, devicePixelRatioF());
    p.drawImage(QRectF(x, (height() - icon) / 2.0, icon, icon), glyph);
    p.setPen(tint);
    p.setFont(font);
    // The rectangle is 2 px wider than the measured text, to leave room for rounding; left
    // alignment keeps this from moving the title.
    p.drawText(QRectF(x + icon + 5, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// --- setup bar ---------------------------------------------------------------------------------------

ScrollingCaptureSetupBar::ScrollingCaptureSetupBar(QWidget* parent) : QWidget(parent) {
    using Style = ScrollingCaptureSetupButton::Style;
    cancel_ = new ScrollingCaptureSetupButton(tr("Cancel"), QStringLiteral("xmark"), Style::cancel, this);
    start_ = new ScrollingCaptureSetupButton(tr("Start"), QStringLiteral("play.fill"), Style::secondary, this);
    automatic_ =
        new ScrollingCaptureSetupButton(tr("Start & Auto Scroll"), QStringLiteral("arrow.down"), Style::primary, this);
    setStacked(false);
    // The callbacks are looked up at the moment of the click, so they can be set after
    // construction, and an unset one makes the button do nothing.
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });
    connect(start_, &QAbstractButton::clicked, this, [this] {
        if (onStart)
            onStart(ScrollingCaptureStartMode::manual);
    });
    connect(automatic_, &QAbstractButton::clicked, this, [this] {
        if (onStart)
            onStart(ScrollingCaptureStartMode::automatic);
    });
    // Hidden explicitly, so that the bar does not appear together with its parent before there is
    // a selection.
    hide();
}

// The 24 px are the 12 px margins that positionBar keeps on both sides; a view too narrow for the
// single row with them gets the stacked form.
QSize ScrollingCaptureSetupBar::sizeFor(double viewWidth) {
    return viewWidth >= preferredSize.width() + 24 ? preferredSize : stackedSize;
}

// Stacked rows are 30 px high and 34 px apart, ending at 103. In a single row the buttons are also
// 4 px apart: 8 to 90, 94 to 170 and 174 to 329. These numbers have to fit the two sizes that the
// bar is resized to.
void ScrollingCaptureSetupBar::setStacked(bool stacked) {
    if (stacked) {
        const int width = stackedSize.width() - 16;
        cancel_->setGeometry(8, 5, width, 30);
        start_->setGeometry(8, 39, width, 30);
        automatic_->setGeometry(8, 73, width, 30);
    } else {
        cancel_->setGeometry(8, 5, 82, 30);
        start_->setGeometry(94, 5, 76, 30);
        automatic_->setGeometry(174, 5, 155, 30);
    }
    resize(stacked ? stackedSize : preferredSize);
}

void ScrollingCaptureSetupBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.1f), 1));
    p.setBrush(QColor::fromRgbF(0.98f, 0.98f, 0.99f, 0.96f));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

// --- selection view ----------------------------------------------------------------------------------

ScrollingCaptureSelectionView::ScrollingCaptureSelectionView(QScreen* screen, const QImage& background, QWidget* parent)
    : QWidget(parent), screen_(screen), background_(background), bar_(new ScrollingCaptureSetupBar(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The bar knows only the mode; `start` adds the screen and the selection.
    bar_->onStart = [this](ScrollingCaptureStartMode mode) { start(mode); };
    bar_->onCancel = [this] {
        if (onCancel)
            onCancel();
    };
}

void ScrollingCaptureSelectionView::setBeepForTesting(std::function<void()> beep) {
    beepOverride() = std::move(beep);
}

// Clamps to the view and turns y upside down. In a view 1080 px high, a pointer at y 100 becomes
// 980, and one dragged above the top edge, at -5, becomes 1080. A drag that leaves the view
// therefore stops at its edge.
QPointF ScrollingCaptureSelectionView::toPoints(const QPointF& p) const {
    const double x = std::clamp(p.x(), 0.0, double(width()));
    const double y = std::clamp(double(height()) - p.y(), 0.0, double(height()));
    return {x, y};
}

// The lower edge in selection coordinates becomes the distance from the bottom: y 200 and height
// 300 in a 1080 px view give a top of 1080 - 200 - 300 = 580.
QRectF ScrollingCaptureSelectionView::toWidget(const QRectF& r) const {
    return QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height());
}

// The same flip works in both directions, so this returns the bar's frame in the selection's
// bottom-left coordinates.
QRectF ScrollingCaptureSelectionView::setupBarFrame() const {
    const QRect g = bar_->geometry();
    return QRectF(g.x(), height() - g.y() - g.height(), g.width(), g.height());
}

void ScrollingCaptureSelectionView::start(ScrollingCaptureStartMode mode) {
    if (selection_ && onStart)
        onStart(screen_, mode, *selection_);
}

// Places the bar but never shows it. During a drag it is already hidden and only moves along;
// mouseReleaseEvent makes it visible.
void ScrollingCaptureSelectionView::positionBar() {
    if (!selection_ || selection_->width() < minimumSide || selection_->height() < minimumSide) {
        bar_->hide();
        return;
    }
    const QSize size = ScrollingCaptureSetupBar::sizeFor(width());
    bar_->setStacked(size != ScrollingCaptureSetupBar::preferredSize);
    const QRectF s = *selection_;
    // Centred on the selection and kept 12 px from the sides. A 300 px bar in a 1000 px view with
    // the selection centred at 900 would start at 750 and is pulled back to 688.
    const double x = std::min(width() - size.width() - 12.0, std::max(s.center().x() - size.width() / 2.0, 12.0));
    // y counts upwards here, so this is 14 px below the selection. With less than 12 px left under
    // the bar, it goes above the selection instead.
    double y = s.y() - size.height() - 14;
    if (y < 12) {
        y = std::min(s.y() + s.height() + 14, height() - size.height() - 12.0);
        // Above the selection the bar also keeps clear of the label there.
        const QRectF label = labelPill(toWidget(s));
        // Example with a view 1000 high, a 40 px bar and a selection at y 20, height 300: below
        // would be -34, so y becomes 334, which is 626 to 666 from the top. A label at 649 to 674
        // is in the way if they overlap sideways, and y becomes 1000 - 649 + 8 = 359, putting the
        // bar's lower edge 8 px above the label.
        if (toWidget(QRectF(x, y, size.width(), size.height())).intersects(label))
            y = std::min(height() - label.top() + 8, height() - size.height() - 12.0);
    }
    y = std::max(y, 12.0);
    bar_->setGeometry(toWidget(QRectF(x, y, size.width(), size.height())).toRect());
}

void ScrollingCaptureSelectionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Taken before the selection is cleared, as `decorations()` describes the current state and
    // the old outline must be painted over.
    const QRegion before = decorations();
    dragOrigin_ = toPoints(event->position());
    selection_.reset();
    bar_->hide();
    update(before | decorations());
}

void ScrollingCaptureSelectionView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragOrigin_ || !(event->buttons() & Qt::LeftButton))
        return;
    dragTo(event->position());
}

// Needs `dragOrigin_` to be set; both callers check it first.
void ScrollingCaptureSelectionView::dragTo(const QPointF& position) {
    const QPointF q = toPoints(position);
    const QPointF o = *dragOrigin_;
    const QRegion before = decorations();
    // Works for a drag in any direction: from (500, 400) to (300, 450) the result starts at (300,
    // 400) and measures 200 by 50.
    selection_ =
        QRectF(std::min(q.x(), o.x()), std::min(q.y(), o.y()), std::abs(q.x() - o.x()), std::abs(q.y() - o.y()))
            .intersected(QRectF(0, 0, width(), height()));
    positionBar();
    // Only what the move changed is painted again: a drag repaints a few strips, never the whole screen.
    update(before | decorations());
}

void ScrollingCaptureSelectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragOrigin_)
        return;
    // The drag ends where the button went up: on a busy desktop the last move before it may never
    // have been reported.
    dragTo(event->position());
    // `dragTo` has already requested the repaint for its own change; this second pair covers a
    // selection that is dropped below, where the hint returns.
    const QRegion before = decorations();
    dragOrigin_.reset();
    if (selection_ && selection_->width() >= minimumSide && selection_->height() >= minimumSide) {
        bar_->show();
        bar_->raise();
        positionBar();
        // Gives this view the keyboard, so Return and Escape work right after the drag.
        setFocus(Qt::MouseFocusReason);
    } else {
        // A click or a tiny drag ends here: the selection is discarded, the user hears a beep and
        // can drag again.
        selection_.reset();
        bar_->hide();
        if (beepOverride())
            beepOverride()();
        else
            QApplication::beep();
    }
    update(before | decorations());
}

// Return and Enter start in automatic mode, like the bar's primary button. Escape is consumed even
// when no callback is set, and keys not handled here go to the base class.
void ScrollingCaptureSelectionView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (onCancel)
            onCancel();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && selection_ && onStart) {
        onStart(screen_, ScrollingCaptureStartMode::automatic, *selection_);
        return;
    }
    QWidget::keyPressEvent(event);
}

// The text gets 15 px of padding on each side and 11 px above and below.
QRectF ScrollingCaptureSelectionView::hintBox() const {
    const QFontMetricsF metrics(hintFont());
    const QSizeF box(metrics.horizontalAdvance(hintText()) + 30, metrics.height() + 22);
    return QRectF(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
}

// Expects widget coordinates, with y counting downwards. The pill stays 8 px inside the view at
// the right, and the 18 px of extra width are the 9 px insets used when its text is painted.
QRectF ScrollingCaptureSelectionView::labelPill(const QRectF& sel) const {
    const double pillWidth = QFontMetricsF(labelFont()).horizontalAdvance(labelText()) + 18;
    const double x = std::min(width() - pillWidth - 8, std::max(sel.left(), 8.0));
    // Above the selection when it fits, else just inside its top edge.
    const double top = sel.top() - 6 - 25 >= 0 ? sel.top() - 6 - 25 : sel.top() + 8;
    return QRectF(x, top, pillWidth, 25);
}

// In widget coordinates, unlike setupBarFrame, which counts from the bottom.
std::optional<QRectF> ScrollingCaptureSelectionView::labelFrame() const {
    if (!hasSelection())
        return std::nullopt;
    return labelPill(toWidget(*selection_));
}

// A selection of 2 px or less in either direction counts as none for painting, so the hint stays
// up until the drag has really opened a rectangle. This is separate from `minimumSide`, which
// decides on release whether the selection is kept.
bool ScrollingCaptureSelectionView::hasSelection() const {
    return selection_ && selection_->width() > 2 && selection_->height() > 2;
}

// Has to cover everything that paintEvent draws for the current state, or a drag leaves traces
// behind. Anything drawn further out needs a larger margin here. The selection's interior is
// included because its dimming changes too.
QRegion ScrollingCaptureSelectionView::decorations() const {
    if (!hasSelection())
        return QRegion(hintBox().toAlignedRect().adjusted(-1, -1, 1, 1));
    // The selection with its outline and corner handles (4 px out, and their pen), and its label.
    const QRectF sel = toWidget(*selection_);
    return QRegion(sel.toAlignedRect().adjusted(-6, -6, 6, 6)) |
           QRegion(labelPill(sel).toAlignedRect().adjusted(-2, -2, 2, 2));
}

void ScrollingCaptureSelectionView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Only the exposed part is painted: the still is copied rectangle by rectangle, unscaled where it
    // has the window's own size, and the dimming is filled around the selection, not blended over it.
    const QRegion exposed = event->region();
    p.setClipRegion(exposed);
    const bool selected = hasSelection();
    const QRectF sel = selected ? toWidget(*selection_) : QRectF();
    // Image pixels per unit of the view: a 3840 px wide image in a 1920 px view gives 2, so a
    // strip at x 100, 50 wide, is read from x 200, 100 wide. The 1.0 avoids dividing by a zero
    // size.
    const double sx = background_.isNull() || width() <= 0 ? 1.0 : double(background_.width()) / width();
    const double sy = background_.isNull() || height() <= 0 ? 1.0 : double(background_.height()) / height();
    for (const QRect& r : exposed) {
        if (background_.isNull())
            p.fillRect(r, Qt::black);
        else
            p.drawImage(QRectF(r), background_, QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy));
    }
    // The selected area is left out of the dimming, so the image shows there at full brightness.
    const QRegion dimmed = selected ? exposed - QRegion(sel.toRect()) : exposed;
    const QColor dim = QColor::fromRgbF(0, 0, 0, 0.48f);
    for (const QRect& r : dimmed)
        p.fillRect(r, dim);
    p.setRenderHint(QPainter::Antialiasing);
    if (!selected) {
        const QRectF r = hintBox();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.68f));
        p.drawRoundedRect(r, 12, 12);
        p.setPen(Qt::white);
        p.setFont(hintFont());
        p.drawText(r, Qt::AlignCenter, hintText());
        return;
    }
    QPen outline(blue(), 2);
    outline.setDashPattern({3.5, 2.5});
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    // Moved in by 1 px so that the 2 px pen stays within the selection's edges.
    p.drawRect(sel.adjusted(1, 1, -1, -1));
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(blue());
    // Drawn after the outline, so the 8 px handles, centred on the corners, cover the dashes
    // there.
    for (const QPointF& corner : {sel.topLeft(), sel.topRight(), sel.bottomLeft(), sel.bottomRight()})
        p.drawRoundedRect(QRectF(corner - QPointF(4, 4), QSizeF(8, 8)), 2, 2);
    const QRectF pill = labelPill(sel);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.76f));
    p.drawRoundedRect(pill, 7, 7);
    p.setPen(Qt::white);
    p.setFont(labelFont());
    p.drawText(pill.adjusted(9, 0, -9, 0), Qt::AlignLeft | Qt::AlignVCenter, labelText());
}
