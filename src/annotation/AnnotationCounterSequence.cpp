/*
 * Works out the number of the next counter badge from the items passed in, storing only an
 * optional override that is dropped once it equals the natural next number.
 */
#include "annotation/AnnotationCounterSequence.h"

#include <limits>

namespace {

int saturatingIncrement(int value) {
    return value == std::numeric_limits<int>::max() ? value : value + 1;
}

void adoptOverride(std::optional<int>& override, int value, const QList<AnnotationItem>& items) {
    if (value == AnnotationCounterSequence::nextValue(items))
        override.reset();
    else
        override = value;
}

} // namespace

int AnnotationCounterSequence::nextValue(const QList<AnnotationItem>& items) {
    std::optional<int> highest;
    for (const AnnotationItem& item : items)
        if (item.geometry.kind() == AnnotationGeometry::Kind::counter)
            highest = std::max(highest.value_or(std::numeric_limits<int>::min()), item.geometry.number());
    return highest ? saturatingIncrement(*highest) : 1;
}

int AnnotationCounterSequence::upcomingValue(const QList<AnnotationItem>& items) const {
    return nextValueOverride ? *nextValueOverride : nextValue(items);
}

void AnnotationCounterSequence::setNextValue(int value, const QList<AnnotationItem>& items) {
    adoptOverride(nextValueOverride, std::max(value, 1), items);
}

void AnnotationCounterSequence::didPlaceCounter(int value, const QList<AnnotationItem>& items) {
    if (!nextValueOverride)
        return;
    // With 5 as the highest badge and an override of 3, placing 3 stores 4 and placing 4 stores 5;
    // placing 5 gives 6, the natural next number, so the override is cleared.
    adoptOverride(nextValueOverride, std::max(saturatingIncrement(value), 1), items);
}
