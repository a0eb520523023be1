/*
 * Holds the rows of a model list and answers a view's questions about them role by role. setItems
 * replaces the whole list inside a model reset, so an attached view loses its selection and
 * current row each time. Text, tool tip, height and price are worked out from the stored item on
 * request.
 */
#include "ai/providers/models/ModelListModel.h"

#include "ai/providers/models/ModelPricing.h"

#include <QSize>

void ModelListModel::setItems(QList<ModelListItem> items) {
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

int ModelListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant ModelListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const ModelListItem& it = items_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (it.kind == ModelListItem::Kind::model)
            return it.model.name;
        if (it.kind == ModelListItem::Kind::custom)
            return QStringLiteral("Use custom: \"%1\"").arg(it.title);
        return it.title;
    case Qt::ToolTipRole:
        if (it.kind == ModelListItem::Kind::model)
            return QString(it.model.name + QStringLiteral("\nID: ") + it.model.id);
        return {};
    case Qt::SizeHintRole:
        return QSize(0, it.rowHeight());
    case PriceTextRole:
        if (it.kind == ModelListItem::Kind::model)
            return ModelPricing::priceText(it.model).value_or(QString());
        return {};
    default:
        return {};
    }
}

// A section title stays enabled but cannot be selected, so a click on it does not make it the
// chosen row.
Qt::ItemFlags ModelListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= items_.size())
        return Qt::NoItemFlags;
    return items_.at(index.row()).isSelectable() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}
