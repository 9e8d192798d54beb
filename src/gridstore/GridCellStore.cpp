/*
 * Keeps a grid's cells in three structures indexed by row. Texts are held as one counted
 * allocation per row (offsets, then UTF-16 characters) in a copy-on-write row list. The low byte
 * of each cell's state sits in a flat row-major array m_cols wide. Other attributes, and the state
 * bits above the low byte, sit in a sorted list per row that exists only while some cell has them.
 * Text writes go through WritableRow, which copies a row that is shared or too narrow before
 * touching it. Snapshots share the row list, and batches build whole rows aside so that Commit
 * only swaps pointers.
 */
#include "gridstore/GridCellStore.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace grid {

namespace store_detail {

// One row's texts in one allocation: the header, `cols + 1` offsets (cell c is the characters
// offsets[c] .. offsets[c + 1]), then `capacity` UTF-16 characters. Cells at or beyond `cols`
// are empty, so adding columns leaves the rows alone.
struct TextRow {
    // How many row lists and batches hold this row; it is written in place only while this is 1.
    QAtomicInt ref;
    int32_t cols;
    // Characters the buffer has room for; the last offset, at index cols, is how many are in use.
    int32_t capacity;
};

namespace {

// The offsets sit right after the header, in the same allocation.
uint32_t* Offsets(TextRow* row)
{
    return reinterpret_cast<uint32_t*>(row + 1);
}

const uint32_t* Offsets(const TextRow* row)
{
    return reinterpret_cast<const uint32_t*>(row + 1);
}

// The characters follow the cols + 1 offsets, so where they start depends on cols.
char16_t* Chars(TextRow* row)
{
    return reinterpret_cast<char16_t*>(Offsets(row) + row->cols + 1);
}

const char16_t* Chars(const TextRow* row)
{
    return reinterpret_cast<const char16_t*>(Offsets(row) + row->cols + 1);
}

// The end of the last cell is the number of characters in use.
uint32_t Used(const TextRow* row)
{
    return Offsets(row)[row->cols];
}

// For example, 3 columns and 10 characters need the header, 4 offsets of 4 bytes and 20 bytes of
// text.
size_t BytesFor(int cols, qsizetype capacity)
{
    return sizeof(TextRow) + sizeof(uint32_t) * size_t(cols + 1) + sizeof(char16_t) * size_t(capacity);
}

// -1 means no limit; n >= 0 allows n more row allocations, after which they throw bad_alloc.
std::atomic<int> g_allocationBudget{-1};

// Whether the tests' allocation budget (SetAllocationBudget) allows one more allocation.
bool WithinBudget()
{
    int left = g_allocationBudget.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0)
            return false;
        // On failure compare_exchange_weak reloads `left`, so a racing allocation or reset is seen
        // before the retry.
        if (g_allocationBudget.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return true;
    }
    return true;
}

TextRow* Allocate(int cols, qsizetype capacity)
{
    // Offsets are 32-bit, so capacity is capped well inside their range; a spent budget fails just
    // as malloc would.
    if (capacity > qsizetype(UINT32_MAX / 2) || cols < 0 || !WithinBudget())
        throw std::bad_alloc();
    void* memory = std::malloc(BytesFor(cols, capacity));
    if (!memory)
        throw std::bad_alloc();
    // The count starts at 1 for the caller; offsets and characters are left unset for the caller
    // to fill.
    auto* row = new (memory) TextRow{QAtomicInt(1), cols, int32_t(capacity)};
    return row;
}

// Accepts null; the last holder to let go destroys the header by hand and frees the memory,
// matching Allocate's malloc and placement new.
void Release(TextRow* row)
{
    if (row && !row->ref.deref()) {
        row->~TextRow();
        std::free(row);
    }
}

// A private copy of `row` with `cols` columns (cells beyond the old count empty, cells beyond
// the new count dropped) and room for `capacity` characters.
TextRow* CopyRow(const TextRow* row, int cols, qsizetype capacity)
{
    const int kept = row ? std::min(row->cols, cols) : 0;
    // The characters up to the end of the last kept cell; cells cut off take their text with them.
    const uint32_t used = kept ? Offsets(row)[kept] : 0;
    // Room is never less than the text kept, whatever `capacity` asks for.
    TextRow* copy = Allocate(cols, std::max<qsizetype>(capacity, used));
    uint32_t* offsets = Offsets(copy);
    if (kept)
        std::memcpy(offsets, Offsets(row), sizeof(uint32_t) * size_t(kept + 1));
    else
        offsets[0] = 0;
    // Added cells start and end at `used`, so they read as empty: widening 2 columns to 4 copies
    // offsets 0..2 and sets offsets 3 and 4 to offsets[2].
    for (int c = kept + 1; c <= cols; ++c)
        offsets[c] = used;
    if (used)
        std::memcpy(Chars(copy), Chars(row), sizeof(char16_t) * used);
    return copy;
}

}  // namespace

