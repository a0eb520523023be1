#pragma once

#include "annotation/AnnotationItem.h"

#include <QList>
#include <optional>

// The resize handles: the two ends of lines and arrows, then the eight handles of a box. "top" is
// the edge with the largest y, as the canvas's y grows upwards.
enum class AnnotationHandle {
    startPoint,
    endPoint,
    topLeft,
    top,
    topRight,
    right,
    bottomRight,
    bottom,
    bottomLeft,
    left
};

const QList<AnnotationHandle>& allAnnotationHandles();

// What a mouse-down grabs: a handle of the selected item, the body of an item, or nothing.
struct AnnotationHitTarget {
    enum class Kind { none, handle, item };
    Kind kind = Kind::none;
    AnnotationHandle handle = AnnotationHandle::startPoint; // meaningful for Kind::handle
    std::optional<AnnotationItem> item;                     // present for handle and item

    static AnnotationHitTarget none() { return {}; }
    static AnnotationHitTarget onHandle(AnnotationHandle handle, const AnnotationItem& item) {
        return {Kind::handle, handle, item};
    }
    static AnnotationHitTarget onItem(const AnnotationItem& item) {
        return {Kind::item, AnnotationHandle::startPoint, item};
    }
    bool operator==(const AnnotationHitTarget& other) const = default;
};
