/*
 * Supplies the rows of the action list: their texts, their data model with drag reordering, and
 * their painting. A drag carries the source row as decimal text, and the same validation serves
 * both the hover check and the drop. The model doesn't reorder its own list on a drop but hands
 * the move to onMove, and the owner sends new contents back through setActions or updateAction.
 * The delegate reads actions straight from the model, and its row heights must agree with
 * listHeight.
 */
#include "settings/ActionListRows.h"

#include "ai/providers/AIProviderID.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace ActionRows {
QString title(const AIAction& action) {
    return action.name.isEmpty() ? QStringLiteral("Untitled Action") : action.name;
}

QString symbol(const AIAction& action) {
    // An icon name this build does not know (an older or newer program wrote it) shows the default.
    return action.icon.isEmpty() || !IconSet::contains(action.icon) ? QStringLiteral("sparkles") : action.icon;
}

// A missing provider and one that isn't recognised read the same. An action without a provider
// that uses extracted text gives "Default provider, Extracted text".
QString subtitle(const AIAction& action) {
    const std::optional<AIProviderID> provider =
        action.provider ? AIProviders::fromRawValue(*action.provider) : std::nullopt;
    const QString providerLabel = provider ? AIProviders::displayName(*provider) : QStringLiteral("Default provider");
    return providerLabel + QStringLiteral(", ") +
           (action.useVisionOCR ? QStringLiteral("Extracted text") : QStringLiteral("Full screenshot"));
}

// Positions count from 1. The tenth row and later ones get no pill, since a pill holds a single
// digit.
std::optional<QString> pillText(int position) {
    if (position < 1 || position > 9)
        return std::nullopt;
    return QString::number(position);
}

// Rows have gaps between them but none after the last, so three rows take 3 heights and 2 gaps. An
// empty list keeps the height of one row instead of collapsing, and the gap count can't go
// negative.
int listHeight(int count) {
    const int n = std::max(count, 1);
    return n * rowHeight + (n - 1) * rowSpacing;
}

// Accepts an optional sign followed by ASCII digits and nothing else; toLongLong alone would also
// let surrounding spaces through. "3" and "+3" give 3, while " 3" and "3a" give no value. "-1"
// parses here and is turned down later by the range check in validatedSource.
std::optional<qint64> parseDraggedRow(const QByteArray& data) {
    const QString text = QString::fromUtf8(data);
    qsizetype digitsFrom = (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) ? 1 : 0;
    // Catches empty data and a lone sign: "-" has size 1 and digits would start at 1.
    if (text.size() <= digitsFrom)
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    // Digits alone don't ensure a fit: a number too large for 64 bits clears ok and gives no
    // value.
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}
} // namespace ActionRows

ActionListModel::ActionListModel(QObject* parent) : QAbstractListModel(parent) {}

// A reset makes attached views drop their selection and current row. To change one action without
// that effect, use updateAction.
void ActionListModel::setActions(const QList<AIAction>& actions) {
    beginResetModel();
    actions_ = actions;
    endResetModel();
}

void ActionListModel::refreshRows() {
    // Announces all rows as changed so that views repaint them, with the data left alone. An empty
    // list has no valid first or last index to report.
    if (!actions_.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(actions_.size()) - 1));
}

void ActionListModel::updateAction(int row, const AIAction& action) {
    if (row < 0 || row >= actions_.size())
        return;
    actions_[row] = action;
    Q_EMIT dataChanged(index(row), index(row));
}

int ActionListModel::rowCount(const QModelIndex& parent) const {
    // Qt expects 0 for a valid parent in a flat list; otherwise rows would seem to have children.
    return parent.isValid() ? 0 : int(actions_.size());
}

QVariant ActionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= actions_.size())
        return {};
    const AIAction& action = actions_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return ActionRows::title(action);
    case Qt::ToolTipRole:
        return ActionRows::subtitle(action);
    case actionRole:
        // Despite the role's name this is the row number, not the action. positionRole below is
        // one higher, matching the pill's digit.
        return QVariant::fromValue(index.row());
    case positionRole:
        return index.row() + 1;
    default:
        return {};
    }
}

Qt::ItemFlags ActionListModel::flags(const QModelIndex& index) const {
    // A drop between rows is aimed at the invalid root index, so reordering depends on this flag.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // Rows are no drop targets: a drop lands between rows only.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList ActionListModel::mimeTypes() const {
    return {QString::fromLatin1(ActionRows::rowMimeType)};
}

QMimeData* ActionListModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    // Just the first index is written, so one drag moves one row. Row 3 travels as the text "3",
    // which parseDraggedRow reads back.
    data->setData(QString::fromLatin1(ActionRows::rowMimeType), QByteArray::number(indexes.first().row()));
    return data;
}

// Returns the dragged row if the drop would move it, otherwise nothing. A negative row means a
// drop past the rows and counts as the end. The insertion points just before and just after the
// source are refused because nothing would change: with four rows and source 1, points 1 and 2 are
// refused while 0, 3 and 4 pass. Source 3 dropped at -1 becomes point 4 and is refused too.
std::optional<int> ActionListModel::validatedSource(const QMimeData* data, int row, const QModelIndex& parent) const {
    if (!data || parent.isValid())
        return std::nullopt;
    const int count = int(actions_.size());
    const int r = row < 0 ? count : row;
    const std::optional<qint64> source =
        ActionRows::parseDraggedRow(data->data(QString::fromLatin1(ActionRows::rowMimeType)));
    if (!source || *source < 0 || *source >= count || r == *source || r == *source + 1)
        return std::nullopt;
    // Narrowing to int can't lose anything, because the value was compared with the row count
    // while still 64 bits wide.
    return int(*source);
}

