#pragma once

#include "ai/providers/AIModelInfo.h"

#include <QAbstractListModel>
#include <QList>

// One row of a model list: a section title, a model, or the offer to use a typed id as it is.
struct ModelListItem {
    enum class Kind { sectionHeader, model, custom };

    Kind kind = Kind::sectionHeader;
    QString title; // section title, or the custom id
    AIModelInfo model;
    bool isFavorite = false;
    bool isSelected = false; // the chosen model: gets the check mark

    static ModelListItem header(const QString& title) { return {Kind::sectionHeader, title, {}, false, false}; }
    static ModelListItem modelRow(const AIModelInfo& m, bool favorite, bool selected) {
        return {Kind::model, {}, m, favorite, selected};
    }
    static ModelListItem custom(const QString& id) { return {Kind::custom, id, {}, false, false}; }

    int rowHeight() const { return kind == Kind::sectionHeader ? 20 : kind == Kind::model ? 36 : 30; }
    bool isSelectable() const { return kind != Kind::sectionHeader; }
    bool operator==(const ModelListItem&) const = default;
};

// The rows of a model list for a QListView; ModelRowDelegate draws them.
class ModelListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PriceTextRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void setItems(QList<ModelListItem> items);
    const QList<ModelListItem>& items() const { return items_; }
    const ModelListItem& item(int row) const { return items_.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<ModelListItem> items_;
};
