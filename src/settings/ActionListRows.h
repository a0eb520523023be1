#pragma once

#include "ai/actions/AIAction.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

// What one row of the AI Actions list shows, and the list's model and painted rows.
namespace ActionRows {
inline constexpr const char* rowMimeType = "app.glintframe.ai-action-row";
inline constexpr int rowHeight = 48;
inline constexpr int rowSpacing = 2;

// The name, or "Untitled Action" when it is empty (a name of spaces is shown as it is).
QString title(const AIAction& action);
// The icon, or "sparkles" when it is empty.
QString symbol(const AIAction& action);
// "<provider>, <input>": the provider's display name or "Default provider", then what is sent.
QString subtitle(const AIAction& action);
// The digit of a list position counted from 1; none beyond 9.
std::optional<QString> pillText(int position);
// Height of the list for n actions (at least one row's height).
int listHeight(int count);
// The source row a drag carries: a decimal integer (one optional sign), else none.
std::optional<qint64> parseDraggedRow(const QByteArray& data);
} // namespace ActionRows

// The store's actions as list rows. Dragging writes only the row in decimal; a drop between rows is
// handed to onMove (the store does the moving), never applied to the rows here.
class ActionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { actionRole = Qt::UserRole + 1, positionRole };

    explicit ActionListModel(QObject* parent = nullptr);

    void setActions(const QList<AIAction>& actions);
    const QList<AIAction>& actions() const { return actions_; }
    // Row titles and icons changed in place.
    void refreshRows();
    // One action changed in place (its name or icon): only its row is redrawn; the selection and the
    // current row stay as they are.
    void updateAction(int row, const AIAction& action);

    // Moves source row s to the insertion point r (counted before the removal); returns whether the
    // move was accepted.
    std::function<bool(int from, int to)> onMove;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The checks of a drop at insertion point row: between rows, readable data, a real source row,
    // not next to itself. Returns the source row when the drop is acceptable.
    std::optional<int> validatedSource(const QMimeData* data, int row, const QModelIndex& parent) const;

private:
    QList<AIAction> actions_;
};

// Paints one action row: hover fill, badge, title over subtitle, digit pill, chevron. A selected row
// looks like any other row.
class ActionRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