// Detaching the row list copies it through here, so the new list shares every row with the old one
// until a row is written.
TextTable::TextTable(const TextTable& other) : QSharedData(other), rows(other.rows)
{
    for (TextRow* row : rows)
        if (row)
            row->ref.ref();
}

TextTable::~TextTable()
{
    for (TextRow* row : rows)
        Release(row);
}

// A null row, or a column beyond the row's own width, reads as empty. The view points into the row
// and holds only until the row is next written.
QStringView TextOf(const TextRow* row, int col)
{
    if (!row || col >= row->cols)
        return {};
    const uint32_t* offsets = Offsets(row);
    return QStringView(Chars(row) + offsets[col], qsizetype(offsets[col + 1] - offsets[col]));
}

// Fills `count` views from column `first`; columns that are negative or beyond the row's width, or
// every column of a null row, read as empty.
void TextsOf(const TextRow* row, int first, int count, QStringView* out)
{
    const int cols = row ? row->cols : 0;
    const uint32_t* offsets = row ? Offsets(row) : nullptr;
    const char16_t* chars = row ? Chars(row) : nullptr;
    for (int i = 0; i < count; ++i) {
        const int col = first + i;
        out[i] = col >= 0 && col < cols
            ? QStringView(chars + offsets[col], qsizetype(offsets[col + 1] - offsets[col]))
            : QStringView();
    }
}

}  // namespace store_detail

using namespace store_detail;

struct GridCellStore::RowAttributes {
    // Kept sorted by column with at most one entry per column; Find relies on this.
    std::vector<std::pair<int, CellAttributes>> cells;  // by column

    // The entry for `col`, or else the place it would be inserted (possibly end).
    auto Find(int col)
    {
        return std::lower_bound(cells.begin(), cells.end(), col,
                                [](const auto& entry, int c) { return entry.first < c; });
    }
};

namespace {

// What a cell without a record reads as; Attributes returns a reference to it.
const CellAttributes kFresh;

// Room grows by halves at least: a summary streaming in grows the grid many times.
template <typename Vector>
void ReserveFor(Vector& vector, size_t needed)
{
    // With capacity 100, needing 101 reserves 150, while needing 200 reserves exactly 200.
    if (needed > vector.capacity())
        vector.reserve(std::max(needed, vector.capacity() + vector.capacity() / 2));
}

}  // namespace

// Bounds are the snapshot's own. Its row list stays as taken, because store writes detach the
// store's list and copy any row that is still shared.
QStringView GridTextSnapshot::TextView(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols || !m_table)
        return {};
    return TextOf(m_table.constData()->rows[size_t(row)], col);
}

GridCellStore::GridCellStore() : m_texts(new TextTable) {}

GridCellStore::~GridCellStore()
{
    // Objects are reported only if Clear's default Dropped does so.
    Clear();
}

QStringView GridCellStore::TextView(int row, int col) const
{
    if (!InRange(row, col))
        return {};
    return TextOf(m_texts.constData()->rows[size_t(row)], col);
}

