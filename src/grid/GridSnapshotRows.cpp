/*
 * Fills out with count views of one row's texts starting at column first. A row, column or table
 * outside the snapshot gives empty views.
 */
#include "grid/GridCellStore.h"

namespace grid {

void GridTextSnapshot::RowTextViews(int row, int first, int count, QStringView* out) const
{
    const store_detail::TextRow* texts =
        row >= 0 && row < m_rows && m_table ? m_table.constData()->rows[size_t(row)] : nullptr;
    for (int i = 0; i < count; ++i) {
        const int col = first + i;
        out[i] = texts && col >= 0 && col < m_cols ? store_detail::TextOf(texts, col) : QStringView();
    }
}

}  // namespace grid
