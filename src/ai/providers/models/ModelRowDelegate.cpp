/*
 * Paints the rows of a model list. The entry point fills the highlight behind a selectable row,
 * then draws by the item's kind and hands model rows to a helper. That helper works inwards from
 * both edges, with the star on the left and the check mark and badge on the right, and gives the
 * text whatever width remains. Star and badge geometry comes from static methods, so other code
 * can ask for the same rectangles that are drawn. Colours are looked up on every paint from the
 * widget's light or dark appearance, and no state is kept between rows.
 */
#include "ai/providers/models/ModelRowDelegate.h"

#include "ai/providers/models/ModelListModel.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kLeftInset = 4, kRightInset = 6, kSpacing = 8, kStarSide = 20, kCheckSide = 12;

QFont badgeFont() {
    return Appearance::systemFont(9, QFont::DemiBold);
}

void drawSymbol(QPainter* p, const QString& name, const QRect& box, qreal pointSize, const QColor& tint,
                SymbolWeight weight, qreal dpr) {
    // The pixmap is measured in device pixels, so its size is divided by its own ratio before
    // centring: 40 pixels at ratio 2 cover 20 logical units. Without the division, symbols would
    // sit too far up and left on high-density screens.
    const QPixmap pm = IconSet::pixmap(name, pointSize, tint, weight, dpr);
    const QSizeF logical = QSizeF(pm.size()) / pm.devicePixelRatio();
    // QRect::center() rounds down for even sides: a 20-unit box starting at 0 spans 0 to 19 and
    // reports 9. Adding 1 gives the true middle, 10.
    p->drawPixmap(QPointF(box.center().x() + 1 - logical.width() / 2, box.center().y() + 1 - logical.height() / 2), pm);
}

void paintModelRow(QPainter* p, const QStyleOptionViewItem& opt, const ModelListItem& it, const QString& price,
                   bool dark, qreal dpr) {
    const QRect r = opt.rect.adjusted(kLeftInset, 2, -kRightInset, -2);
    const QRect star = ModelRowDelegate::starRect(opt.rect);
    if (it.isFavorite)
        drawSymbol(p, QStringLiteral("star.fill"), star, 12, QColor(255, 204, 0), SymbolWeight::medium, dpr);
    else
        drawSymbol(p, QStringLiteral("star"), star, 12, Appearance::color(SystemColor::tertiaryLabel, dark),
                   SymbolWeight::medium, dpr);

    // The last free x coordinate, moved left by each item drawn at the right edge. QRect::right()
    // is inclusive, hence the "+ 1" wherever a left edge is worked out from it. In a row 300 wide
    // starting at 0 it begins at 293, the check mark covers 282 to 293, and 274 is left for the
    // next item.
    int right = r.right();
    if (it.isSelected) {
        const QRect check(right - kCheckSide + 1, r.center().y() - kCheckSide / 2, kCheckSide, kCheckSide);
        drawSymbol(p, QStringLiteral("checkmark"), check, 10, Appearance::color(SystemColor::controlAccent, dark),
                   SymbolWeight::bold, dpr);
        right = check.left() - kSpacing;
    }
    if (it.model.isVisionCapable) {
        const QSize bs = ModelRowDelegate::visionBadgeSize();
        const QRect badge(right - bs.width() + 1, r.center().y() - bs.height() / 2, bs.width(), bs.height());
        const QColor accent = Appearance::color(SystemColor::controlAccent, dark);
        QPainterPath path;
        path.addRoundedRect(badge, 4, 4);
        p->fillPath(path, Appearance::withAlpha(accent, 0.12));
        p->setFont(badgeFont());
        p->setPen(accent);
        p->drawText(badge, Qt::AlignCenter, QStringLiteral("Vision"));
        right = badge.left() - kSpacing;
    }

    // The star is drawn in either state, so names start at the same x in every model row: with the
    // row at 0 the star covers 4 to 23 and the text begins at 32.
    const int left = star.right() + 1 + kSpacing;
    const QFont nameFont = Appearance::systemFont(12, QFont::Medium);
    const QFont priceFont = Appearance::systemFont(10);
    const QFontMetrics nm(nameFont), pm(priceFont);
    // A narrow row can leave less than nothing between star and badge; the clamp keeps a negative
    // width out of the text rectangles and the eliding.
    const int width = std::max(0, right - left);
    // Name and price are centred as one block with a 1-pixel gap. Without a price the name alone
    // is centred, so no blank second line pushes it up.
    const int textHeight = price.isEmpty() ? nm.height() : nm.height() + 1 + pm.height();
    const int top = r.center().y() - textHeight / 2 + 1;
    p->setFont(nameFont);
    p->setPen(Appearance::color(SystemColor::label, dark));
    p->drawText(QRect(left, top, width, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nm.elidedText(it.model.name, Qt::ElideRight, width));
    if (!price.isEmpty()) {
        p->setFont(priceFont);
        p->setPen(Appearance::color(SystemColor::secondaryLabel, dark));
        p->drawText(QRect(left, top + nm.height() + 1, width, pm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    pm.elidedText(price, Qt::ElideRight, width));
    }
}
} // namespace

QRect ModelRowDelegate::starRect(const QRect& rowRect) {
    return QRect(rowRect.left() + kLeftInset, rowRect.center().y() - kStarSide / 2, kStarSide, kStarSide);
}

QSize ModelRowDelegate::visionBadgeSize() {
    const QFontMetrics fm(badgeFont());
    // Leaves 5 pixels on either side of the word. It measures with the same font the badge is
    // drawn in, so a change to badgeFont() resizes the badge too.
    return QSize(fm.horizontalAdvance(QStringLiteral("Vision")) + 10, 16);
}

QSize ModelRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // The model decides the height, with 20 as the minimum. An index without a size hint yields an
    // invalid QSize of -1 by -1, which becomes 0 by 20.
    return index.data(Qt::SizeHintRole).toSize().expandedTo(QSize(0, 20));
}

void ModelRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    // The index must belong to a ModelListModel directly: behind a proxy model the cast gives null
    // and the row stays unpainted. The row check keeps item() within the list.
    const auto* model = qobject_cast<const ModelListModel*>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const ModelListItem& it = model->item(index.row());
    const bool dark = Appearance::isDark(opt.widget);
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // The view uses one painter for many rows, so the font, pen and render hint set below must be
    // undone. Each case leaves the switch with break, which is how restore() is reached.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    if (it.isSelectable()) {
        const QRectF bg = QRectF(opt.rect).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill;
        // State_Selected is the view's current highlight, not the chosen model, which isSelected
        // marks with a check. It wins over hover, and with neither state the colour stays invalid
        // and nothing is filled.
        if (opt.state & QStyle::State_Selected)
            fill = Appearance::withAlpha(Appearance::color(SystemColor::controlAccent, dark), dark ? 0.32 : 0.18);
        else if (opt.state & QStyle::State_MouseOver)
            fill = Appearance::withAlpha(Appearance::color(SystemColor::label, dark), 0.06);
        if (fill.isValid()) {
            QPainterPath path;
            path.addRoundedRect(bg, 6, 6);
            p->fillPath(path, fill);
        }
    }

    switch (it.kind) {
    case ModelListItem::Kind::sectionHeader:
        p->setFont(Appearance::systemFont(10, QFont::Bold));
        p->setPen(Appearance::color(SystemColor::secondaryLabel, dark));
        p->drawText(opt.rect.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, it.title);
        break;
    case ModelListItem::Kind::custom: {
        const QFont font = Appearance::systemFont(12);
        p->setFont(font);
        p->setPen(Appearance::color(SystemColor::controlAccent, dark));
        const QRect textRect = opt.rect.adjusted(8, 0, -8, 0);
        p->drawText(
            textRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
        break;
    }
    case ModelListItem::Kind::model:
        paintModelRow(p, opt, it, index.data(ModelListModel::PriceTextRole).toString(), dark, dpr);
        break;
    }
    p->restore();
}
