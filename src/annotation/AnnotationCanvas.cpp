/*
 * Holds the annotation items, the selected id and the undo history, and carries out the edits on
 * them. Edits call pushSnapshot before they touch anything, so the recorded state includes the old
 * items and the old selection. Items are searched by id for edits and from last to first for
 * points, so a later item wins where two overlap.
 */
#include "annotation/AnnotationCanvas.h"

#include "annotation/AnnotationHandles.h"

AnnotationCanvas::AnnotationCanvas(const QList<AnnotationItem>& items, const std::optional<QUuid>& selectedItemId)
    : items(items), selectedItemId(selectedItemId) {}

// Returns a copy; changes to it reach the canvas only through updateItem. An id that matches no
// item counts as no selection.
std::optional<AnnotationItem> AnnotationCanvas::selectedItem() const {
    if (!selectedItemId)
        return std::nullopt;
    for (const AnnotationItem& item : items)
        if (item.id == *selectedItemId)
            return item;
    return std::nullopt;
}

void AnnotationCanvas::add(const AnnotationItem& item) {
    pushSnapshot();
    items.append(item);
    selectedItemId = item.id;
}

// An unknown id changes nothing and adds no undo step. The selection stays as it is.
void AnnotationCanvas::updateItem(const AnnotationItem& item) {
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == item.id) {
            pushSnapshot();
            items[i] = item;
            return;
        }
    }
}

std::optional<AnnotationItem> AnnotationCanvas::removeSelectedItem() {
    if (!selectedItemId)
        return std::nullopt;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == *selectedItemId) {
            pushSnapshot();
            AnnotationItem removed = items.takeAt(i);
            selectedItemId.reset();
            return removed;
        }
    }
    return std::nullopt;
}

// Keeps the selection unless it was the removed item, so selectedItemId is not left pointing at
// it.
void AnnotationCanvas::removeItem(const QUuid& id) {
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == id) {
            pushSnapshot();
            items.removeAt(i);
            if (selectedItemId == id)
                selectedItemId.reset();
            return;
        }
    }
}

// Takes a snapshot even when there is nothing to remove.
void AnnotationCanvas::removeAll() {
    pushSnapshot();
    items.clear();
    selectedItemId.reset();
}

// A point that hits nothing clears the selection. Selecting takes no snapshot, so it is not an
// undo step of its own.
std::optional<AnnotationItem> AnnotationCanvas::selectItem(const QPointF& point) {
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        if (items[i].contains(point, kSelectionTolerance)) {
            selectedItemId = items[i].id;
            return items[i];
        }
    }
    selectedItemId.reset();
    return std::nullopt;
}

// Takes no snapshot, since undo and redo already hand the current state to the history.
void AnnotationCanvas::adopt(const AnnotationCanvasState& restored) {
    items = restored.items;
    selectedItemId = restored.selectedItemId;
}

void AnnotationCanvas::undo() {
    if (auto restored = history.undo(state()))
        adopt(*restored);
}

void AnnotationCanvas::redo() {
    if (auto restored = history.redo(state()))
        adopt(*restored);
}

// The new canvas is built from items and selection alone and does not take over this one's
// history.
AnnotationCanvas AnnotationCanvas::offsetBy(double dx, double dy) const {
    QList<AnnotationItem> moved;
    moved.reserve(items.size());
    for (const AnnotationItem& item : items)
        moved.append(item.offsetBy(dx, dy));
    return AnnotationCanvas(moved, selectedItemId);
}

// Handles of the selected item come first, even where another item lies over them, so it can still
// be resized there. Unlike selectItem, this leaves the selection alone.
AnnotationHitTarget AnnotationCanvas::hitTarget(const QPointF& point) const {
    if (const auto selected = selectedItem()) {
        if (const auto handle = AnnotationHandles::handleAt(point, *selected, AnnotationHandles::kHandleSize))
            return AnnotationHitTarget::onHandle(*handle, *selected);
    }
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        if (items[i].contains(point, AnnotationHandles::kHandleSize))
            return AnnotationHitTarget::onItem(items[i]);
    return AnnotationHitTarget::none();
}

// Works on the list passed in, whose name hides the member, and takes no snapshot. The replaced
// item is returned, so the caller can put it back; an unknown id leaves the list unchanged.
std::optional<AnnotationItem> AnnotationCanvas::replaceItem(const AnnotationItem& item, QList<AnnotationItem>& items) {
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == item.id) {
            AnnotationItem previous = items[i];
            items[i] = item;
            return previous;
        }
    }
    return std::nullopt;
}
