#pragma once

#include <cstdint>
#include <span>

#include "grid/GridTypes.h"

namespace grid {

// What finding the target of a key needs to know of the grid: its counts and which rows and
// columns are hidden (size 0).
struct KeyMoveLayout {
    int rows = 0;
    int cols = 0;
    int fixedRows = 0;
    int fixedCols = 0;
    std::span<const int> rowHeights;
    std::span<const int> colWidths;
};

struct KeyMove {
    CellPos next;
    bool changedLine = false;  // Tab or Shift+Tab went on to another row
};

// True for the keys that move the focus cell: arrows, Tab, Page Up/Down, Home, End.
bool IsMoveKey(uint32_t key);

// The cell `key` leads to from `focus`, without touching the grid. `pageRows` is how far the
// top row moved when the grid scrolled a page for Page Up/Down (0 when it could not scroll); a
// key that moves nothing gives `focus` back.
KeyMove NextCellForKey(uint32_t key, bool shift, bool ctrl, CellPos focus, const KeyMoveLayout& layout,
                       int pageRows = 0);

}  // namespace grid
