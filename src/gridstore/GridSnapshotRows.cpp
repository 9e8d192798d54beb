#include "gridstore/GridCellStore.h"

namespace grid {

void GridTextSnapshot::RowTextViews(int row, int first, int count, QStringView* out) const
{
    const bool inside = row >= 0 && row < m_rows && m_table;
    // Columns beyond the snapshot's read as empty, as TextView has them.
    const int within = inside ? std::max(0, std::min(count, m_cols - first)) : 0;
    store_detail::TextsOf(inside ? m_table.constData()->rows[size_t(row)] : nullptr, first, within, out);
    for (int i = within; i < count; ++i)
        out[i] = QStringView();
}

}  // namespace grid