// Returns the slot of a row that this list alone holds, that is m_cols wide, and that has room for
// `extra` more characters. Any view into the previous row may dangle afterwards.
TextRow*& GridCellStore::WritableRow(int row, qsizetype extra)
{
    TextRow*& slot = m_texts->rows[size_t(row)];  // a shared row list is copied here
    TextRow* current = slot;
    const qsizetype used = current ? Used(current) : 0;
    const qsizetype needed = used + extra;
    // Rows made before columns were appended are narrower and take the copy path, which also
    // widens them.
    if (current && current->ref.loadRelaxed() == 1 && current->cols == m_cols) {
        if (needed <= current->capacity)
            return slot;
        // Ours alone: grow in place, with room for a few more texts of the same kind.
        const qsizetype capacity = needed + needed / 4 + 8;
        if (!WithinBudget())
            throw std::bad_alloc();
        // realloc may move the row, so the slot is updated; pointers into the old block are void.
        void* grown = std::realloc(static_cast<void*>(current), BytesFor(current->cols, capacity));
        if (!grown)
            throw std::bad_alloc();
        slot = static_cast<TextRow*>(grown);
        slot->capacity = int32_t(capacity);
        return slot;
    }
    // A row written for the first time gets room for a short text in every cell at once: rows
    // are mostly filled cell after cell.
    const qsizetype room = current ? needed + needed / 4 + 8 : std::max<qsizetype>(needed + 8, qsizetype(m_cols) * 8);
    TextRow* copy = CopyRow(current, m_cols, room);
    // If the row was shared, the other holder keeps it; only our count drops.
    Release(current);
    slot = copy;
    return slot;
}

void GridCellStore::SetText(int row, int col, QStringView text)
{
    if (!InRange(row, col))
        return;
    // Read before WritableRow, which may free or move the row that `old` points into; only its
    // size is used afterwards.
    const QStringView old = TextView(row, col);
    if (old == text)
        return;  // nothing to write, and nothing shared needs copying
    const TextRow* current = m_texts.constData()->rows[size_t(row)];
    // The check spans the whole capacity, since WritableRow can realloc the row and the memmove
    // below shifts its characters.
    if (current && !text.isEmpty() && text.utf16() >= Chars(current) &&
        text.utf16() < Chars(current) + current->capacity) {
        // A text from this very row would move under our feet: take a copy first.
        const QString copy = text.toString();
        SetText(row, col, copy);
        return;
    }
    // Growth is the only thing WritableRow must make room for; shrinking reuses the space already
    // there.
    const qsizetype delta = text.size() - old.size();
    TextRow* target = WritableRow(row, std::max<qsizetype>(delta, 0));
    uint32_t* offsets = Offsets(target);
    char16_t* chars = Chars(target);
    // Offsets are read from `target`, since WritableRow may have replaced the row.
    const uint32_t start = offsets[col];
    const uint32_t end = offsets[col + 1];
    const uint32_t used = offsets[target->cols];
    // The later cells shift by delta. For a cell at 4..6 with 10 characters in use, writing 4
    // characters moves 6..10 to 8..12, and every later offset, the total included, gains 2.
    if (delta != 0)
        std::memmove(chars + qsizetype(end) + delta, chars + end, sizeof(char16_t) * (used - end));
    if (!text.isEmpty())
        std::memcpy(chars + start, text.utf16(), sizeof(char16_t) * size_t(text.size()));
    for (int c = col + 1; c <= target->cols; ++c)
        offsets[c] = uint32_t(qsizetype(offsets[c]) + delta);
}

void GridCellStore::SetRowTexts(int row, int first, const QStringView* texts, int count)
{
    // The clamp below trims texts that run past the last column.
    if (row < 0 || row >= m_rows || first < 0 || first >= m_cols || count <= 0)
        return;
    count = std::min(count, m_cols - first);
    const TextRow* current = m_texts.constData()->rows[size_t(row)];
    qsizetype total = 0;
    // The first pass sizes the row exactly, from the given texts and the old ones elsewhere.
    for (int c = 0; c < m_cols; ++c)
        total += c >= first && c < first + count ? texts[c - first].size() : TextOf(current, c).size();
    // Exactly the room the row needs: rows filled in one go are rarely edited afterwards.
    TextRow* fresh = Allocate(m_cols, total);
    uint32_t* offsets = Offsets(fresh);
    char16_t* chars = Chars(fresh);
    uint32_t at = 0;
    for (int c = 0; c < m_cols; ++c) {
        offsets[c] = at;
        const QStringView text = c >= first && c < first + count ? texts[c - first] : TextOf(current, c);
        if (!text.isEmpty())
            std::memcpy(chars + at, text.utf16(), sizeof(char16_t) * size_t(text.size()));
        at += uint32_t(text.size());
    }
    offsets[m_cols] = at;
    // The old row is released only after its texts are copied, so `texts` may point into that very
    // row.
    TextRow*& slot = m_texts->rows[size_t(row)];
    Release(slot);
    slot = fresh;
}

