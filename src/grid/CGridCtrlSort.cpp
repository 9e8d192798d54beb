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
int32_t StringToLong(const QString& text)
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

bool CGridCtrl::SortWithCompare(CompareFn compare, int col, bool ascending)
{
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
    // Text keys are encoded once per row, not once per comparison; they move with their rows.
    std::vector<QByteArray> keys;
    std::vector<QByteArray>* keyCache = nullptr;
    if (compare == &CompareCellText) {
        QStringEncoder encoder("GBK");
        keys.resize(size_t(m_rows));
        for (int r = low; r <= high; ++r)
            if (const CGridCellBase* cell = CellAt(r, col))
                keys[size_t(r)] = GbkKey(encoder, cell->GetText());
        keyCache = &keys;
    }
    SortRows(compare, col, ascending, low, high, keyCache);
    RowsChanged();
    ForgetTopLeft();
    viewport()->update();
    AnnounceAccessible(QAccessible::NameChanged);  // every row may hold other texts now
    return true;
}

void CGridCtrl::SwapRows(int a, int b, std::vector<QByteArray>* keys)
{
    // Whole rows of cell objects change places, so every attribute travels with its row.
    std::swap(m_cells[size_t(a)], m_cells[size_t(b)]);
    std::swap(m_rowHeights[size_t(a)], m_rowHeights[size_t(b)]);
    if (keys)
        std::swap((*keys)[size_t(a)], (*keys)[size_t(b)]);
}

void CGridCtrl::SortRows(CompareFn compare, int col, bool ascending, int low, int high,
                         std::vector<QByteArray>* keys)
{
    for (;;) {
        if (high <= low)
            return;
        int lo = low;
        int hi = high;
        const int mid = (lo + hi) / 2;
        const CGridCellBase* pivot = CellAt(mid, col);
        const QByteArray pivotKey = keys ? (*keys)[size_t(mid)] : QByteArray();
        auto cmpPivot = [&](int r) {
            if (keys)
                return CompareBytes((*keys)[size_t(r)], pivotKey);
            return compare(CellAt(r, col), pivot, 0);
        };
        auto cmpRows = [&](int a, int b) {
            if (keys)
                return CompareBytes((*keys)[size_t(a)], (*keys)[size_t(b)]);
            return compare(CellAt(a, col), CellAt(b, col), 0);
        };
        while (lo <= hi) {
            if (ascending) {
                while (lo < high && cmpPivot(lo) < 0)
                    ++lo;
                while (hi > low && cmpPivot(hi) > 0)
                    --hi;
            } else {
                while (lo < high && cmpPivot(lo) > 0)
                    ++lo;
                while (hi > low && cmpPivot(hi) < 0)
                    --hi;
            }
            if (lo <= hi) {
                if (cmpRows(lo, hi) != 0)
                    SwapRows(lo, hi, keys);
                ++lo;
                --hi;
            }
        }
        // Recurse into the smaller part and loop on the larger, so the stack stays shallow.
        if (hi - low < high - lo) {
            if (low < hi)
                SortRows(compare, col, ascending, low, hi, keys);
            low = lo;
        } else {
            if (lo < high)
                SortRows(compare, col, ascending, lo, high, keys);
            high = hi;
        }
    }
}
