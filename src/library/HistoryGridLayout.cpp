/*
 * Turns the grid's width into a column count and one card size shared by all cards.
 */
#include "library/HistoryGridLayout.h"

#include <cmath>

namespace HistoryGridLayout {

HistoryGridMetrics metrics(int width, bool showsSnippet, const HistoryGridMetrics& previous) {
    if (width <= 0)
        return previous;
    double available = double(width) - 2 * sideInset;
    if (available <= minimumCardWidth)
        available = minimumCardWidth;
    const int columns = std::max(1, int((available + spacing) / (spacing + minimumCardWidth)));
    // At width 800, 760 is available: 774 / 194 gives 3 columns, each floor(732 / 3 - 0.5) = 243
    // wide and 144 + 52 = 196 high, or 230 with a snippet.
    const int cardWidth = int(std::floor((available - double(spacing) * (columns - 1)) / columns - 0.5));
    int cardHeight = int(std::round((cardWidth - 12) * 0.625)) + 6 + 46;
    if (showsSnippet)
        cardHeight += 34;
    return {columns, QSize(cardWidth, cardHeight)};
}

} // namespace HistoryGridLayout