GridTextBatch::~GridTextBatch()
{
    // Rows prepared but never committed are freed here.
    for (const auto& [row, text] : m_rows)
        Release(text);
}

void GridCellStore::SetAllocationBudget(int count)
{
    // For tests: counts only row allocations made through Allocate and WritableRow's growth.
    g_allocationBudget.store(count, std::memory_order_relaxed);
}

// `cells` must be in increasing column order. textAt looks only at the next unused entry, so an
// entry out of order, a repeated column or a column outside the grid stops every later entry from
// being used.
void GridCellStore::PrepareRow(GridTextBatch& batch, int row, const ColumnText* cells, int count)
{
    if (row < 0 || row >= m_rows || count <= 0)
        return;
    // The row list made the store's own and the batch's room made now: Commit then allocates
    // nothing, and a row made below cannot be lost.
    m_texts.detach();
    ReserveFor(batch.m_rows, batch.m_rows.size() + 1);
    const TextRow* current = m_texts.constData()->rows[size_t(row)];
    // The texts of the row as it is to be: the new ones where given, the old ones elsewhere.
    const auto textAt = [&](int c, int& next) {
        if (next < count && cells[next].col == c)
            return cells[next++].text;
        return TextOf(current, c);
    };
    qsizetype total = 0;
    for (int c = 0, next = 0; c < m_cols; ++c)
        total += textAt(c, next).size();
    // A little room to spare: a pasted row is often corrected by hand afterwards.
    TextRow* fresh = Allocate(m_cols, total + 8);
    uint32_t* offsets = Offsets(fresh);
    char16_t* chars = Chars(fresh);
    uint32_t at = 0;
    for (int c = 0, next = 0; c < m_cols; ++c) {
        offsets[c] = at;
        const QStringView text = textAt(c, next);
        if (!text.isEmpty())
            std::memcpy(chars + at, text.utf16(), sizeof(char16_t) * size_t(text.size()));
        at += uint32_t(text.size());
    }
    offsets[m_cols] = at;
    // The reserve above lets this not allocate, so `fresh` cannot leak here.
    batch.m_rows.emplace_back(row, fresh);
}

void GridCellStore::Commit(GridTextBatch& batch)
{
    for (auto& [row, text] : batch.m_rows) {
        // The store may have lost rows or changed width since PrepareRow; such rows are thrown
        // away rather than stored at the wrong width.
        if (row >= m_rows || text->cols != m_cols) {
            Release(text);
            continue;
        }
        TextRow*& slot = m_texts->rows[size_t(row)];
        // The row list was detached in PrepareRow, and the old row's other holders keep it.
        Release(slot);
        slot = text;
    }
    batch.m_rows.clear();
}

void GridCellStore::ReserveText(int row, qsizetype extra)
{
    // Prepares room ahead of SetText, which then writes without allocating as long as `extra`
    // suffices.
    if (row >= 0 && row < m_rows)
        WritableRow(row, std::max<qsizetype>(extra, 0));
}

// State 0x1203 is kept as the byte 0x03 in m_states and 0x1200 in stateHigh.
uint32_t GridCellStore::State(int row, int col) const
{
    if (!InRange(row, col))
        return 0;
    uint32_t state = m_states[size_t(row) * size_t(m_cols) + size_t(col)];
    // Rows without a record skip the search.
    if (m_attributes[size_t(row)])
        state |= Attributes(row, col).stateHigh;
    return state;
}

