/*
 * Holds a sheet being written as a grid of rows that grows on demand, plus lists of merged and
 * bordered blocks. UsedRange combines all three to find the rectangle a saver must cover.
 */
#include "office/WrittenSheet.h"

#include <algorithm>

namespace office {

WrittenSheet::WrittenSheet(const QString& name) : m_name(name) {}

WrittenSheet::Cell& WrittenSheet::At(int row, int col)
{
    // Growing to row 3 when the last row holds 5 cells creates rows up to 3 and reserves 5 slots
    // in row 3 only; the rows skipped over stay empty.
    if (row >= int(m_rows.size())) {
        // A table's rows are as wide as the one before them: room for their cells is made once.
        const size_t width = m_rows.empty() ? 0 : m_rows.back().size();
        m_rows.resize(row + 1);
        m_rows[row].reserve(std::max(width, size_t(col) + 1));
    }
    std::vector<Cell>& cells = m_rows[row];
    if (col >= int(cells.size()))
        cells.resize(col + 1);
    return cells[col];
}

const WrittenSheet::Cell* WrittenSheet::Find(int row, int col) const
{
    // Unlike At, this never creates rows or cells.
    if (row < 0 || row >= int(m_rows.size()) || col < 0 || col >= int(m_rows[row].size()))
        return nullptr;
    return &m_rows[row][col];
}

void WrittenSheet::AddMerge(const Block& block)
{
    // Merging a range again, or a single cell, changes nothing.
    if (block.firstRow == block.lastRow && block.firstCol == block.lastCol)
        return;
    // Duplicates are matched on the four coordinates alone.
    for (const Block& b : m_merges)
        if (b.firstRow == block.firstRow && b.firstCol == block.firstCol && b.lastRow == block.lastRow
            && b.lastCol == block.lastCol)
            return;
    m_merges.push_back(block);
}

bool WrittenSheet::UsedRange(Block* range) const
{
    bool any = false;
    Block r{0, 0, 0, 0};
    auto take = [&](int r0, int c0, int r1, int c1) {
        if (!any) {
            r = {r0, c0, r1, c1};
            any = true;
            return;
        }
        r.firstRow = std::min(r.firstRow, r0);
        r.firstCol = std::min(r.firstCol, c0);
        r.lastRow = std::max(r.lastRow, r1);
        r.lastCol = std::max(r.lastCol, c1);
    };
    for (int row = 0; row < int(m_rows.size()); ++row) {
        const std::vector<Cell>& cells = m_rows[row];
        int first = -1, last = -1;
        for (int col = 0; col < int(cells.size()); ++col) {
            // Cells made by At but never given flags do not widen the range.
            if (cells[col].flags != 0) {
                if (first < 0)
                    first = col;
                last = col;
            }
        }
        if (first >= 0)
            take(row, first, row, last);
    }
    // Merges and borders count even over cells that hold nothing: a border on rows 5 to 9 of an
    // otherwise empty sheet gives rows 5 to 9.
    for (const Block& b : m_merges)
        take(b.firstRow, b.firstCol, b.lastRow, b.lastCol);
    for (const Block& b : m_borders)
        take(b.firstRow, b.firstCol, b.lastRow, b.lastCol);
    *range = r;
    return any;
}

}  // namespace office
