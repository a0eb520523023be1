#pragma once

#include "library/HistoryGridLayout.h"

#include <QAbstractItemView>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <functional>

class HistoryGridModel;
class QMenu;

// The library grid: day headers across the full width and the cards of each day in rows below them.
// Geometry comes from HistoryGridLayout; painting is done here, and only painted cards ask the model
// for their thumbnails.
class HistoryGridView final : public QAbstractItemView {
    Q_OBJECT
public:
    explicit HistoryGridView(QWidget* parent = nullptr);

    void setGridModel(HistoryGridModel* model);
    void setShowsSnippet(bool shows);
    bool showsSnippet() const { return showsSnippet_; }
    const HistoryGridMetrics& metrics() const { return metrics_; }

    // Builds the context menu of a card, or none.
    std::function<QMenu*(const QModelIndex&)> menuProvider;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

    // A plain or Alt click, Return or Enter on a card.
    static bool clickOpens(Qt::KeyboardModifiers modifiers);
    enum class KeyCommand { none, open, remove };
    static KeyCommand keyCommand(int key);

Q_SIGNALS:
    void openRequested(const QModelIndex& index);
    void deleteRequested(const QModelIndex& index);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void reset() override;

private:
    struct Header {
        QRect rect;
        QString title;
        int count = 0;
    };
    void relayout();
    // What every card of one paint shares: fonts and their metrics are resolved once per frame.
    struct CardStyle;
    void paintCard(QPainter& painter, const QModelIndex& index, const QRect& rect, const CardStyle& style) const;
    // The card's rounded plate and its picture well, drawn once per size and state and then copied:
    // antialiased rounded paths are the dearest part of a card.
    const QPixmap& cardPlate(const QSize& size, bool selected, bool hovered) const;
    static QString dayTitle(const QDate& day, const QDate& today);
    int firstCardReaching(int y) const;
    bool isDark() const;

    HistoryGridModel* model_ = nullptr;
    bool showsSnippet_ = false;
    HistoryGridMetrics metrics_;
    QList<QRect> cardRects_; // in content coordinates, by row
    QList<Header> headers_;
    int contentHeight_ = 0;
    QPersistentModelIndex hovered_;
    bool pressHandled_ = false;              // a press came since the last release
    mutable QHash<QString, QPixmap> plates_; // by size, state, palette and pixel ratio; a handful
};
