/*
 * Lays out and draws the strip of AI buttons beside a capture selection and computes where it can
 * go. The owner sets the public fields (actions, isCompact, isCollapsible, isExpanded) and then
 * calls rebuildButtons, which discards the old widgets and makes new ones; changing a field alone
 * alters nothing on screen. placement and preferredSize only calculate, so applying their result
 * is left to the caller. Clicks end in callbacks that may be unset. Folding or unfolding stores
 * the choice, rebuilds the buttons and then tells the owner, since the size needed has changed.
 */
#include "ai/actions/AIActionRailView.h"

#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "platform/UserDefaults.h"
#include "ui/CaptureGlassSurfaceView.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr double gap = 8;
constexpr double margin = 12;
// The same cap limits the rows built, the height reported by preferredSize and the indexes
// triggerAction accepts, so rows carry the single digits 1 to 9.
constexpr int maxRows = 9;
constexpr int rowHeight = 32;
constexpr int headerHeight = 26;
// Each outer width is the row width plus the 6 point margin on both sides: 184 + 12 = 196 for the
// full rail and 32 + 12 = 44 for the compact one.
constexpr int fullWidth = 196;
constexpr int fullRowWidth = 184;
constexpr int compactWidth = 44;
constexpr int compactRowSide = 32;

// Moves the rectangle off each obstacle in turn, above it when there is room, else below it.
QRectF avoidObstacles(QRectF r, const QList<QRectF>& obstacles, double low, double high) {
    // One pass in list order, each obstacle tested against the position the earlier ones left. low
    // and high limit top(), the lower edge here, so the caller has already taken the height off
    // high. A rectangle 100 high at y 280 that meets an obstacle from 300 to 340 goes to 348 if
    // high allows it, else to 300 - 8 - 100 = 192 if low allows it, and otherwise stays.
    for (const QRectF& obstacle : obstacles) {
        if (obstacle.isEmpty() || !r.intersects(obstacle))
            continue;
        if (obstacle.bottom() + gap <= high)
            r.moveTop(obstacle.bottom() + gap);
        else if (obstacle.top() - gap - r.height() >= low)
            r.moveTop(obstacle.top() - gap - r.height());
    }
    return r;
}

} // namespace

QPixmap actionSymbolImage(const QString& name, qreal pointSize, const QColor& tint, qreal dpr) {
    const QString symbol = IconSet::contains(name) ? name : QStringLiteral("sparkles");
    return IconSet::pixmap(symbol, pointSize, tint, SymbolWeight::medium, dpr);
}

AIActionRailRowButton::AIActionRailRowButton(const QString& title, const QString& symbol, const QString& shortcut,
                                             int width, QWidget* parent)
    : AIActionRailHoverButton(parent), symbol_(symbol), shortcut_(shortcut), icon_(new QLabel(this)),
      title_(new QLabel(title, this)) {
    setFixedSize(width, rowHeight);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    if (!shortcut.isEmpty())
        setAccessibleDescription(QStringLiteral("Press ") + shortcut);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 6, 0);
    row->setSpacing(8);
    icon_->setFixedWidth(18);
    icon_->setAlignment(Qt::AlignCenter);
    row->addWidget(icon_);
    // A name containing markup characters is shown as typed instead of being read as rich text.
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Appearance::systemFont(13, QFont::Medium));
    title_->setMinimumWidth(0);
    // Ignored keeps the text's own width out of the layout, so a long name is cut to the space
    // left and does not push the digit out of the fixed-width row.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title_, 1);
    if (!shortcut.isEmpty()) {
        digit_ = new QLabel(shortcut, this);
        digit_->setObjectName(QStringLiteral("ai-digit"));
        digit_->setAlignment(Qt::AlignCenter);
        digit_->setFixedSize(20, 18);
        QFont font = Appearance::monospacedSystemFont(11, QFont::DemiBold);
        digit_->setFont(font);
        row->addWidget(digit_);
    } else {
        row->addSpacing(2);
    }
    applyColors();
}

