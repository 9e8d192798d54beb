// Where a key leads, worked out without a grid window.
#include <gtest/gtest.h>
#include <vector>

#include "grid/GridKeyMove.h"

using namespace grid;

// Runs each row of the table through NextCellForKey on its own, so a case never starts from
// another case's result. A failure prints the case name and the cell that was actually reached.
TEST(GridKeyMove, EachKeyLeadsToItsCell)
{
    // 8 rows and 6 columns, one fixed of each. Layout "inner": row 3 and column 2 hidden.
    // Layout "edges": the first and last data row and column hidden.
    const std::vector<int> innerHeights{20, 20, 20, 0, 20, 20, 20, 20};
    const std::vector<int> innerWidths{60, 60, 0, 60, 60, 60};
    const std::vector<int> edgeHeights{20, 0, 20, 20, 20, 20, 20, 0};
    const std::vector<int> edgeWidths{60, 0, 60, 60, 60, 0};
    // The fields go in this order: row count, column count, fixed rows, fixed columns, then the
    // heights and the widths.
    const KeyMoveLayout inner{8, 6, 1, 1, innerHeights, innerWidths};
    const KeyMoveLayout edges{8, 6, 1, 1, edgeHeights, edgeWidths};
    const struct {
        const char* name;
        // A reference is enough here because both layouts are locals declared before the table, so
        // they outlive it.
        const KeyMoveLayout& layout;
        uint32_t key;
        bool shift;
        bool ctrl;
        // For page keys, this is how many rows the page moved. For example, page down from row 2
        // with 3 lands on row 5. A value of 0 means the page could not scroll, so the focus goes
        // straight to the last data row, 7 (or the first, 1, going up). With 10, 2+10 would pass
        // the 8 rows and stops at 7.
        int pageRows;
        CellPos from;
        CellPos to;
        // Only a Tab that wraps reports true. Tab from (2,5) passes hidden row 3 and lands on
        // (4,1). A Tab that cannot move reports false.
        bool changedLine;
    } cases[] = {
        {"down skips a hidden row", inner, KEY_DOWN, false, false, 0, {2, 1}, {4, 1}, false},
        {"down on the last row", inner, KEY_DOWN, false, false, 0, {7, 1}, {7, 1}, false},
        {"up skips a hidden row", inner, KEY_UP, false, false, 0, {4, 1}, {2, 1}, false},
        {"up stops below the headers", inner, KEY_UP, false, false, 0, {1, 4}, {1, 4}, false},
        {"right skips a hidden column", inner, KEY_RIGHT, false, false, 0, {1, 1}, {1, 3}, false},
        {"right on the last column", inner, KEY_RIGHT, false, false, 0, {1, 5}, {1, 5}, false},
        {"left skips a hidden column", inner, KEY_LEFT, false, false, 0, {1, 3}, {1, 1}, false},
        {"left stops right of the headers", inner, KEY_LEFT, false, false, 0, {1, 1}, {1, 1}, false},
        {"tab wraps to the next shown row", inner, KEY_TAB, false, false, 0, {2, 5}, {4, 1}, true},
        {"tab on the last cell stays", inner, KEY_TAB, false, false, 0, {7, 5}, {7, 5}, false},
        {"shift+tab wraps back", inner, KEY_TAB, true, false, 0, {4, 1}, {2, 5}, true},
        {"shift+tab on the first cell stays", inner, KEY_TAB, true, false, 0, {1, 1}, {1, 1}, false},
        {"page down that could not scroll goes to the last row", inner, KEY_NEXT, false, false, 0, {2, 4}, {7, 4}, false},
        {"page down follows the scrolled rows", inner, KEY_NEXT, false, false, 3, {2, 4}, {5, 4}, false},
        {"page down stops at the last row", inner, KEY_NEXT, false, false, 10, {2, 4}, {7, 4}, false},
        {"page up that could not scroll goes to the first row", inner, KEY_PRIOR, false, false, 0, {6, 1}, {1, 1}, false},
        {"page up follows the scrolled rows", inner, KEY_PRIOR, false, false, 2, {6, 1}, {4, 1}, false},
        {"page up stops at the first row", inner, KEY_PRIOR, false, false, 9, {6, 1}, {1, 1}, false},
        {"home keeps the row", inner, KEY_HOME, false, false, 0, {4, 4}, {4, 1}, false},
        {"ctrl+home", inner, KEY_HOME, false, true, 0, {4, 4}, {1, 1}, false},
        {"end keeps the row", inner, KEY_END, false, false, 0, {4, 1}, {4, 5}, false},
        {"ctrl+end", inner, KEY_END, false, true, 0, {4, 1}, {7, 5}, false},
        {"ctrl+home passes hidden first row and column", edges, KEY_HOME, false, true, 0, {4, 3}, {2, 2}, false},
        {"ctrl+end passes hidden last row and column", edges, KEY_END, false, true, 0, {4, 3}, {6, 4}, false},
        {"F2 moves nothing", inner, KEY_F2, false, false, 0, {4, 4}, {4, 4}, false},
    };
    for (const auto& c : cases) {
        const KeyMove move = NextCellForKey(c.key, c.shift, c.ctrl, c.from, c.layout, c.pageRows);
        // Prints the reached cell as row,col next to the case name.
        EXPECT_EQ(move.next, c.to) << c.name << ": got " << move.next.row << "," << move.next.col;
        EXPECT_EQ(move.changedLine, c.changedLine) << c.name;
    }
}
