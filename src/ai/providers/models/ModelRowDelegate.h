#pragma once

#include <QStyledItemDelegate>

// Draws the rows of a ModelListModel: section titles; models with their favourite star, name, price
// text, "Vision" badge and a check mark on the chosen one; and the custom-id offer. One delegate paints
// every row, so a list of thousands of models costs no widgets. The chat's model options use it too.
class ModelRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a model row's star sits, in the row's coordinates; a press there toggles the favourite.
    static QRect starRect(const QRect& rowRect);
    // The "Vision" badge's size.
    static QSize visionBadgeSize();
};