// The colours end up fixed in a pixmap, a palette and a style sheet, so they do not follow a theme
// change by themselves; changeEvent calls this again. Rows without a shortcut have no digit label.
void AIActionRailRowButton::applyColors() {
    const QColor label = Appearance::color(SystemColor::label, this);
    icon_->setPixmap(actionSymbolImage(symbol_, 13, label, devicePixelRatioF()));
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, label);
    title_->setPalette(palette);
    if (digit_) {
        digit_->setStyleSheet(QStringLiteral("QLabel { border-radius: 5px; background: %1; color: %2; }")
                                  .arg(Appearance::withAlpha(label, 0.07).name(QColor::HexArgb),
                                       Appearance::color(SystemColor::secondaryLabel, this).name(QColor::HexArgb)));
    }
    update();
}

void AIActionRailRowButton::paintEvent(QPaintEvent*) {
    // At rest the row paints nothing itself: the icon, title and digit are child labels drawn on
    // top of this fill.
    if (!isHovered() && !isDown())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Appearance::withAlpha(Appearance::color(SystemColor::label, this), isDown() ? 0.12 : 0.07));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

void AIActionRailRowButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        applyColors();
}

AIActionRailIconButton::AIActionRailIconButton(const QString& symbol, int side, int iconSide, bool secondaryTint,
                                               QWidget* parent)
    : AIActionRailHoverButton(parent), symbol_(symbol), iconSide_(iconSide), secondaryTint_(secondaryTint) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
}

// The tint is worked out on each paint, so unlike the full row this button keeps no coloured
// pixmap that a theme change would leave stale.
void AIActionRailIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool active = isHovered() || isDown();
    if (active) {
        painter.setPen(Qt::NoPen);
        // Alpha is out of 255 here: 31 is about 12 % while pressed and 15 about 6 % on hover,
        // close to the levels of the full row.
        painter.setBrush(QColor(0, 0, 0, isDown() ? 31 : 15));
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    // Without the secondary tint the icon uses fixed dark greys whatever the theme, darker under
    // the pointer (0.05) than at rest (0.22).
    QColor tint = secondaryTint_
                      ? Appearance::color(active ? SystemColor::label : SystemColor::secondaryLabel, this)
                      : QColor::fromRgbF(active ? 0.05f : 0.22f, active ? 0.05f : 0.22f, active ? 0.05f : 0.22f);
    const QPixmap icon = actionSymbolImage(symbol_, iconSide_, tint, devicePixelRatioF());
    const QSizeF size = icon.deviceIndependentSize();
    // Fits the longer side into iconSide and keeps the proportions: a 24 by 16 icon with iconSide
    // 18 gets min(0.75, 1.125) = 0.75 and becomes 18 by 12. The lower bound of 1 avoids dividing
    // by zero for an empty pixmap.
    const qreal scale = std::min(iconSide_ / std::max(size.width(), 1.0), iconSide_ / std::max(size.height(), 1.0));
    QRectF target(QPointF(), size * scale);
    target.moveCenter(QRectF(rect()).center());
    // The target is in logical units but the source rectangle is in the pixmap's own pixels, hence
    // size() and not the device-independent size. With the latter, a ratio of 2 would draw just a
    // quarter of the icon.
    painter.drawPixmap(target, icon, QRectF(QPointF(), QSizeF(icon.size())));
}

void AIActionRailHoverButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    // The subclasses read the flag in paintEvent, so a change of it needs a repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void AIActionRailHoverButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

AIActionRailView::AIActionRailView(bool usesLightAppearance, QWidget* parent)
    : QWidget(parent), usesLightAppearance_(usesLightAppearance), surface_(new CaptureGlassSurfaceView(16, this)) {
    setAccessibleName(tr("AI Actions"));
    // Beside a capture the rail reads the same on any desktop theme, like the capture toolbar.
    if (usesLightAppearance_)
        setPalette(Appearance::standardPalette(false));
    stack_ = new QVBoxLayout(surface_->contentView());
    stack_->setContentsMargins(6, 6, 6, 6);
    stack_->setSpacing(0);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(surface_);
    // This first build sees the default fields: a full rail with its header, the "Add AI Action…"
    // row and the chat row. The owner rebuilds once it has set its own values.
    rebuildButtons();
    // An explicit hide keeps the rail from appearing together with its parent; setPresented shows
    // it.
    hide();
}

