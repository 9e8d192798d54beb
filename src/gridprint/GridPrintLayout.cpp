/*
 * Splits rows into pages in one pass by summing their heights.
 */
#include "gridprint/GridPrintLayout.h"

#include <cstddef>

std::vector<int> PrintPageFirstRows(const std::vector<int>& rowHeights, int pageHeight)
{
    std::vector<int> firsts{0};
    long long sum = 0;
    for (int i = 0; i < int(rowHeights.size()); ++i) {
        sum += rowHeights[std::size_t(i)];
        // The i > firsts.back() test keeps a row that already starts a page from starting another,
        // so a row taller than a page gets a page of its own.
        if (sum > pageHeight && i > firsts.back()) {
            firsts.push_back(i);
            sum = rowHeights[std::size_t(i)];
        }
    }
    return firsts;
}
