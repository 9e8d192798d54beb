#pragma once

#include <QString>
#include <cstdint>

#include "grid/GridTypes.h"

class CGridCtrl;
class QAction;

namespace workspace {

// The leading decimal integer of a text: blanks skipped, an optional sign, then digits up to
// the first other character; 0 when there are none.
qint64 LeadingInteger(const QString& text);

// Keeps the data rows that hold `findText` (whole text, any letter case) in one of columns 3
// and beyond; a grid of fewer than 4 columns loses every data row.
void FindRows(CGridCtrl& grid, const QString& findText);

// Count and sum of the selection from `anchor` to `end`. A selection that began on a column
// header counts the whole column; otherwise the block is normalised so that `anchor` becomes
// its top-left corner (both positions are updated).
struct SelectionSum {
    int32_t count = 0;
    int32_t sum = 0;
};
SelectionSum UpdateSelectionSum(const CGridCtrl& grid, CellPos& anchor, CellPos& end);
QString CountPaneText(int32_t count);
QString SumPaneText(int32_t sum);

// Keeps only the rows whose text in the focus cell's column occurs more than once (any letter
// case), marking those cells green.
void KeepDuplicateRows(CGridCtrl& grid);

// Switches sorting by header clicks; switching it on puts the rows back in row-number order.
// `command` gets the caption that says what choosing it next will do.
void ToggleHeaderSort(CGridCtrl& grid, QAction* command);

}  // namespace workspace