std::optional<bool> AIActionRailView::savedVisibility() {
    const QString key = QString::fromLatin1(visibleKey);
    // Tells a stored false from a value never written, which boolValue alone would not show.
    if (!UserDefaults::standard().contains(key))
        return std::nullopt;
    return UserDefaults::standard().boolValue(key);
}

// Model coordinates: y grows upwards, so QRectF::top() is the minimum y and bottom() the maximum.
AIActionRailPlacement AIActionRailView::placement(const QRectF& s, const QRectF& b, const QList<QRectF>& obstacles,
                                                  const QSizeF& full, const QSizeF& compact,
                                                  AIActionRailCorner corner) {
    struct Choice {
        AIActionRailCorner side;
        bool compact;
    };
    // The order is the preference: both sides are tried at full width before the rail shrinks to
    // icons. With a screen from 0 to 1000, a selection from 300 to 900 and a width of 196,
    // trailing would end at 1104, past 988, so leading at 300 - 8 - 196 = 96 wins.
    for (const Choice& choice :
         {Choice{AIActionRailCorner::trailing, false}, Choice{AIActionRailCorner::leading, false},
          Choice{AIActionRailCorner::trailing, true}, Choice{AIActionRailCorner::leading, true}}) {
        const QSizeF size = choice.compact ? compact : full;
        const double x = choice.side == AIActionRailCorner::trailing ? s.right() + gap : s.left() - gap - size.width();
        // Width alone decides whether a side fits; the height is handled by the clamping below.
        const bool fits = choice.side == AIActionRailCorner::trailing ? x + size.width() <= b.right() - margin
                                                                      : x >= b.left() + margin;
        if (!fits)
            continue;
        const double low = b.top() + margin;
        const double high = b.bottom() - margin - size.height();
        // Lines up the upper edges of rail and selection, then keeps the rail on the screen. For a
        // screen from 0 to 800 and a rail 200 high, high is 588: a selection reaching up to 700
        // gives 500, one reaching up to 795 gives 588. low is applied last, so it wins when the
        // rail is taller than the space.
        const double y = std::max(std::min(s.bottom() - size.height(), high), low);
        AIActionRailPlacement result;
        result.frame = avoidObstacles(QRectF(QPointF(x, y), size), obstacles, low, high);
        result.side = choice.side;
        result.isCompact = choice.compact;
        return result;
    }
    // No side had room. The usable area is the selection cut to the screen's margin and then inset
    // once more: a selection covering 0 to 1000 leaves 24 to 976. A tiny selection gives a size of
    // zero below, not a negative one.
    const double x0 = std::max(s.left(), b.left() + margin) + margin;
    const double x1 = std::min(s.right(), b.right() - margin) - margin;
    const double y0 = std::max(s.top(), b.top() + margin) + margin;
    const double y1 = std::min(s.bottom(), b.bottom() - margin) - margin;
    const QRectF inner(x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0));
    const double tabX = corner == AIActionRailCorner::leading ? inner.left() : inner.right() - tabSize;
    const double tabY = std::max(std::min(inner.bottom() - tabSize, b.bottom() - margin - tabSize), b.top() + margin);
    const QRectF tab = avoidObstacles(QRectF(tabX, tabY, tabSize, tabSize), obstacles, b.top() + margin,
                                      b.bottom() - margin - tabSize);
    // The expanded rail shares the tab's outer edge and grows inwards from it, as far as the
    // screen margin lets it. With a trailing tab ending at 976, a rail 196 wide starts at 780.
    const double railX = corner == AIActionRailCorner::leading
                             ? std::min(tab.left(), b.right() - margin - full.width())
                             : std::max(tab.right() - full.width(), b.left() + margin);
    // Starts from the tab as already moved off the obstacles, so the upper edges match; the rail
    // is then moved off the obstacles on its own.
    const double railY =
        std::max(std::min(tab.bottom() - full.height(), b.bottom() - margin - full.height()), b.top() + margin);
    // side stays unset and tabFrame is filled, which is how a caller recognises a rail inside the
    // selection. The frame is always the full size here.
    AIActionRailPlacement result;
    result.frame = avoidObstacles(QRectF(QPointF(railX, railY), full), obstacles, b.top() + margin,
                                  b.bottom() - margin - full.height());
    result.tabFrame = tab;
    return result;
}

