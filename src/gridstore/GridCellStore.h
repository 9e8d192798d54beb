#pragma once

#include <QSharedData>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <vector>

#include "gridstore/GridValues.h"

namespace grid {

// The attributes of one cell besides its text and its low state bits. A cell whose attributes
// equal a fresh cell's costs nothing: the store keeps records only for the cells that differ.
struct CellAttributes {
    uint32_t format = FORMAT_DEFAULT;
    GridColor textClr = COLOR_DEFAULT;
    GridColor backClr = COLOR_DEFAULT;
    uint32_t margin = MARGIN_DEFAULT;
    int32_t image = -1;
    uint32_t font = 0;        // 0: none of its own; otherwise an id the store's owner hands out
    uint32_t stateHigh = 0;   // state bits above the low byte (none are in use today)
    bool editing = false;
    intptr_t data = 0;
    void* object = nullptr;   // the owner's object for a cell of a class of its own

    bool IsFresh() const
    {
        return format == FORMAT_DEFAULT && textClr == COLOR_DEFAULT && backClr == COLOR_DEFAULT &&
               margin == MARGIN_DEFAULT && image == -1 && font == 0 && stateHigh == 0 && !editing &&
               data == 0 && object == nullptr;
    }
    friend bool operator==(const CellAttributes&, const CellAttributes&) = default;
};

// What a new cell starts with; the store's owner fills it in for every cell that rows or
// columns add.
struct CellInit {
    uint32_t state = 0;
    CellAttributes attributes;
};

namespace store_detail {
struct TextRow;
// The rows' texts. Shared by the store and its snapshots; whoever changes it first gets a copy
// of the row list (the rows themselves are shared until one of them changes).
struct TextTable : QSharedData {
    TextTable() = default;
    TextTable(const TextTable& other);
    ~TextTable();
    TextTable& operator=(const TextTable&) = delete;
    std::vector<TextRow*> rows;  // nullptr: a row whose cells are all empty
};
QStringView TextOf(const TextRow* row, int col);
// TextOf of `count` cells from column `first` into `out`.
void TextsOf(const TextRow* row, int first, int count, QStringView* out);
}  // namespace store_detail

// A frozen view of a grid's texts, taken in constant time. It stays as it was however the grid
// changes afterwards, and may be read on any thread (copies of it too); the grid pays for the
// sharing only when it next changes a text (one copy of its row list, then one row at a time).
class GridTextSnapshot {
public:
    GridTextSnapshot() = default;
    int Rows() const { return m_rows; }
    int Columns() const { return m_cols; }
    // "" out of range. The view lives as long as this snapshot (or a copy of it).
    QStringView TextView(int row, int col) const;
    QString Text(int row, int col) const { return TextView(row, col).toString(); }
    // TextView of cells `first` to `first + count - 1` of one row into `out`, for readers that go
    // through every cell: one lookup of the row instead of one a cell.
    void RowTextViews(int row, int first, int count, QStringView* out) const;

private:
    friend class GridCellStore;
    QSharedDataPointer<store_detail::TextTable> m_table;
    int m_rows = 0;
    int m_cols = 0;
};

// A text for one cell of a row.
struct ColumnText {
    int col;
    QStringView text;
};

// New texts for cells of several rows, made ready beside the store (GridCellStore::PrepareRow)
// and put in together (GridCellStore::Commit): a change of many cells goes in whole or, when
// memory runs out while it is prepared, not at all. Rows never committed are freed with it.
class GridTextBatch {
public:
    GridTextBatch() = default;
    ~GridTextBatch();
    GridTextBatch(const GridTextBatch&) = delete;
    GridTextBatch& operator=(const GridTextBatch&) = delete;
    bool IsEmpty() const { return m_rows.empty(); }

private:
    friend class GridCellStore;
    std::vector<std::pair<int, store_detail::TextRow*>> m_rows;
};

// The cells of a grid, stored densely and without widgets: per row one block with every text of
// the row (offsets and UTF-16 characters, shared copy-on-write with snapshots), one byte of
// state per cell, and attribute records only for the cells whose attributes differ from a fresh
// cell's. Whole rows move together, so attributes go wherever their row goes.
//
// Rows and columns are zero-based; reads out of range give the fresh values, writes out of range
// do nothing. Changes that add rows or columns either succeed as a whole or, when memory runs
// out (std::bad_alloc, from the store or from the caller's init), change nothing and return false.
// Not thread-safe: one thread owns a store; snapshots are what other threads read.
class GridCellStore {
public:
    // Called for each cell a growing change creates, in row-major order, before anything changes.
    using Init = std::function<void(int row, int col, CellInit& init)>;
    // Called for every cell object that leaves the store with its cell.
    using Dropped = std::function<void(void* object)>;

