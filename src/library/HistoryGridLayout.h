#pragma once

#include <QSize>

// How many cards fit in a row and how big each is, from the width the grid has: cards at least 180
// wide, 14 apart, 20 from the sides; the picture keeps a 16:10 frame and the text below it 46
// (80 while a search shows a snippet line).
struct HistoryGridMetrics {
    int columns = 1;
    QSize cardSize;
};

namespace HistoryGridLayout {
inline constexpr int spacing = 14;
inline constexpr int sideInset = 20;
inline constexpr int bottomInset = 20;
inline constexpr int headerHeight = 34;
inline constexpr int minimumCardWidth = 180;

// A width of 0 or less keeps the previous metrics (the view has not been laid out yet).
HistoryGridMetrics metrics(int width, bool showsSnippet, const HistoryGridMetrics& previous);
} // namespace HistoryGridLayout
