// Sorting the non-fixed rows by one column.
#include <QStringEncoder>

#include "grid/CGridCtrl.h"

namespace {

// The text's GBK bytes: their order is the order the bureau's lists have always been sorted in.
QByteArray GbkKey(QStringEncoder& encoder, const QString& text)
{
    return encoder.encode(text);
}

int CompareBytes(const QByteArray& a, const QByteArray& b)
{
    const int n = int(std::min(a.size(), b.size()));
    const int c = n ? memcmp(a.constData(), b.constData(), size_t(n)) : 0;
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Leading blanks, an optional sign, then decimal digits; saturates like strtol on a 32-bit long.
int32_t StringToLong(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        return int32_t(std::max<int64_t>(-value, INT32_MIN));
    return int32_t(std::min<int64_t>(value, INT32_MAX));
}

}  // namespace

int CGridCtrl::CompareCellText(const CGridCellBase* a, const CGridCellBase* b, intptr_t)
{
    if (!a || !b)
        return 0;
    QStringEncoder encoder("GBK");
    return CompareBytes(GbkKey(encoder, a->GetText()), GbkKey(encoder, b->GetText()));
}

int CGridCtrl::CompareCellNumber(const CGridCellBase* a, const CGridCellBase* b, intptr_t)
{
    if (!a || !b)
        return 0;
    const int32_t x = StringToLong(a->GetText());
    const int32_t y = StringToLong(b->GetText());
    return x < y ? -1 : (x == y ? 0 : 1);
}

bool CGridCtrl::SortByColumn(int col, bool ascending)
{
    return SortWithCompare(col == 0 ? &CompareCellNumber : &CompareCellText, col, ascending);
}

namespace {

// The rows' quicksort, over per-row keys that move with their rows: one key per row is made
// before sorting (GBK bytes, numbers or the cells themselves), so no comparison re-reads a text.
template <typename Key, typename Compare, typename SwapRows>
void SortKeyed(std::vector<Key>& keys, const Compare& compare, bool ascending, int low, int high,
               const SwapRows& swapRows)
{
    for (;;) {
        if (high <= low)
            return;
        int lo = low;
        int hi = high;
        const Key pivot = keys[size_t((lo + hi) / 2)];
        while (lo <= hi) {
            if (ascending) {
                while (lo < high && compare(keys[size_t(lo)], pivot) < 0)
                    ++lo;
                while (hi > low && compare(keys[size_t(hi)], pivot) > 0)
                    --hi;
            } else {
                while (lo < high && compare(keys[size_t(lo)], pivot) > 0)
                    ++lo;
                while (hi > low && compare(keys[size_t(hi)], pivot) < 0)
                    --hi;
            }
            if (lo <= hi) {
                if (compare(keys[size_t(lo)], keys[size_t(hi)]) != 0) {
                    std::swap(keys[size_t(lo)], keys[size_t(hi)]);
                    swapRows(lo, hi);
                }
                ++lo;
                --hi;
            }
        }
        // Recurse into the smaller part and loop on the larger, so the stack stays shallow.
        if (hi - low < high - lo) {
            if (low < hi)
                SortKeyed(keys, compare, ascending, low, hi, swapRows);
            low = lo;
        } else {
            if (lo < high)
                SortKeyed(keys, compare, ascending, lo, high, swapRows);
            high = hi;
        }
    }
}

}  // namespace

bool CGridCtrl::SortWithCompare(CompareFn compare, int col, bool ascending)
{
    StopEditing();  // the edited text belongs to its row, wherever the row goes
    SetSortColumn(col);
    m_sortAscending = ascending;
    if (m_fixedRows > 0 && col >= 0)
        InvalidateCellRect(0, col);
    ClearSelection();
    if (col < 0 || col >= m_cols || !compare)
        return false;
    const int low = m_fixedRows;
    const int high = m_rows - 1;
    if (high <= low)
        return false;
    // The sort moves row numbers; the rows themselves (texts, states, attributes, cell objects)
    // move once at the end, so every attribute travels with its row.
    std::vector<int> order(size_t(high - low + 1));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = low + int(i);
    auto swapRows = [&](int a, int b) {
        std::swap(order[size_t(a - low)], order[size_t(b - low)]);
        std::swap(m_rowHeights[size_t(a)], m_rowHeights[size_t(b)]);
    };
    if (compare == &CompareCellText) {
        QStringEncoder encoder("GBK");
        std::vector<QByteArray> keys(static_cast<size_t>(m_rows));
        for (int r = low; r <= high; ++r)
            keys[size_t(r)] = encoder.encode(m_store.TextView(r, col));
        SortKeyed(keys, &CompareBytes, ascending, low, high, swapRows);
    } else if (compare == &CompareCellNumber) {
        std::vector<int32_t> keys(static_cast<size_t>(m_rows));
        for (int r = low; r <= high; ++r)
            keys[size_t(r)] = StringToLong(m_store.TextView(r, col));
        SortKeyed(keys, [](int32_t a, int32_t b) { return a < b ? -1 : (a == b ? 0 : 1); }, ascending, low,
                  high, swapRows);
    } else {
        // The caller's comparison sees each row's cell where it stood before the sort: the store
        // does not change until the order is known.
        std::vector<int> keys(static_cast<size_t>(m_rows));
        for (int r = low; r <= high; ++r)
            keys[size_t(r)] = r;
        CGridCell first;
        CGridCell second;
        auto cellOf = [&](CGridCell& view, int row) -> const CGridCellBase* {
            if (const CGridCellBase* object = ObjectAt(row, col))
                return object;
            view.View(this, &m_store, row, col);
            return &view;
        };
        SortKeyed(keys, [&](int a, int b) { return compare(cellOf(first, a), cellOf(second, b), 0); },
                  ascending, low, high, swapRows);
    }
    m_store.PermuteRows(low, order);
    RecoordObjects();
    RowsChanged();
    ForgetTopLeft();
    viewport()->update();
    AnnounceAccessible(QAccessible::NameChanged);  // every row may hold other texts now
    return true;
}
