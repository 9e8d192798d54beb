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
    QString error;                        // why nothing may be written; empty when the merge holds

    bool Ok() const { return error.isEmpty(); }
};

// An amount of money held exactly: `units` of 10^-scale (1500.50 is 150050 at scale 2).
struct DecimalAmount {
    qint64 units = 0;
    int scale = 0;
};

// Reads an amount: blanks around it, an optional sign, digits (thousands may be set apart by
// commas, "1,500"), optionally a point and more digits. An empty or blank text is 0. False for
// anything else ("7元", "1.2.3", "1,50") and for more digits than an exact sum can hold.
bool ParseAmount(const QString& text, DecimalAmount* amount);

// `a` plus `b` at the finer of their scales; false when the sum does not fit.
bool AddAmounts(const DecimalAmount& a, const DecimalAmount& b, DecimalAmount* sum);

// The decimal text of an amount with all its scale's places: 1520.5, 531.50, -3.
QString AmountText(const DecimalAmount& amount);

// Totals are exact decimal sums, written with as many decimal places as the finest of the
// group's amounts (1500.5 and 20 make 1520.5; "1,500" and 500 make 2000). A grouped amount that is
// not a number refuses the whole merge, naming its grid row (rows[0] is grid row 1) and
// `amountColumn`; so does a total too large to hold. `idColumn` and `amountColumn` must be
// columns of every row.
AmountMergeResult MergeAmountRows(const std::vector<QStringList>& rows, int idColumn, int amountColumn);

// Why the column numbers typed into the merge dialog cannot be used with a grid of `columns`
// columns; empty when they can. Both must be whole numbers naming a column from 0 to columns−1,
// and not the same column: the total would overwrite the ID.
QString MergeColumnsProblem(const QString& idText, const QString& amountText, int columns, int* idColumn,
                            int* amountColumn);

}  // namespace workspace
