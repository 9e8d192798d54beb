/*
 * Filters, marks and sums the cells of the main grid. FindRows and KeepDuplicateRows collect the
 * doomed rows bottom-up and hand them to RemoveRows in one call. KeepDuplicateRows uses the green
 * background both as the mark it sets and as the test for which rows stay. UpdateSelectionSum
 * parses cells with LeadingInteger and yields a wrapped 32-bit total, which SumPaneText prints
 * back as unsigned.
 */
#include "workspace/GridTools.h"

#include <QAction>
#include <QHash>
#include <vector>

#include "grid/CGridCellBase.h"
#include "grid/CGridCtrl.h"

namespace workspace {

namespace {

// KeepDuplicateRows also reads this colour back to decide which rows survive.
constexpr GridColor kDuplicateGreen = GridRgb(0, 255, 0);

// Only U+0020 is removed; tabs and other blanks stay.
QString WithoutAsciiSpaces(const QString& text)
{
    QString out = text;
    out.remove(u' ');
    return out;
}

}  // namespace

// For example, "  -42abc" gives -42, while "abc", "+" and "" each give 0.
qint64 LeadingInteger(const QString& text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && (text.at(i) == u' ' || text.at(i) == u'\t' || text.at(i) == u'\n' || text.at(i) == u'\r'
                     || text.at(i) == u'\v' || text.at(i) == u'\f'))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    while (i < n && text.at(i) >= u'0' && text.at(i) <= u'9') {
        // Saturate rather than overflow on absurdly long digit runs.
        if (value < (INT64_MAX / 10) - 10)
            value = value * 10 + (text.at(i).unicode() - u'0');
        // A digit is consumed even when it is not added, so the scan still stops at the first
        // non-digit.
        ++i;
    }
    return negative ? -value : value;
}

// A match means the whole text is equal, ignoring letter case: "ab" finds "AB" but not "abc".
// Columns 0 to 2 are never looked at.
void FindRows(CGridCtrl& grid, const QString& findText)
{
    const int rows = grid.Rows();
    const int cols = grid.Columns();
    // The texts are compared where the grid keeps them, without a copy of each.
    const grid::GridCellStore& store = grid.Store();
    std::vector<int> doomed;
    for (int r = rows - 1; r >= 1; --r) {
        bool keep = false;
        if (cols >= 4) {
            for (int c = 3; c < cols && !keep; ++c)
                keep = store.TextView(r, c).compare(findText, Qt::CaseInsensitive) == 0;
        }
        if (!keep)
            doomed.push_back(r);
    }
    grid.RemoveRows(doomed);  // one pass, ending as one-by-one removal would
    grid.viewport()->update();
}

SelectionSum UpdateSelectionSum(const CGridCtrl& grid, CellPos& anchor, CellPos& end)
{
    SelectionSum out;
    uint32_t sum = 0;  // wraps like the 32-bit total it stands for
    uint32_t count = 0;
    // A click on a column header (but not on the corner cell) sums the whole column. In this case
    // the spaces are removed before parsing, so "1 000" counts as 1000, and only non-empty texts
    // are counted.
    if (anchor.row == 0 && anchor.col != 0) {
        for (int r = 1; r < grid.Rows(); ++r) {
            const QString text = WithoutAsciiSpaces(grid.CellText(r, anchor.col));
            sum += static_cast<uint32_t>(LeadingInteger(text));
            if (!text.isEmpty())
                ++count;
        }
    } else {
        // The swaps write into the caller's positions, so after the call `anchor` is the top-left
        // corner and `end` the bottom-right.
        if (end.row < anchor.row)
            std::swap(end.row, anchor.row);
        if (end.col < anchor.col)
            std::swap(end.col, anchor.col);
        for (int c = anchor.col; c <= end.col; ++c) {
            // Row-number column 0 and header row 0 are left out even when the block covers them.
            if (c == 0)
                continue;
            for (int r = anchor.row; r <= end.row; ++r) {
                if (r == 0)
                    continue;
                const QString text = grid.CellText(r, c);
                sum += static_cast<uint32_t>(LeadingInteger(text));
                if (!WithoutAsciiSpaces(text).isEmpty())
                    ++count;
            }
        }
    }
    // The wrapped total is reinterpreted as signed. For example, 4294967295 becomes -1 here, and
    // SumPaneText shows it again as 4294967295.
    out.sum = static_cast<int32_t>(sum);
    out.count = static_cast<int32_t>(count);
    return out;
}

QString CountPaneText(int32_t count)
{
    return QStringLiteral("计数(不计空格):%1 ").arg(count);
}

QString SumPaneText(int32_t sum)
{
    return QStringLiteral("求和:%1").arg(static_cast<uint32_t>(sum));
}

// Without a focus column nothing changes. An empty text is never a duplicate, so its row is
// removed. A row also stays when its cell was green before the call.
void KeepDuplicateRows(CGridCtrl& grid)
{
    const int c = grid.FocusCell().col;
    if (c < 0)
        return;
    const int rows = grid.Rows();
    // One pass: count every case-folded text, then mark the ones seen more than once.
    QHash<QString, int> seen;
    seen.reserve(rows);
    // The vector is indexed by row number; slot 0 is unused, and rows with empty text keep an
    // empty key.
    std::vector<QString> folded(static_cast<size_t>(std::max(rows, 1)));
    for (int r = 1; r < rows; ++r) {
        const QString text = grid.CellText(r, c);
        if (text.isEmpty())
            continue;
        // Case folding makes "Abc" and "aBC" the same key.
        folded[static_cast<size_t>(r)] = text.toCaseFolded();
        ++seen[folded[static_cast<size_t>(r)]];
    }
    for (int r = 1; r < rows; ++r) {
        const QString& key = folded[static_cast<size_t>(r)];
        if (key.isEmpty() || seen.value(key) < 2)
            continue;
        GridItem item;
        item.row = r;
        item.col = c;
        item.mask = grid::ITEM_TEXT | grid::ITEM_BACKCOLOR;
        item.text = grid.CellText(r, c);
        item.backClr = kDuplicateGreen;
        grid.ApplyItem(item);
    }
    std::vector<int> doomed;
    for (int r = rows - 1; r >= 1; --r) {
        const CGridCellBase* cell = grid.CellAt(r, c);
        // A missing cell counts as not green, so its row is removed.
        if (!cell || cell->GetBackClr() != kDuplicateGreen)
            doomed.push_back(r);
    }
    grid.RemoveRows(doomed);  // one pass, ending as one-by-one removal would
    grid.viewport()->update();
}

// Turning sorting off only changes the caption and the flag. Turning it on also clears the
// selection and the focus cell, then sorts by column 0 with CompareCellNumber.
void ToggleHeaderSort(CGridCtrl& grid, QAction* command)
{
    if (grid.SortOnHeaderClick()) {
        if (command)
            command->setText(QStringLiteral("启用表头排序"));
        grid.SetSortOnHeaderClick(false);
        return;
    }
    if (command)
        command->setText(QStringLiteral("关闭表头排序"));
    grid.SetSortOnHeaderClick(true);
    // Back into row-number order.
    if (grid.SortColumn() >= 0)
        grid.RedrawCellAt(0, grid.SortColumn());
    grid.SetSortColumn(0);
    if (grid.Rows() > 0 && grid.Columns() > 0 && grid.IsCellVisible(0, 0))
        grid.RedrawCellAt(0, 0);
    grid.ClearSelection();
    grid.SetFocusCellAt(-1, -1);
    grid.SortWithCompare(&CGridCtrl::CompareCellNumber, 0, true);
}

}  // namespace workspace
