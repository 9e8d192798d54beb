#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace workspace {

// The household amount merge: rows sharing an ID number (any letter case) are folded into the
// first of them, whose amount becomes the group's total; the rows folded away are kept apart.
// Rows are whole grid rows (column 0, the row number, first); rows with an empty ID are never
// merged, and a row is never merged with one whose column 0 has the same text.
struct AmountMergeResult {
    std::vector<QStringList> mergedRows;  // one per group, the first row of each, with the total
    std::vector<QStringList> splitRows;   // the later rows of every group, unchanged
};

// Amounts count by their leading integer (blanks skipped, an optional sign, then digits; none
// counts 0): 1500.5 and 20 make 1520. `idColumn` and `amountColumn` must be columns of every row.
AmountMergeResult MergeAmountRows(const std::vector<QStringList>& rows, int idColumn, int amountColumn);

// The leading decimal integer of a text, as amounts are counted.
qint64 LeadingAmount(const QString& text);

// Why the column numbers typed into the merge dialog cannot be used with a grid of `columns`
// columns; empty when they can. Both must be whole numbers naming a column from 0 to columns−1.
QString MergeColumnsProblem(const QString& idText, const QString& amountText, int columns, int* idColumn,
                            int* amountColumn);

}  // namespace workspace
