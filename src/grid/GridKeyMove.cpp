/*
 * Works out where the focus cell moves for each navigation key, using only counts, fixed rows and
 * columns, and sizes, where a size of 0 or less marks a hidden row or column. Both functions here
 * are pure. NextCellForKey starts from the focus cell and changes the row, the column or both. It
 * sets changedLine when Tab or Shift+Tab wraps to another row.
 */
#include "grid/GridKeyMove.h"

#include <algorithm>

namespace grid {

bool IsMoveKey(uint32_t key)
{
    // KEY_PRIOR through KEY_DOWN (33 to 40) cover Page Up, Page Down, End, Home and the four
    // arrows.
    return key == KEY_TAB || (key >= KEY_PRIOR && key <= KEY_DOWN);
}

KeyMove NextCellForKey(uint32_t key, bool shift, bool ctrl, CellPos focus, const KeyMoveLayout& g,
                       int pageRows)
{
    KeyMove move{focus, false};
    CellPos& next = move.next;
    // An invalid or out-of-range focus is returned unchanged.
    if (!focus.IsValid() || focus.row >= g.rows || focus.col >= g.cols)
        return move;
    auto rowShown = [&](int r) { return g.rowHeights[size_t(r)] > 0; };
    auto colShown = [&](int c) { return g.colWidths[size_t(c)] > 0; };
    const int lastRow = g.rows - 1;
    const int lastCol = g.cols - 1;

    switch (key) {
    case KEY_DOWN:
        // Down goes to the first shown row below. If none exists, the row stays the same.
        for (int r = next.row + 1; r <= lastRow; ++r)
            if (rowShown(r)) {
                next.row = r;
                break;
            }
        break;
    case KEY_UP:
        for (int r = next.row - 1; r >= g.fixedRows; --r)
            if (rowShown(r)) {
                next.row = r;
                break;
            }
        break;
    case KEY_TAB:
        if (shift) {
            int c = next.col - 1;
            // Shift+Tab at the first scrollable column wraps to the last column of the previous
            // shown row. This happens only below the first scrollable row.
            if (c < g.fixedCols && next.row > g.fixedRows) {
                for (int r = next.row - 1; r >= g.fixedRows; --r)
                    if (rowShown(r)) {
                        next.row = r;
                        c = lastCol;
                        move.changedLine = true;
                        break;
                    }
            }
            // Hidden columns are skipped leftward. If no shown column remains, the column stays
            // the same.
            while (c >= g.fixedCols && !colShown(c))
                --c;
            if (c >= g.fixedCols)
                next.col = c;
            break;
        }
        [[fallthrough]];
    case KEY_RIGHT: {
        int c = next.col + 1;
        // For example, with 5 columns and 1 fixed, Tab from (3,4) gives c = 5, past the last
        // column. Row 4, if shown, becomes (4,1), and hidden columns there are then skipped to the
        // right.
        if (key == KEY_TAB && c > lastCol && next.row < lastRow) {
            for (int r = next.row + 1; r <= lastRow; ++r)
                if (rowShown(r)) {
                    next.row = r;
                    c = g.fixedCols;
                    move.changedLine = true;
                    break;
                }
        }
        while (c <= lastCol && !colShown(c))
            ++c;
        if (c <= lastCol)
            next.col = c;
        break;
    }
    case KEY_LEFT: {
        int c = next.col - 1;
        while (c >= g.fixedCols && !colShown(c))
            --c;
        if (c >= g.fixedCols)
            next.col = c;
        break;
    }
    case KEY_NEXT:
        // A pageRows of 0 means the grid could not scroll, so the focus goes straight to the last
        // row.
        next.row = pageRows == 0 ? lastRow : std::min(lastRow, next.row + pageRows);
        break;
    case KEY_PRIOR:
        next.row = pageRows == 0 ? g.fixedRows : std::max(g.fixedRows, next.row - pageRows);
        break;
    case KEY_HOME:
        if (ctrl)
            next.row = g.fixedRows;
        // Home goes to the first scrollable column, moving past hidden columns but no further than
        // lastCol - 1. The row loop below also runs without Ctrl, starting from the current row.
        next.col = g.fixedCols;
        while (next.col < lastCol - 1 && !colShown(next.col))
            ++next.col;
        while (next.row < lastRow - 1 && !rowShown(next.row))
            ++next.row;
        break;
    case KEY_END:
        if (ctrl)
            next.row = lastRow;
        // End mirrors Home, stepping back over hidden columns and rows but no lower than one past
        // the fixed ones.
        next.col = lastCol;
        while (next.col > g.fixedCols + 1 && !colShown(next.col))
            --next.col;
        while (next.row > g.fixedRows + 1 && !rowShown(next.row))
            --next.row;
        break;
    default:
        break;
    }
    return move;
}

}  // namespace grid
