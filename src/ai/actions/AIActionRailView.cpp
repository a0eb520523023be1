#include "ai/actions/AIActionRailView.h"

#include "platform/Appearance.h"
#include "platform/UserDefaults.h"
#include "ui/CaptureGlassSurfaceView.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr double gap = 8;
constexpr double margin = 12;
constexpr int maxRows = 9;
constexpr int rowHeight = 30;
constexpr int fullWidth = 190;
constexpr int compactWidth = 44;

// Moves the rectangle off each obstacle in turn, above it when there is room, else below it.
QRectF avoidObstacles(QRectF r, const QList<QRectF>& obstacles, double low, double high) {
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
    rebuildButtons();
    hide();
}

std::optional<bool> AIActionRailView::savedVisibility() {
    const QString key = QString::fromLatin1(visibleKey);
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
    for (const Choice& choice :
         {Choice{AIActionRailCorner::trailing, false}, Choice{AIActionRailCorner::leading, false},
          Choice{AIActionRailCorner::trailing, true}, Choice{AIActionRailCorner::leading, true}}) {
        const QSizeF size = choice.compact ? compact : full;
        const double x = choice.side == AIActionRailCorner::trailing ? s.right() + gap : s.left() - gap - size.width();
        const bool fits = choice.side == AIActionRailCorner::trailing ? x + size.width() <= b.right() - margin
                                                                      : x >= b.left() + margin;
        if (!fits)
            continue;
        const double low = b.top() + margin;
        const double high = b.bottom() - margin - size.height();
        const double y = std::max(std::min(s.bottom() - size.height(), high), low);
        AIActionRailPlacement result;
        result.frame = avoidObstacles(QRectF(QPointF(x, y), size), obstacles, low, high);
        result.side = choice.side;
        result.isCompact = choice.compact;
        return result;
    }
    const double x0 = std::max(s.left(), b.left() + margin) + margin;
    const double x1 = std::min(s.right(), b.right() - margin) - margin;
    const double y0 = std::max(s.top(), b.top() + margin) + margin;
    const double y1 = std::min(s.bottom(), b.bottom() - margin) - margin;
    const QRectF inner(x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0));
    const double tabX = corner == AIActionRailCorner::leading ? inner.left() : inner.right() - tabSize;
    const double tabY = std::max(std::min(inner.bottom() - tabSize, b.bottom() - margin - tabSize), b.top() + margin);
    const QRectF tab = avoidObstacles(QRectF(tabX, tabY, tabSize, tabSize), obstacles, b.top() + margin,
                                      b.bottom() - margin - tabSize);
    const double railX = corner == AIActionRailCorner::leading
                             ? std::min(tab.left(), b.right() - margin - full.width())
                             : std::max(tab.right() - full.width(), b.left() + margin);
    const double railY =
        std::max(std::min(tab.bottom() - full.height(), b.bottom() - margin - full.height()), b.top() + margin);
    AIActionRailPlacement result;
    result.frame = avoidObstacles(QRectF(QPointF(railX, railY), full), obstacles, b.top() + margin,
                                  b.bottom() - margin - full.height());
    result.tabFrame = tab;
    return result;
}

QSizeF AIActionRailView::preferredSize(bool compact) const {
    const int rows = int(std::min<qsizetype>(actions.size(), maxRows)) + (actions.isEmpty() ? 2 : 1);
    return QSizeF(compact ? compactWidth : fullWidth, rows * rowHeight + 12);
}

void AIActionRailView::rebuildButtons() {
    while (QLayoutItem* item = stack_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto addRow = [this](const QString& title, const QString& digit, std::function<void()> action) {
        const QString label = isCompact ? (digit.isEmpty() ? title.left(1) : digit)
                                        : (digit.isEmpty() ? title : digit + QStringLiteral("  ") + title);
        auto* row = new QPushButton(label, surface_->contentView());
        row->setFlat(true);
        row->setFixedHeight(rowHeight);
        row->setToolTip(title);
        row->setCursor(Qt::PointingHandCursor);
        // The overlay behind keeps the keys (and an open text field its edit) when a row is clicked.
        row->setFocusPolicy(Qt::NoFocus);
        row->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 0 8px; border: 0; "
                           "border-radius: 7px; } QPushButton:hover { background: rgba(128,128,128,40); }"));
        connect(row, &QPushButton::clicked, this, std::move(action));
        stack_->addWidget(row);
    };
    if (isCollapsible && !isExpanded) {
        stack_->setContentsMargins(2, 2, 2, 2);
        addRow(tr("AI Actions"), QString(), [this] { setExpanded(true); });
        return;
    }
    stack_->setContentsMargins(6, 6, 6, 6);
    for (int i = 0; i < std::min<int>(int(actions.size()), maxRows); ++i)
        addRow(actions[i].name, QString::number(i + 1), [this, i] { triggerAction(i); });
    if (actions.isEmpty())
        addRow(tr("Add AI Action…"), QString(), [this] {
            if (onManageActionsRequested)
                onManageActionsRequested();
        });
    addRow(tr("Open in Chat"), QString(), [this] {
        if (onOpenChatRequested)
            onOpenChatRequested();
    });
}

void AIActionRailView::setExpanded(bool expanded) {
    isExpanded = expanded;
    UserDefaults::standard().setValue(QString::fromLatin1(insideCollapsedKey), !expanded);
    rebuildButtons();
    if (onExpansionChanged)
        onExpansionChanged();
}

void AIActionRailView::setPresented(bool presented, bool animated) {
    if (presented_ == presented && isVisible() == presented)
        return;
    presented_ = presented;
    setVisible(presented);
    if (!presented || !animated)
        return;
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(120);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AIActionRailView::triggerAction(int index) {
    if (index < 0 || index >= std::min<int>(int(actions.size()), maxRows))
        return;
    if (onActionTriggered)
        onActionTriggered(actions[index]);
}
