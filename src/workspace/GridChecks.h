#pragma once

#include <QStringList>

#include "grid/GridTypes.h"
#include "workspace/core/ColumnChecks.h"

class CGridCtrl;

namespace workspace {

// The marks as back colours of the grid's cells.
constexpr GridColor MarkError = GridRgb(255, 0, 0);
constexpr GridColor MarkDuplicate = GridRgb(0, 255, 0);
constexpr GridColor MarkClear = GridRgb(255, 255, 255);

// The checks on the main grid: row 0 the header, columns 1 and 2 township and school, grid
// column c ≥ 3 data column c − 2, whose keyword is `keywords`[c − 3] (missing ones are empty).

// Writes `text` and the mark's colour into the cell in one item update.
void MarkCell(CGridCtrl& grid, int row, int col, const QString& text, CellMark mark);

// Marks column `col` white where a cell holds an entry of `choices`, and turns every other cell
// into a red drop-down cell offering them.
void ApplyChoiceList(CGridCtrl& grid, int col, const QStringList& choices);

// Checks every data column by its keyword; ID columns become 140 pixels wide.
void ApplyColumnTypes(CGridCtrl& grid, const QStringList& keywords);

// Checks what an edit or Delete may have changed: the focus cell of an ID column, or the whole
// column of a choice or required column.
void RecheckFocusCell(CGridCtrl& grid, const QStringList& keywords);

// Marks green the ID numbers that occur twice within each "身份证不重复" column, each column
// looked at on its own; green marks of those columns from an earlier pass are cleared first.
void MarkDuplicateIds(CGridCtrl& grid, const QStringList& keywords);

}  // namespace workspace