QSizeF AIActionRailView::preferredSize(bool compact) const {
    const int shown = int(std::min<qsizetype>(actions.size(), maxRows));
    // The chat row adds one, and with no actions the "Add AI Action…" row takes the place of the
    // first.
    const int rows = std::max(shown, 1) + 1;
    // The 22 is the upper and lower margin of 6 plus the spacing of 10 set in rebuildButtons, so
    // change them together. Three actions need 4 * 32 + 22 + 26 = 176 in full and 150 in compact
    // form.
    return QSizeF(compact ? compactWidth : fullWidth, rows * rowHeight + 22 + (compact ? 0 : headerHeight));
}

QList<QAbstractButton*> AIActionRailView::rowButtons() const {
    QList<QAbstractButton*> rows;
    // Looks at the direct items of the layout: the header is a plain widget and the spacing has
    // none, so the cast drops both, and the collapse button inside the header is not reached.
    for (int i = 0; i < stack_->count(); ++i)
        if (auto* button = qobject_cast<QAbstractButton*>(stack_->itemAt(i)->widget()))
            rows << button;
    return rows;
}

QWidget* AIActionRailView::makeHeader(int width) {
    auto* header = new QWidget(surface_->contentView());
    header->setFixedSize(width, headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(5);
    const QColor secondary = Appearance::color(SystemColor::secondaryLabel, this);
    auto* icon = new QLabel(header);
    icon->setPixmap(actionSymbolImage(QStringLiteral("sparkles"), 11, secondary, devicePixelRatioF()));
    row->addWidget(icon);
    auto* label = new QLabel(tr("AI Actions"), header);
    label->setFont(Appearance::systemFont(11, QFont::DemiBold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondary);
    label->setPalette(palette);
    row->addWidget(label);
    row->addStretch(1);
    if (isCollapsible) {
        auto* collapse = new AIActionRailIconButton(QStringLiteral("panel-right-close"), 20, 13, true, header);
        collapse->setObjectName(QStringLiteral("ai-collapse"));
        collapse->setAccessibleName(tr("Collapse"));
        collapse->setToolTip(tr("Collapse"));
        connect(collapse, &QAbstractButton::clicked, this, &AIActionRailView::collapseToTab);
        row->addWidget(collapse);
    }
    return header;
}

QAbstractButton* AIActionRailView::makeRow(const QString& title, const QString& symbol, const QString& shortcut,
                                           int width) {
    // A compact row shows no text, so this string, such as "Translate (2)", also becomes its
    // accessible name. The full row sets its own name and describes the key separately.
    const QString tip = shortcut.isEmpty() ? title : title + QStringLiteral(" (") + shortcut + QLatin1Char(')');
    QAbstractButton* row = nullptr;
    if (isCompact) {
        row = new AIActionRailIconButton(symbol, compactRowSide, 18, false, surface_->contentView());
        row->setAccessibleName(tip);
    } else {
        row = new AIActionRailRowButton(title, symbol, shortcut, width, surface_->contentView());
    }
    row->setToolTip(tip);
    // The overlay behind keeps the keys (and an open text field its edit) when a row is clicked.
    row->setFocusPolicy(Qt::NoFocus);
    return row;
}

void AIActionRailView::rebuildButtons() {
    // takeAt hands the item over to the caller, and deleting a layout item does not delete its
    // widget, so both are deleted. For the spacing the widget is null, which delete accepts.
    while (QLayoutItem* item = stack_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (isCollapsible && !isExpanded) {
        // A button of 32 with 2 on both sides makes 36, the tabSize that placement reserves.
        stack_->setContentsMargins(2, 2, 2, 2);
        auto* tab =
            new AIActionRailIconButton(QStringLiteral("sparkles"), compactRowSide, 14, false, surface_->contentView());
        tab->setObjectName(QStringLiteral("ai-tab"));
        tab->setToolTip(tr("AI Actions"));
        tab->setAccessibleName(tr("AI Actions"));
        tab->setFocusPolicy(Qt::NoFocus);
        connect(tab, &QAbstractButton::clicked, this, &AIActionRailView::expandFromTab);
        stack_->addWidget(tab);
        return;
    }
    // Set on each build because the one before may have been the tab with its narrow margins.
    stack_->setContentsMargins(6, 6, 6, 6);
    const int width = isCompact ? compactRowSide : fullRowWidth;
    if (!isCompact)
        stack_->addWidget(makeHeader(width));
    const int shown = std::min<int>(int(actions.size()), maxRows);
    for (int i = 0; i < shown; ++i) {
        QAbstractButton* row = makeRow(actions[i].name, actions[i].icon, QString::number(i + 1), width);
        row->setObjectName(QStringLiteral("ai-action-") + actions[i].id);
        // The row keeps its index, not the action, and triggerAction looks the action up at the
        // click. After a change to actions the rows must be rebuilt, or a row could name one
        // action and run another.
        connect(row, &QAbstractButton::clicked, this, [this, i] { triggerAction(i); });
        stack_->addWidget(row);
    }
    if (shown == 0) {
        QAbstractButton* manage = makeRow(tr("Add AI Action…"), QStringLiteral("plus"), QString(), width);
        manage->setObjectName(QStringLiteral("ai-manage"));
        // The callback is checked at the click, so it can be set after the row was built.
        connect(manage, &QAbstractButton::clicked, this, [this] {
            if (onManageActionsRequested)
                onManageActionsRequested();
        });
        stack_->addWidget(manage);
    }
    // Sets the chat row apart from the actions and is part of the height in preferredSize.
    stack_->addSpacing(10);
    QAbstractButton* chat =
        makeRow(tr("Open in Chat"), QStringLiteral("bubble.left.and.bubble.right"), QString(), width);
    chat->setObjectName(QStringLiteral("ai-chat"));
    connect(chat, &QAbstractButton::clicked, this, [this] {
        if (onOpenChatRequested)
            onOpenChatRequested();
    });
    stack_->addWidget(chat);
}

void AIActionRailView::expandFromTab() {
    if (isCollapsible && !isExpanded)
        setExpanded(true);
}

void AIActionRailView::collapseToTab() {
    if (isCollapsible && isExpanded)
        setExpanded(false);
}

void AIActionRailView::setExpanded(bool expanded) {
    // The flag comes first because rebuildButtons reads it, and the callback last so that the
    // owner finds the new buttons in place. The stored key means collapsed, hence the negation.
    isExpanded = expanded;
    UserDefaults::standard().setValue(QString::fromLatin1(insideCollapsedKey), !expanded);
    rebuildButtons();
    if (onExpansionChanged)
        onExpansionChanged();
}

void AIActionRailView::setPresented(bool presented, bool animated) {
    // Both states are compared because the widget can be invisible while presented_ is true, for
    // example under a hidden parent; such a call goes on and sets the visibility again.
    if (presented_ == presented && isVisible() == presented)
        return;
    presented_ = presented;
    setVisible(presented);
    // Hiding takes effect at once; the fade is for appearing.
    if (!presented || !animated)
        return;
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(120);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // Removing the effect also deletes it, and the rail is then painted directly again instead of
    // through an offscreen image.
    connect(fade, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AIActionRailView::triggerAction(int index) {
    // Index 8 is the last one accepted, the row with digit 9. With twelve actions stored, index 9
    // is still ignored because it has no row.
    if (index < 0 || index >= std::min<int>(int(actions.size()), maxRows))
        return;
    if (onActionTriggered)
        onActionTriggered(actions[index]);
}