bool ActionListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                      const QModelIndex& parent) const {
    return validatedSource(data, row, parent).has_value();
}

bool ActionListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                   const QModelIndex& parent) {
    if (action == Qt::IgnoreAction)
        return false;
    // Checked again on the drop itself, as the list may have changed since the last hover check.
    const std::optional<int> source = validatedSource(data, row, parent);
    if (!source || !onMove)
        return false;
    // The target is an insertion point counted before the row is taken out. Moving the first of
    // four rows to the end passes 0 and 4, not 3, and moving it to 2 puts it between the old
    // second and third rows.
    return onMove(*source, row < 0 ? int(actions_.size()) : row);
}

namespace {
// Changes the painter's pen, brush and font without restoring them; paint() saves and restores
// around the call.
void drawPill(QPainter* p, const QRectF& rect, const QString& digit, bool dark) {
    p->setPen(Qt::NoPen);
    // The faintest label grey made a quarter opaque: black (light) or white (dark) at 25 %.
    p->setBrush(Appearance::withAlpha(Appearance::color(SystemColor::text, dark), 0.25));
    p->drawRoundedRect(rect, 4.5, 4.5);
    p->setPen(Appearance::color(SystemColor::secondaryLabel, dark));
    p->setFont(Appearance::monospacedSystemFont(10, QFont::DemiBold));
    p->drawText(rect, Qt::AlignCenter, digit);
}
} // namespace

void ActionRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The delegate needs the list model itself. Behind a proxy model the cast gives null and the
    // row stays blank.
    const auto* model = qobject_cast<const ActionListModel*>(index.model());
    if (!model || index.row() >= model->actions().size())
        return;
    const AIAction& action = model->actions()[index.row()];
    const bool dark = Appearance::isDark(option.palette);
    // Uses the fixed row height, not the item's full height, so the gap that sizeHint adds stays
    // empty and the hover shape doesn't reach into it.
    const QRectF row(option.rect.x(), option.rect.y(), option.rect.width(), ActionRows::rowHeight);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) {
        p->setPen(Qt::NoPen);
        p->setBrush(Appearance::withAlpha(Appearance::color(SystemColor::text, dark), 0.05));
        p->drawRoundedRect(row, 7, 7);
    }
    // Badge: the symbol on a tinted rounded square.
    const QColor accent = Appearance::color(SystemColor::controlAccent, dark);
    const QRectF badge(row.left() + 10, row.center().y() - 14, 28, 28);
    p->setPen(Qt::NoPen);
    p->setBrush(Appearance::withAlpha(accent, 0.12));
    p->drawRoundedRect(badge, 7, 7);
    // Images are made at the device's pixel ratio to stay sharp on dense screens; a painter
    // without a device falls back to 1.
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QImage icon = IconSet::image(ActionRows::symbol(action), 15, accent, SymbolWeight::medium, dpr);
    p->drawImage(QRectF(badge.center().x() - 7.5, badge.center().y() - 7.5, 15, 15), icon);

    // Chevron and pill from the trailing edge.
    const QRectF chevron(row.right() - 10 - 11, row.center().y() - 5.5, 11, 11);
    p->drawImage(chevron,
                 IconSet::image(QStringLiteral("chevron.right"), 11,
                                Appearance::color(SystemColor::tertiaryLabel, dark), SymbolWeight::semibold, dpr));
    // The limit for rows without a pill. After the 8 points taken off below, text ends 18 points
    // before the chevron, or 36 with a pill (10 + 18 + 8), so rows from the tenth on have 18
    // points more for their text.
    qreal textRight = chevron.left() - 10;
    if (const std::optional<QString> digit = ActionRows::pillText(index.row() + 1)) {
        const QRectF pill(chevron.left() - 10 - 18, row.center().y() - 9, 18, 18);
        drawPill(p, pill, *digit, dark);
        textRight = pill.left();
    }
    textRight -= 8;

    const qreal textLeft = badge.right() + 10;
    const QFont titleFont = Appearance::systemFont(13);
    const QFont subtitleFont = Appearance::systemFont(11);
    const QFontMetricsF tm(titleFont), sm(subtitleFont);
    // Title, a 1-point gap and subtitle are centred as one block, so the text stays in the middle
    // whatever the font's line heights are.
    const qreal block = tm.height() + 1 + sm.height();
    const qreal top = row.center().y() - block / 2;
    // In a very narrow list the text edges can cross; the clamp keeps the width from going
    // negative.
    const qreal width = std::max<qreal>(0, textRight - textLeft);
    p->setFont(titleFont);
    p->setPen(Appearance::color(SystemColor::label, dark));
    p->drawText(QRectF(textLeft, top, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                tm.elidedText(ActionRows::title(action), Qt::ElideRight, width));
    p->setFont(subtitleFont);
    p->setPen(Appearance::color(SystemColor::secondaryLabel, dark));
    p->drawText(QRectF(textLeft, top + tm.height() + 1, width, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                sm.elidedText(ActionRows::subtitle(action), Qt::ElideRight, width));
    p->restore();
}

QSize ActionRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // Each row but the last carries the gap below it.
    const bool last = index.row() + 1 >= index.model()->rowCount();
    // Added up over the rows, this equals listHeight for a list that isn't empty. A row's height
    // depends on being last, so adding or removing rows also changes the height of a neighbour.
    return {200, ActionRows::rowHeight + (last ? 0 : ActionRows::rowSpacing)};
}