    GridCellStore();
    ~GridCellStore();
    GridCellStore(const GridCellStore&) = delete;
    GridCellStore& operator=(const GridCellStore&) = delete;

    int Rows() const { return m_rows; }
    int Columns() const { return m_cols; }

    // The text of a cell; the view lives until the store next changes.
    QStringView TextView(int row, int col) const;
    QString Text(int row, int col) const { return TextView(row, col).toString(); }
    void SetText(int row, int col, QStringView text);
    // Every text of one row at once, from column `first` on (the rest of the row keeps its texts).
    void SetRowTexts(int row, int first, const QStringView* texts, int count);

    // Prepares row `row` as it is to be with the cells of `cells` (columns ascending and in range)
    // holding their texts and the others keeping theirs. Throws std::bad_alloc; the store's
    // contents stay as they are either way.
    void PrepareRow(GridTextBatch& batch, int row, const ColumnText* cells, int count);
    // Puts every row of `batch` in and empties it. It allocates nothing (so cannot fail) as long
    // as no snapshot was taken and no row or column came or went since the rows were prepared.
    void Commit(GridTextBatch& batch);
    // Makes sure the texts of row `row` can grow by `extra` characters, in any of its cells and
    // in any order, without allocating (until a snapshot shares the row). Throws std::bad_alloc.
    void ReserveText(int row, qsizetype extra);

    // For tests: the next `count` allocations of row texts succeed and the ones after them fail
    // as when memory runs out; a negative count (the default) lets every one succeed.
    static void SetAllocationBudget(int count);

    uint32_t State(int row, int col) const;
    void SetState(int row, int col, uint32_t state);
    // The cell's attributes; fresh ones for a cell without a record.
    const CellAttributes& Attributes(int row, int col) const;
    void SetAttributes(int row, int col, const CellAttributes& attributes);
    // Changes the attributes of one cell in place: `change(CellAttributes&)`.
    template <typename Change>
    void ChangeAttributes(int row, int col, const Change& change)
    {
        if (!InRange(row, col))
            return;
        CellAttributes attributes = Attributes(row, col);
        change(attributes);
        SetAttributes(row, col, attributes);
    }
    // Calls `visit(row, col, attributes)` for every cell that has an attribute record, row by row.
    void ForEachAttributed(const std::function<void(int, int, const CellAttributes&)>& visit) const;

    // Adds rows or columns at the end, each cell as `init` makes it (fresh cells without one).
    bool AppendRows(int count, const Init& init = {});
    bool AppendColumns(int count, const Init& init = {});
    // Drops the rows or columns from `count` on.
    void TruncateRows(int count, const Dropped& dropped = {});
    void TruncateColumns(int count, const Dropped& dropped = {});
    // Drops the rows whose entry in `gone` (one per row) is non-zero; the others close up.
    void RemoveRows(const std::vector<char>& gone, const Dropped& dropped = {});
    // Row `first + i` receives what was in row `order[i]` (`order` a permutation of
    // first..first+order.size()-1).
    void PermuteRows(int first, const std::vector<int>& order);
    void Clear(const Dropped& dropped = {});

    GridTextSnapshot Snapshot() const;

private:
    struct RowAttributes;

    bool InRange(int row, int col) const { return row >= 0 && row < m_rows && col >= 0 && col < m_cols; }
    // The row's text block, made private to this store (copied when shared) and able to hold
    // `extra` more characters.
    store_detail::TextRow*& WritableRow(int row, qsizetype extra);
    void DropAttributes(RowAttributes* attributes, const Dropped& dropped);

    QSharedDataPointer<store_detail::TextTable> m_texts;
    std::vector<uint8_t> m_states;                // row-major, m_rows × m_cols: the low state byte
    std::vector<RowAttributes*> m_attributes;     // per row; nullptr while every cell is fresh
    int m_rows = 0;
    int m_cols = 0;
};

}  // namespace grid