void GridCellStore::SetState(int row, int col, uint32_t state)
{
    if (!InRange(row, col))
        return;
    // Bits above the low byte go to the attributes, not to m_states.
    m_states[size_t(row) * size_t(m_cols) + size_t(col)] = uint8_t(state & 0xFF);
    const uint32_t high = state & ~0xFFu;
    if (high != Attributes(row, col).stateHigh)
        ChangeAttributes(row, col, [high](CellAttributes& a) { a.stateHigh = high; });
}

// The reference holds only until the row's attributes next change, since the vector may
// reallocate.
const CellAttributes& GridCellStore::Attributes(int row, int col) const
{
    if (!InRange(row, col))
        return kFresh;
    RowAttributes* attributes = m_attributes[size_t(row)];
    if (!attributes)
        return kFresh;
    const auto found = attributes->Find(col);
    return found != attributes->cells.end() && found->first == col ? found->second : kFresh;
}

void GridCellStore::SetAttributes(int row, int col, const CellAttributes& attributes)
{
    if (!InRange(row, col))
        return;
    RowAttributes*& slot = m_attributes[size_t(row)];
    // A fresh value removes the entry, and the record goes with its last entry, so a row has a
    // record only while one of its cells has attributes.
    if (attributes.IsFresh()) {
        if (!slot)
            return;
        const auto found = slot->Find(col);
        if (found != slot->cells.end() && found->first == col)
            slot->cells.erase(found);
        if (slot->cells.empty()) {
            delete slot;
            slot = nullptr;
        }
        return;
    }
    if (!slot)
        slot = new RowAttributes;
    const auto found = slot->Find(col);
    if (found != slot->cells.end() && found->first == col)
        found->second = attributes;
    else
        slot->cells.emplace(found, col, attributes);
}

void GridCellStore::ForEachAttributed(const std::function<void(int, int, const CellAttributes&)>& visit) const
{
    // Visits cells in row order, then column order; changing attributes from within `visit` would
    // upset this iteration.
    for (int r = 0; r < m_rows; ++r)
        if (const RowAttributes* attributes = m_attributes[size_t(r)])
            for (const auto& [col, cell] : attributes->cells)
                visit(r, col, cell);
}

// Reports each cell's object, when `dropped` is set, before deleting the record; null is ignored.
void GridCellStore::DropAttributes(RowAttributes* attributes, const Dropped& dropped)
{
    if (!attributes)
        return;
    if (dropped)
        for (const auto& entry : attributes->cells)
            if (entry.second.object)
                dropped(entry.second.object);
    delete attributes;
}

