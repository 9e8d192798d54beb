/*
 * Collects a sheet's cells in one flat vector in the order a reader appends them. Finish then
 * sorts them by row and column, drops repeats and records the used range. Lookups binary-search
 * that order, and DisplayText turns a cell into text from the shared strings, the sheet's own
 * strings or a formatted number.
 */
#include "office/SheetCells.h"

#include <algorithm>

#include "office/CellNumber.h"
#include "office/NumberFormat.h"

namespace office {

int SheetCells::AddString(const QString& text)
{
    // Each call appends, so the index returned is the new last position, e.g. 0 for the first
    // string.
    m_strings.append(text);
    return int(m_strings.size() - 1);
}

void SheetCells::Add(const Cell& cell)
{
    if (!m_cells.empty()) {
        const Cell& last = m_cells.back();
        // Any cell not strictly after the previous one in row-major order makes Finish sort, and
        // that includes a repeat of the same position, such as (2,3) after (2,3).
        if (cell.row < last.row || (cell.row == last.row && cell.col <= last.col))
            m_sorted = false;
    }
    m_cells.push_back(cell);
}

void SheetCells::AddNumber(int row, int col, double value, int style)
{
    Cell c{uint32_t(row), uint16_t(col), Kind::Number, uint32_t(style), {}};
    c.number = value;
    Add(c);
}

void SheetCells::AddStringRef(int row, int col, int stringIndex, int style, Kind kind)
{
    Cell c{uint32_t(row), uint16_t(col), kind, uint32_t(style), {}};
    c.string = uint32_t(stringIndex);
    Add(c);
}

void SheetCells::AddBlank(int row, int col, int style)
{
    Cell c{uint32_t(row), uint16_t(col), Kind::Blank, uint32_t(style), {}};
    c.string = 0;
    Add(c);
}

void SheetCells::Finish()
{
    if (!m_sorted) {
        // Out-of-order or repeated cells: the last one written for a position wins.
        std::stable_sort(m_cells.begin(), m_cells.end(), [](const Cell& a, const Cell& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
        // The sort is stable, so repeats stay in write order and each later copy overwrites the
        // earlier one here: (1,0,"a") then (1,0,"b") keeps "b".
        std::vector<Cell> unique;
        unique.reserve(m_cells.size());
        for (const Cell& c : m_cells) {
            if (!unique.empty() && unique.back().row == c.row && unique.back().col == c.col)
                unique.back() = c;
            else
                unique.push_back(c);
        }
        m_cells.swap(unique);
        m_sorted = true;
        // Positions have shifted, so the lookup hint restarts at the front.
        m_lastFound = 0;
    }
    if (m_cells.empty()) {
        m_firstRow = m_firstCol = 0;
        // With no cells, the last row and column sit below the first, so a loop from first to last
        // runs zero times.
        m_lastRow = m_lastCol = -1;
        return;
    }
    m_firstRow = int(m_cells.front().row);
    m_lastRow = int(m_cells.back().row);
    int minCol = m_cells.front().col, maxCol = minCol;
    // Rows come from the ends of the sorted vector, but columns vary within rows and need a full
    // scan.
    for (const Cell& c : m_cells) {
        minCol = std::min<int>(minCol, c.col);
        maxCol = std::max<int>(maxCol, c.col);
    }
    m_firstCol = minCol;
    m_lastCol = maxCol;
}

const SheetCells::Cell* SheetCells::Find(int row, int col) const
{
    // Find relies on the order Finish leaves, and negative positions cannot match the unsigned
    // fields.
    if (row < 0 || col < 0 || m_cells.empty())
        return nullptr;
    auto at = [&](size_t i) { return i < m_cells.size() && int(m_cells[i].row) == row && int(m_cells[i].col) == col; };
    // Checks the previous hit and the one after it before the binary search, which covers a
    // repeated lookup and a row-by-row walk.
    for (size_t i = m_lastFound; i < m_lastFound + 2; ++i) {
        if (at(i)) {
            m_lastFound = i;
            return &m_cells[i];
        }
    }
    const auto it = std::lower_bound(m_cells.begin(), m_cells.end(), std::pair<int, int>(row, col),
                                     [](const Cell& c, const std::pair<int, int>& key) {
                                         return int(c.row) != key.first ? int(c.row) < key.first
                                                                        : int(c.col) < key.second;
                                     });
    if (it == m_cells.end() || int(it->row) != row || int(it->col) != col)
        return nullptr;
    m_lastFound = size_t(it - m_cells.begin());
    return &*it;
}

QString SheetCells::DisplayText(int row, int col) const
{
    const Cell* it = Find(row, col);
    if (!it)
        return QString();
    switch (it->kind) {
    case Kind::Blank: return QString();
    // QList::value yields an empty string for an index out of range.
    case Kind::Shared: return m_shared.value(it->string);
    case Kind::String:
    case Kind::Error: return m_strings.value(it->string);
    case Kind::Number: {
        // A style index past the format list gives an empty code.
        const QString code = it->style < uint32_t(m_styleFormats.size()) ? m_styleFormats[it->style] : QString();
        return NumberFormat::Render(it->number, code, m_date1904);
    }
    }
    return QString();
}

}  // namespace office
