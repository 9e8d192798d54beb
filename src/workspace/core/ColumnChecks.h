#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "workspace/core/ColumnTypes.h"

namespace workspace {

// The outcome of a check, as a cell shows it: by its back colour alone.
enum class CellMark : uint8_t {
    None,       // the cell is left as it is
    Clear,      // white: the value passed
    Error,      // red: a wrong value
    Duplicate,  // green: an ID number that occurs twice
};

struct CellVerdict {
    CellMark mark = CellMark::None;
    bool toCombo = false;  // the cell becomes a drop-down cell offering the rule's choices
};

// The check of one whole column. `texts` are the column's data cells, first data row first;
// ID numbers are upper-cased in place, and a marked cell is written back with its text from
// `texts`. ID columns leave empty cells alone; a choice column turns every cell that holds no
// exact entry of its list (the empty one included) into a red drop-down cell.
std::vector<CellVerdict> CheckColumn(const ColumnRule& rule, QStringList& texts);

// The re-check of one ID cell after an edit: upper-cased in place, red when non-empty and
// invalid, white otherwise (an emptied cell included).
CellMark RecheckIdNumber(QString& text);

// Indexes of the non-empty texts that occur more than once in `texts`, every member of a group
// included; letters a to z and A to Z count as equal. One hashed pass, so thousands of rows
// cost no more than a few hundred.
std::vector<int> DuplicateIndexes(const QStringList& texts);

}  // namespace workspace