bool GridCellStore::AppendRows(int count, const Init& init)
{
    if (count <= 0)
        return true;
    // Everything is made and every container has its room before the store changes, so that
    // running out of memory half-way leaves it as it was.
    std::vector<std::unique_ptr<RowAttributes>> added;
    std::vector<uint8_t> states;
    try {
        added.resize(size_t(count));
        states.resize(size_t(count) * size_t(m_cols));
        if (init) {
            for (int r = 0; r < count; ++r) {
                for (int c = 0; c < m_cols; ++c) {
                    CellInit cell;
                    // `init` sees the absolute row index, starting at the old row count.
                    init(m_rows + r, c, cell);
                    states[size_t(r) * size_t(m_cols) + size_t(c)] = uint8_t(cell.state & 0xFF);
                    // High state bits go into the attributes, so a cell with only those still gets
                    // a record.
                    cell.attributes.stateHigh |= cell.state & ~0xFFu;
                    if (cell.attributes.IsFresh())
                        continue;
                    if (!added[size_t(r)])
                        added[size_t(r)] = std::make_unique<RowAttributes>();
                    // Columns come in ascending order, so the list stays sorted.
                    added[size_t(r)]->cells.emplace_back(c, cell.attributes);
                }
            }
        }
        const size_t rows = size_t(m_rows) + size_t(count);
        // m_texts-> detaches here, inside the try, so that allocation fails harmlessly too.
        ReserveFor(m_texts->rows, rows);
        ReserveFor(m_attributes, rows);
        ReserveFor(m_states, rows * size_t(m_cols));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Null text rows read as empty; the reserves above keep this and the steps below from
    // allocating.
    m_texts->rows.resize(size_t(m_rows) + size_t(count), nullptr);
    m_states.insert(m_states.end(), states.begin(), states.end());
    for (auto& attributes : added)
        m_attributes.push_back(attributes.release());
    m_rows += count;
    return true;
}

bool GridCellStore::AppendColumns(int count, const Init& init)
{
    if (count <= 0)
        return true;
    const int cols = m_cols + count;
    std::vector<uint8_t> states;
    std::vector<std::vector<std::pair<int, CellAttributes>>> added;
    try {
        // The states are rebuilt at the new width: going from 2 to 3 columns, row r's 2 bytes move
        // to offset r * 3.
        states.resize(size_t(m_rows) * size_t(cols));
        added.resize(size_t(m_rows));
        // Text rows are not touched: cells at or beyond a row's width read as empty.
        for (int r = 0; r < m_rows; ++r) {
            std::copy_n(m_states.begin() + std::ptrdiff_t(size_t(r) * size_t(m_cols)), m_cols,
                        states.begin() + std::ptrdiff_t(size_t(r) * size_t(cols)));
            if (!init)
                continue;
            for (int c = m_cols; c < cols; ++c) {
                CellInit cell;
                init(r, c, cell);
                states[size_t(r) * size_t(cols) + size_t(c)] = uint8_t(cell.state & 0xFF);
                cell.attributes.stateHigh |= cell.state & ~0xFFu;
                if (!cell.attributes.IsFresh())
                    added[size_t(r)].emplace_back(c, cell.attributes);
            }
        }
        // Records are made and their room reserved now, so the push_back calls after the try
        // cannot throw.
        for (int r = 0; r < m_rows; ++r) {
            if (added[size_t(r)].empty())
                continue;
            if (RowAttributes*& slot = m_attributes[size_t(r)]; !slot)
                slot = new RowAttributes;
            m_attributes[size_t(r)]->cells.reserve(m_attributes[size_t(r)]->cells.size() + added[size_t(r)].size());
        }
    } catch (const std::bad_alloc&) {
        // Records made only to hold the new cells go again.
        for (int r = 0; r < m_rows && r < int(added.size()); ++r) {
            RowAttributes*& slot = m_attributes[size_t(r)];
            if (slot && slot->cells.empty()) {
                delete slot;
                slot = nullptr;
            }
        }
        return false;
    }
    m_states.swap(states);
    for (int r = 0; r < m_rows; ++r)
        for (auto& entry : added[size_t(r)])
            m_attributes[size_t(r)]->cells.push_back(std::move(entry));
    m_cols = cols;
    return true;
}

void GridCellStore::TruncateRows(int count, const Dropped& dropped)
{
    // A count of m_rows or more, or below 0, changes nothing.
    if (count < 0 || count >= m_rows)
        return;
    std::vector<TextRow*>& texts = m_texts->rows;
    for (size_t r = size_t(count); r < size_t(m_rows); ++r) {
        DropAttributes(m_attributes[r], dropped);
        // Releasing a row that a snapshot still shares leaves it with the snapshot.
        Release(texts[r]);
    }
    m_attributes.resize(size_t(count));
    texts.resize(size_t(count));
    m_states.resize(size_t(count) * size_t(m_cols));
    m_rows = count;
}

void GridCellStore::TruncateColumns(int count, const Dropped& dropped)
{
    if (count < 0 || count >= m_cols)
        return;
    for (int r = 0; r < m_rows; ++r) {
        if (RowAttributes*& slot = m_attributes[size_t(r)]) {
            // The first entry at or past the new width; it and everything after it are cut.
            auto from = slot->Find(count);
            if (dropped)
                for (auto it = from; it != slot->cells.end(); ++it)
                    if (it->second.object)
                        dropped(it->second.object);
            slot->cells.erase(from, slot->cells.end());
            if (slot->cells.empty()) {
                delete slot;
                slot = nullptr;
            }
        }
        // Reading through constData detaches the row list only when a row really has to be cut.
        const TextRow* row = m_texts.constData()->rows[size_t(r)];
        if (row && row->cols > count) {
            TextRow*& slot = m_texts->rows[size_t(r)];
            // Room is exactly the text of the kept cells.
            TextRow* copy = CopyRow(slot, count, Offsets(slot)[count]);
            Release(slot);
            slot = copy;
        }
        // States close up in place: each row's new place is at or before its old one.
        std::copy_n(m_states.begin() + std::ptrdiff_t(size_t(r) * size_t(m_cols)), count,
                    m_states.begin() + std::ptrdiff_t(size_t(r) * size_t(count)));
    }
    m_states.resize(size_t(m_rows) * size_t(count));
    m_cols = count;
}

void GridCellStore::RemoveRows(const std::vector<char>& gone, const Dropped& dropped)
{
    std::vector<TextRow*>& texts = m_texts->rows;
    size_t out = 0;
    for (size_t r = 0; r < size_t(m_rows); ++r) {
        // Rows past the end of `gone` are kept; the rest keep their order as they close up.
        if (r < gone.size() && gone[r]) {
            DropAttributes(m_attributes[r], dropped);
            Release(texts[r]);
            continue;
        }
        if (out != r) {
            m_attributes[out] = m_attributes[r];
            texts[out] = texts[r];
            // `out` is below `r` here, so the forward copy never overwrites states it has yet to
            // read.
            std::copy_n(m_states.begin() + std::ptrdiff_t(r * size_t(m_cols)), m_cols,
                        m_states.begin() + std::ptrdiff_t(out * size_t(m_cols)));
        }
        ++out;
    }
    m_attributes.resize(out);
    texts.resize(out);
    m_states.resize(out * size_t(m_cols));
    m_rows = int(out);
}

// Slot first + i receives old row order[i], an absolute index. `order` must hold each index from
// first to first + size - 1 once: with first 2, order {3, 2} swaps rows 2 and 3.
void GridCellStore::PermuteRows(int first, const std::vector<int>& order)
{
    if (order.empty())
        return;
    std::vector<TextRow*>& texts = m_texts->rows;
    // Copies are taken first so that a row can still be read after its slot is overwritten; text
    // rows only move, so no counts change.
    const std::vector<TextRow*> oldTexts(texts.begin() + first, texts.begin() + first + std::ptrdiff_t(order.size()));
    const std::vector<RowAttributes*> oldAttributes(m_attributes.begin() + first,
                                                    m_attributes.begin() + first + std::ptrdiff_t(order.size()));
    const size_t width = size_t(m_cols);
    const auto statesFrom = m_states.begin() + std::ptrdiff_t(size_t(first) * width);
    const std::vector<uint8_t> oldStates(statesFrom, statesFrom + std::ptrdiff_t(order.size() * width));
    for (size_t i = 0; i < order.size(); ++i) {
        const size_t from = size_t(order[i] - first);
        texts[size_t(first) + i] = oldTexts[from];
        m_attributes[size_t(first) + i] = oldAttributes[from];
        std::copy_n(oldStates.begin() + std::ptrdiff_t(from * width), width,
                    statesFrom + std::ptrdiff_t(i * width));
    }
}

void GridCellStore::Clear(const Dropped& dropped)
{
    for (RowAttributes* attributes : m_attributes)
        DropAttributes(attributes, dropped);
    m_attributes.clear();
    m_attributes.shrink_to_fit();
    // The old list is released; a snapshot that shares it keeps it.
    m_texts = QSharedDataPointer<TextTable>(new TextTable);
    m_states.clear();
    // shrink_to_fit hands the memory back rather than keeping it for the next fill.
    m_states.shrink_to_fit();
    m_rows = m_cols = 0;
}

GridTextSnapshot GridCellStore::Snapshot() const
{
    GridTextSnapshot snapshot;
    // Shares the row list instead of copying it; the store's next text write detaches its own
    // list.
    snapshot.m_table = m_texts;
    snapshot.m_rows = m_rows;
    snapshot.m_cols = m_cols;
    return snapshot;
}

}  // namespace grid
