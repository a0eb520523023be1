#pragma once

#include "ai/providers/AIModelInfo.h"

#include <QCollator>
#include <QList>

// The order a file browser gives names: letter case ignored, runs of digits compared by their value
// ("Model 2" before "Model 10"), following the user's locale. Sorting is stable and computes one
// collation key per record instead of collating pairs again and again.
namespace ModelSorting {
// The collator of the user's locale with numeric mode on; English rules where the locale is "C",
// which would otherwise compare code points.
QCollator standardCollator();
void sortModelsByName(QList<AIModelInfo>& models);
void sortModelsByID(QList<AIModelInfo>& models);
} // namespace ModelSorting
