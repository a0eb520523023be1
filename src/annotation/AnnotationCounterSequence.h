#pragma once

#include "annotation/AnnotationItem.h"

#include <QList>
#include <optional>

// The numbering of counter badges: each new counter takes one more than the highest on the canvas,
// unless the user chose another next number, which holds until it meets the natural sequence again.
// Arithmetic saturates at the largest int, so a badge numbered INT_MAX is followed by INT_MAX again.
struct AnnotationCounterSequence {
    std::optional<int> nextValueOverride;

    static int nextValue(const QList<AnnotationItem>& items);
    int upcomingValue(const QList<AnnotationItem>& items) const;
    void setNextValue(int value, const QList<AnnotationItem>& items);
    // After a counter with `value` was added; `items` already holds it.
    void didPlaceCounter(int value, const QList<AnnotationItem>& items);

    bool operator==(const AnnotationCounterSequence& other) const = default;
};
