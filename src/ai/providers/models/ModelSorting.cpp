/*
 * Puts model records in order by name or id. One collation key is computed for each record, a list
 * of indices is sorted by those keys, and the records are then moved into a new list in that
 * order.
 */
#include "ai/providers/models/ModelSorting.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {
template <typename Field> void sortBy(QList<AIModelInfo>& models, Field field) {
    const QCollator collator = ModelSorting::standardCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(models.size());
    for (const AIModelInfo& m : models)
        keys.push_back(collator.sortKey(field(m)));
    std::vector<qsizetype> order(models.size());
    std::iota(order.begin(), order.end(), 0);
    // Names that differ only in case have equal keys and keep their earlier order.
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) { return keys[a] < keys[b]; });
    QList<AIModelInfo> sorted;
    sorted.reserve(models.size());
    // Each index occurs exactly once in order, so no record is moved from twice.
    for (qsizetype i : order)
        sorted.append(std::move(models[i]));
    models = std::move(sorted);
}
} // namespace

namespace ModelSorting {
QCollator standardCollator() {
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

void sortModelsByName(QList<AIModelInfo>& models) {
    sortBy(models, [](const AIModelInfo& m) { return m.name; });
}

void sortModelsByID(QList<AIModelInfo>& models) {
    sortBy(models, [](const AIModelInfo& m) { return m.id; });
}
} // namespace ModelSorting
