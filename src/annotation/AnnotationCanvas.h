#pragma once

#include "annotation/AnnotationHitTarget.h"
#include "annotation/AnnotationItem.h"
#include "core/EditorHistory.h"

#include <QList>
#include <QUuid>
#include <optional>

class AnnotationPainter;
class AnnotationRenderCache;
class QImage;

// One undo snapshot: the items and the selection.
struct AnnotationCanvasState {
    QList<AnnotationItem> items;
    std::optional<QUuid> selectedItemId;
    bool operator==(const AnnotationCanvasState& other) const {
        return items == other.items && selectedItemId == other.selectedItemId;
    }
};

// The annotations of one image: items in drawing order (the last on top), the selection and a
// bounded undo history. A value: assigning copies everything, and the item lists share storage until
// one copy changes, so a snapshot costs one list reference.
class AnnotationCanvas {
public:
    static constexpr int kHistoryLimit = 100;
    static constexpr double kSelectionTolerance = 8;

    explicit AnnotationCanvas(const QList<AnnotationItem>& items = {},
                              const std::optional<QUuid>& selectedItemId = std::nullopt);

    QList<AnnotationItem> items;
    // May name an id that is no longer among the items.
    std::optional<QUuid> selectedItemId;
    EditorHistory<AnnotationCanvasState> history{kHistoryLimit};

    std::optional<AnnotationItem> selectedItem() const;
    bool canUndo() const { return history.canUndo(); }
    bool canRedo() const { return history.canRedo(); }
    AnnotationCanvasState state() const { return {items, selectedItemId}; }

    // Undoable edits: each pushes the state it leaves (see the individual notes).
    void add(const AnnotationItem& item);
    // Replaces the first item with the same id; pushes only when there is one (even when unchanged).
    void updateItem(const AnnotationItem& item);
    std::optional<AnnotationItem> removeSelectedItem();
    void removeItem(const QUuid& id);
    void removeAll();

    // The topmost item hit with tolerance 8 becomes selected; a miss clears the selection.
    std::optional<AnnotationItem> selectItem(const QPointF& point);
    void undo();
    void redo();
    // Every item moved; same selection, a fresh history.
    AnnotationCanvas offsetBy(double dx, double dy) const;

    // A handle of the selected item, else the topmost item body, else nothing.
    AnnotationHitTarget hitTarget(const QPointF& point) const;
    // Live dragging: swaps in `item` for the first item with its id, without an undo snapshot.
    // Returns the version it replaced, or nothing when the id is not there.
    static std::optional<AnnotationItem> replaceItem(const AnnotationItem& item, QList<AnnotationItem>& items);
    std::optional<AnnotationItem> replaceItem(const AnnotationItem& item) { return replaceItem(item, items); }

    // Draws the items (a draft on top when given) and, when asked, the selection outline and handles.
    void draw(AnnotationPainter& painter, const QImage& baseImage, const std::optional<QRectF>& imageFrame,
              bool showsSelection, const std::optional<AnnotationItem>& draft, AnnotationRenderCache* renderCache,
              double scale) const;
    void draw(AnnotationPainter& painter, const QImage& baseImage, const std::optional<QRectF>& imageFrame,
              bool showsSelection, double scale) const;
    // A copy of `image` with the annotations burned in; `canvasRect` is the canvas area the image shows
    // and `scale` its pixels per point. A null image when the image is empty or cannot be drawn into.
    QImage renderedImage(const QImage& image, const QRectF& canvasRect, double scale) const;

    bool operator==(const AnnotationCanvas& other) const = default;

private:
    void pushSnapshot() { history.push(state()); }
    void adopt(const AnnotationCanvasState& state);
};
