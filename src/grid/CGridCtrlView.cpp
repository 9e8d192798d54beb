// Layout, scrolling and painting of the grid.
#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "grid/CGridCtrl.h"
#include "grid/CTitleTip.h"
#include "gridprint/GridColors.h"

using namespace grid;

// Binary search over the cumulative row offsets; offsets[r] is where row r starts. The result is
// the first row at or after first whose start is at or past offset, or m_rows if none is. With
// offsets 0, 20, 40, 60 and offset 25, it returns row 2, so an offset inside a row yields the next
// row.
int CGridCtrl::RowAtOffset(int offset, int first) const
{
    EnsureOffsets();
    // The first row at or after `first` that starts at or below `offset`.
    auto begin = m_rowOffsets.begin() + first;
    auto end = m_rowOffsets.begin() + m_rows;
    return int(std::lower_bound(begin, end, int64_t(offset)) - m_rowOffsets.begin());
}

// Same search as RowAtOffset, over column offsets. An offset inside a column yields the next
// column, or m_cols if none follows.
int CGridCtrl::ColAtOffset(int offset, int first) const
{
    EnsureOffsets();
    auto begin = m_colOffsets.begin() + first;
    auto end = m_colOffsets.begin() + m_cols;
    return int(std::lower_bound(begin, end, int64_t(offset)) - m_colOffsets.begin());
}

// The result is cached until ForgetTopLeft clears m_topLeftValid. The scroll value is a pixel
// distance past the fixed part; it is added to the first non-fixed offset and looked up. Example:
// one fixed row of 20 and rows of 20, scroll 30: offset 50 gives row 3, which starts at 60. A
// partly scrolled-off row is not the top-left. The position is only computed when at least two
// non-fixed rows or columns exist.
CellPos CGridCtrl::TopLeftNonFixedCell() const
{
    if (m_topLeftValid)
        return m_topLeft;
    CellPos cell{m_fixedRows, m_fixedCols};
    if (m_rows - 1 > m_fixedRows) {
        const int pos = verticalScrollBar()->value();
        cell.row = std::min(RowAtOffset(RowOffset(m_fixedRows) + pos, m_fixedRows), m_rows - 1);
    }
    if (m_cols - 1 > m_fixedCols) {
        const int pos = horizontalScrollBar()->value();
        cell.col = std::min(ColAtOffset(ColOffset(m_fixedCols) + pos, m_fixedCols), m_cols - 1);
    }
    m_topLeft = cell;
    m_topLeftValid = true;
    return cell;
}

// The result is the block of non-fixed cells whose top-left corners fall inside the viewport.
CellBlock CGridCtrl::VisibleNonFixedBlock(QRect* rect) const
{
    EnsureOffsets();
    const CellPos topLeft = TopLeftNonFixedCell();
    const QSize client = viewport()->size();
    const int fixedW = FixedColumnWidth();
    const int fixedH = FixedRowHeight();
    // The last row and column that start inside the client area.
    int lastRow = topLeft.row - 1;
    if (topLeft.row < m_rows) {
        // limit is the grid offset of the client's bottom edge, and the first row starting at or
        // beyond it is one past the last. Example: client 100 high, fixed height 20, top row
        // starting at 20: limit 100. Offsets 20, 40, 60, 80, 100 give lastRow 4. A top-left past
        // the end leaves lastRow below minRow, an empty block.
        const int64_t limit = int64_t(client.height()) - fixedH + m_rowOffsets[size_t(topLeft.row)];
        auto it = std::lower_bound(m_rowOffsets.begin() + topLeft.row, m_rowOffsets.begin() + m_rows, limit);
        lastRow = int(it - m_rowOffsets.begin()) - 1;
    }
    int lastCol = topLeft.col - 1;
    if (topLeft.col < m_cols) {
        const int64_t limit = int64_t(client.width()) - fixedW + m_colOffsets[size_t(topLeft.col)];
        auto it = std::lower_bound(m_colOffsets.begin() + topLeft.col, m_colOffsets.begin() + m_cols, limit);
        lastCol = int(it - m_colOffsets.begin()) - 1;
    }
    if (rect) {
        // The rectangle runs from the fixed corner to the far edges of the last visible column and
        // row. QRect's right and bottom are inclusive, hence the minus one.
        const int right = fixedW + int(m_colOffsets[size_t(lastCol + 1)] - m_colOffsets[size_t(std::min(topLeft.col, m_cols))]);
        const int bottom = fixedH + int(m_rowOffsets[size_t(lastRow + 1)] - m_rowOffsets[size_t(std::min(topLeft.row, m_rows))]);
        *rect = QRect(QPoint(fixedW, fixedH), QPoint(right - 1, bottom - 1));
    }
    return CellBlock{topLeft.row, topLeft.col, lastRow, lastCol};
}

// Fixed cells sit at their own offset. Scrolling cells are shifted so the top-left non-fixed cell
// starts just past the fixed width and height. Cells scrolled off above or to the left give
// nullopt; cells beyond the bottom or right still get an origin outside the client area.
std::optional<QPoint> CGridCtrl::CellOrigin(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return std::nullopt;
    const CellPos topLeft = TopLeftNonFixedCell();
    if ((row >= m_fixedRows && row < topLeft.row) || (col >= m_fixedCols && col < topLeft.col))
        return std::nullopt;
    const int x = col < m_fixedCols ? ColOffset(col) : FixedColumnWidth() + ColOffset(col) - ColOffset(topLeft.col);
    const int y = row < m_fixedRows ? RowOffset(row) : FixedRowHeight() + RowOffset(row) - RowOffset(topLeft.row);
    return QPoint(x, y);
}

std::optional<QRect> CGridCtrl::CellRect(int row, int col) const
{
    const auto origin = CellOrigin(row, col);
    if (!origin)
        return std::nullopt;
    // The size comes straight from the stored width and height, so a hidden row or column gives an
    // empty rectangle.
    return QRect(*origin, QSize(m_colWidths[size_t(col)], m_rowHeights[size_t(row)]));
}

// Gives an empty CellPos for a negative point, an empty grid, or a point past the last cell.
CellPos CGridCtrl::CellFromPoint(QPoint point) const
{
    if (point.x() < 0 || point.y() < 0 || m_rows == 0 || m_cols == 0)
        return CellPos{};
    EnsureOffsets();
    const CellPos topLeft = TopLeftNonFixedCell();
    const int fixedW = FixedColumnWidth();
    const int fixedH = FixedRowHeight();
    auto find = [](const std::vector<int64_t>& offsets, int first, int last, int64_t at) {
        // The index i in [first, last) with offsets[i] <= at < offsets[i + 1], else -1.
        if (first >= last || at < offsets[size_t(first)] || at >= offsets[size_t(last)])
            return -1;
        // upper_bound finds the first start beyond at, and the index before it is the hit. With
        // offsets 0, 30, 60, at 45 finds 60 at index 2 and returns 1. Zero-sized entries share an
        // offset, so only the last of them can be hit.
        auto it = std::upper_bound(offsets.begin() + first, offsets.begin() + last + 1, at);
        return int(it - offsets.begin()) - 1;
    };
    int col;
    // Points inside the fixed width search only the fixed columns. Other points are turned back
    // into a whole-grid offset by adding the top-left column's start.
    if (point.x() < fixedW)
        col = find(m_colOffsets, 0, m_fixedCols, point.x());
    else
        col = find(m_colOffsets, topLeft.col, m_cols, int64_t(point.x()) - fixedW + m_colOffsets[size_t(std::min(topLeft.col, m_cols))]);
    int row;
    if (point.y() < fixedH)
        row = find(m_rowOffsets, 0, m_fixedRows, point.y());
    else
        row = find(m_rowOffsets, topLeft.row, m_rows, int64_t(point.y()) - fixedH + m_rowOffsets[size_t(std::min(topLeft.row, m_rows))]);
    if (row < 0 || col < 0)
        return CellPos{};
    return CellPos{row, col};
}

// Only the cell's top-left corner is tested, so a cell cut off at the right or bottom still counts
// as visible. Non-fixed cells scrolled off above or to the left do not.
bool CGridCtrl::IsCellVisible(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return false;
    const CellPos topLeft = TopLeftNonFixedCell();
    const QSize client = viewport()->size();
    int x;
    if (col < m_fixedCols) {
        x = ColOffset(col);
    } else {
        if (col < topLeft.col)
            return false;
        x = FixedColumnWidth() + ColOffset(col) - ColOffset(topLeft.col);
    }
    int y;
    if (row < m_fixedRows) {
        y = RowOffset(row);
    } else {
        if (row < topLeft.row)
            return false;
        y = FixedRowHeight() + RowOffset(row) - RowOffset(topLeft.row);
    }
    return x < client.width() && y < client.height();
}

// Pending scroll bar layout is applied first, so the value read matches the current sizes. The
// const_cast is needed because that updates members.
int CGridCtrl::ScrollMaximum(Qt::Orientation orientation) const
{
    const_cast<CGridCtrl*>(this)->ApplyDeferredScrollBars();
    return orientation == Qt::Vertical ? m_vertMax : m_horzMax;
}

int CGridCtrl::ScrollPage(Qt::Orientation orientation) const
{
    const_cast<CGridCtrl*>(this)->ApplyDeferredScrollBars();
    return orientation == Qt::Vertical ? m_vertPage : m_horzPage;
}

int CGridCtrl::ScrollPos(Qt::Orientation orientation) const
{
    const_cast<CGridCtrl*>(this)->ApplyDeferredScrollBars();
    return orientation == Qt::Vertical ? verticalScrollBar()->value() : horizontalScrollBar()->value();
}

void CGridCtrl::DeferScrollBars()
{
    // Each layout of the bars costs about as much as a thousand size changes (the bars post
    // events on every range change), so setting every row's height would cost one per row.
    if (m_scrollBarsDeferred)
        return;
    m_scrollBarsDeferred = true;
    // The flag makes repeated calls share one zero-delay timer, which runs after the current batch
    // of size changes. UpdateScrollBars clears the flag, so a later deferral schedules again.
    QTimer::singleShot(0, this, [this] { ApplyDeferredScrollBars(); });
}

void CGridCtrl::ApplyDeferredScrollBars()
{
    if (m_scrollBarsDeferred)
        UpdateScrollBars();
}

void CGridCtrl::UpdateScrollBars()
{
    // m_inScrollUpdate stops the re-entry that setting a policy can cause through the resulting
    // layout.
    if (!m_allowDraw || m_inScrollUpdate)
        return;
    // The flag is cleared before the empty-area check, so a deferral made while the area is empty
    // is dropped rather than retried.
    m_scrollBarsDeferred = false;
    const QSize area = maximumViewportSize();
    if (area.isEmpty())
        return;
    m_inScrollUpdate = true;
    const int fixedW = FixedColumnWidth();
    const int fixedH = FixedRowHeight();
    const int needW = TotalColumnWidth() - fixedW;
    const int needH = TotalRowHeight() - fixedH;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    int width = area.width();
    int height = area.height();
    bool vert = false;
    bool horz = false;
    // The vertical bar is decided first. The horizontal bar may then take height, so the vertical
    // need is checked again. Example: area 200×100, no fixed cells, content 190×150, bars 16.
    // Vertical is needed since 100 < 150, which leaves width 184 < 190, so horizontal is needed
    // too and height becomes 84.
    if (height > fixedH && width > fixedW) {
        if (height - fixedH < needH) {
            vert = true;
            width -= bar;
        }
        if (width - fixedW < needW) {
            horz = true;
            height -= bar;
        }
        if (!vert && height - fixedH < needH) {
            vert = true;
            width -= bar;
        }
    }
    // m_vertMax is the last pixel of the scrolling content and m_vertPage the height shown. Both
    // are 0 when no bar is needed.
    m_vertMax = vert ? needH - 1 : 0;
    m_horzMax = horz ? needW - 1 : 0;
    m_vertPage = vert ? std::max(0, height - fixedH) : 0;
    m_horzPage = horz ? std::max(0, width - fixedW) : 0;
    // Setting a policy lays the scroll area out again even when it stays the same.
    const Qt::ScrollBarPolicy vertPolicy = vert ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    const Qt::ScrollBarPolicy horzPolicy = horz ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != vertPolicy)
        setVerticalScrollBarPolicy(vertPolicy);
    if (horizontalScrollBarPolicy() != horzPolicy)
        setHorizontalScrollBarPolicy(horzPolicy);
    // A scroll bar reaches (maximum - page + 1), as the thumb's size allows.
    verticalScrollBar()->setRange(0, vert ? std::max(0, m_vertMax - m_vertPage + 1) : 0);
    verticalScrollBar()->setPageStep(std::max(1, m_vertPage));
    horizontalScrollBar()->setRange(0, horz ? std::max(0, m_horzMax - m_horzPage + 1) : 0);
    horizontalScrollBar()->setPageStep(std::max(1, m_horzPage));
    ForgetTopLeft();
    m_inScrollUpdate = false;
}

// The step codes are ±1 for one row or column, ±2 for the client extent past the fixed part, and
// ±3 for the end or start. Other values only drop the cached top-left. The maximum used is
// m_vertMax or m_horzMax, which can exceed the bar's range; QScrollBar clamps setValue to its own
// range.
void CGridCtrl::ScrollBy(Qt::Orientation orientation, int step)
{
    ApplyDeferredScrollBars();
    StopEditing();
    HideTitleTip();
    const bool vertical = orientation == Qt::Vertical;
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    const int pos = bar->value();
    const int maximum = vertical ? m_vertMax : m_horzMax;
    const CellPos topLeft = TopLeftNonFixedCell();
    const auto& sizes = vertical ? m_rowHeights : m_colWidths;
    const int count = vertical ? m_rows : m_cols;
    const int fixed = vertical ? m_fixedRows : m_fixedCols;
    const int first = vertical ? topLeft.row : topLeft.col;
    const int client = vertical ? viewport()->height() - FixedRowHeight() : viewport()->width() - FixedColumnWidth();
    switch (step) {
    case 1:
        if (pos < maximum) {
            int i = first;
            // Hidden rows or columns are skipped, so one step advances by the first one with a
            // size. If all that remain are hidden, nothing moves.
            while (i < count && sizes[size_t(i)] <= 0)
                ++i;
            if (i < count)
                bar->setValue(pos + sizes[size_t(i)]);
        }
        break;
    case -1:
        if (pos > 0 && first > fixed) {
            int i = first - 1;
            // The search stops at the first non-fixed index even when it is hidden. Its size may
            // then be 0 and the bar stays put.
            while (i > fixed && sizes[size_t(i)] <= 0)
                --i;
            bar->setValue(std::max(0, pos - sizes[size_t(i)]));
        }
        break;
    case 2:
        bar->setValue(std::min(maximum, pos + client));
        break;
    case -2:
        bar->setValue(std::max(0, pos - client));
        break;
    case 3:
        bar->setValue(maximum);
        break;
    case -3:
        bar->setValue(0);
        break;
    default:
        break;
    }
    ForgetTopLeft();
}

// The deltas are ignored because painting works out positions from the scroll values through the
// top-left cell.
void CGridCtrl::scrollContentsBy(int, int)
{
    // Scrolling moves whole cells; everything below and right of the headers is painted anew.
    ForgetTopLeft();
    StopEditing();
    HideTitleTip();
    viewport()->update();
}

// One step is taken for each row or column with a size between the visible block and the target.
// Hidden ones are skipped, since a step never lands on them. The widget that had focus gets it
// back if scrolling moved it.
void CGridCtrl::EnsureCellVisible(int row, int col)
{
    if (!m_allowDraw || row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return;
    ApplyDeferredScrollBars();
    QPointer<QWidget> focus = QApplication::focusWidget();
    const CellBlock visible = VisibleNonFixedBlock();
    if (col >= m_fixedCols) {
        for (int c = visible.maxCol + 1; c <= col; ++c)
            if (m_colWidths[size_t(c)] > 0)
                ScrollBy(Qt::Horizontal, 1);
        for (int c = visible.minCol - 1; c >= col; --c)
            if (m_colWidths[size_t(c)] > 0)
                ScrollBy(Qt::Horizontal, -1);
    }
    if (row >= m_fixedRows) {
        for (int r = visible.maxRow + 1; r <= row; ++r)
            if (m_rowHeights[size_t(r)] > 0)
                ScrollBy(Qt::Vertical, 1);
        for (int r = visible.minRow - 1; r >= row; --r)
            if (m_rowHeights[size_t(r)] > 0)
                ScrollBy(Qt::Vertical, -1);
    }
    // A cell that starts inside but reaches beyond the edge: scroll on while it helps.
    const QSize client = viewport()->size();
    // Stops when the right edge fits, when the cell is already the left-most scrolling column,
    // when there is no horizontal bar, or when a step no longer moves the bar.
    for (;;) {
        const auto rect = CellRect(row, col);
        if (!rect || rect->right() < client.width() || TopLeftNonFixedCell().col >= col ||
            horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOn)
            break;
        const int before = horizontalScrollBar()->value();
        ScrollBy(Qt::Horizontal, 1);
        if (horizontalScrollBar()->value() == before)
            break;
    }
    for (;;) {
        const auto rect = CellRect(row, col);
        // Also stops when the fixed rows fill the client height, since no scroll can then bring
        // the bottom into view.
        if (!rect || rect->bottom() < client.height() || verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOn ||
            FixedRowHeight() >= client.height())
            break;
        const int before = verticalScrollBar()->value();
        ScrollBy(Qt::Vertical, 1);
        if (verticalScrollBar()->value() == before)
            break;
    }
    if (focus && focus != QApplication::focusWidget())
        focus->setFocus();
}

void CGridCtrl::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // Travel short of a step is kept and added to the next, so that touchpads and fine wheels,
    // which send small deltas, scroll too. A turn the other way starts afresh.
    const int lines = QApplication::wheelScrollLines();
    // Travel is counted as delta times lines per notch, and each 120 of it is one step. With 3
    // lines, one 120 notch makes three steps, and a delta of 40 makes one. A positive delta
    // scrolls up. A value of -1 counts one page step per 120 of delta.
    const int perNotch = lines == -1 ? 1 : lines;
    if ((m_wheelRemainder > 0) != (delta > 0))
        m_wheelRemainder = 0;
    m_wheelRemainder += delta * perNotch;
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    const int step = lines == -1 ? 2 : 1;  // pages or lines
    for (int n = std::abs(steps); n > 0; --n)
        ScrollBy(Qt::Vertical, steps > 0 ? -step : step);
    viewport()->update();
}

void CGridCtrl::resizeEvent(QResizeEvent* event)
{
    // The base class runs first so the viewport has its new size before the bars are laid out
    // again.
    QAbstractScrollArea::resizeEvent(event);
    ForgetTopLeft();
    UpdateScrollBars();
}

void CGridCtrl::SetAllowDraw(bool allow)
{
    const bool was = m_allowDraw;
    m_allowDraw = allow;
    // Only a change from off to on lays out the bars and repaints. Turning drawing off leaves the
    // current pixels until the next paint, which then fills the background.
    if (allow && !was) {
        UpdateScrollBars();
        RepaintAll();
    }
}

void CGridCtrl::RepaintAll()
{
    if (m_allowDraw)
        viewport()->update();
}

// Returns false when drawing is off or the cell's corner is outside the client area. Otherwise the
// update area is grown by one pixel to the right and below.
bool CGridCtrl::InvalidateCellRect(int row, int col)
{
    if (!m_allowDraw || !IsCellVisible(row, col))
        return false;
    const auto rect = CellRect(row, col);
    if (!rect)
        return false;
    viewport()->update(rect->adjusted(0, 0, 1, 1));
    return true;
}

bool CGridCtrl::RedrawCellAt(int row, int col)
{
    // Qt paints only from the paint handler; the cell's area is painted in the next pass.
    return InvalidateCellRect(row, col);
}

// Paints backgrounds, then cells, then grid lines, then the sizing line. With drawing off, only
// the grid background colour is filled over the exposed area.
void CGridCtrl::paintEvent(QPaintEvent* event)
{
    ApplyDeferredScrollBars();
    QPainter painter(viewport());
    const QRect clip = event->rect();
    if (!m_allowDraw) {
        painter.fillRect(clip, ToQColor(m_gridBkColor));
        return;
    }
    EnsureOffsets();
    const int fixedW = FixedColumnWidth();
    const int fixedH = FixedRowHeight();
    QRect visibleRect;
    const CellBlock visible = VisibleNonFixedBlock(&visibleRect);
    const int lastX = visibleRect.right() + 1;   // right of the last visible column
    const int lastY = visibleRect.bottom() + 1;  // below the last visible row
    const QSize client = viewport()->size();

    // Backgrounds first.
    auto fill = [&](const QRect& r, GridColor color) {
        const QRect area = r.intersected(clip);
        if (!area.isEmpty())
            painter.fillRect(area, ToQColor(color));
    };
    // The areas filled are the fixed corner, the fixed columns, the fixed rows starting one pixel
    // left of the fixed width, and the scrolling block. The space right of and below the last
    // visible cell takes the grid background.
    fill(QRect(0, 0, fixedW, fixedH), DefaultCellFor(true, true)->GetBackClr());
    fill(QRect(0, fixedH, fixedW, lastY - fixedH), DefaultCellFor(false, true)->GetBackClr());
    fill(QRect(fixedW - 1, 0, lastX - fixedW + 1, fixedH), DefaultCellFor(true, false)->GetBackClr());
    fill(QRect(QPoint(fixedW, fixedH), QPoint(lastX - 1, lastY - 1)), DefaultCellFor(false, false)->GetBackClr());
    fill(QRect(lastX, 0, client.width() - lastX, client.height()), m_gridBkColor);
    fill(QRect(0, lastY, client.width(), client.height() - lastY), m_gridBkColor);

    // Cells with no width or height, and those outside the exposed rectangle, are skipped without
    // asking for the cell.
    auto drawCell = [&](int r, int c, int x, int y) {
        const int w = m_colWidths[size_t(c)];
        const int h = m_rowHeights[size_t(r)];
        if (w <= 0 || h <= 0)
            return;
        const QRect rect(x, y, w, h);
        if (!rect.intersects(clip))
            return;
        if (CGridCellBase* cell = CellAt(r, c))
            cell->Draw(painter, r, c, rect, false);
    };
    // rowBase and colBase are the top-left cell's grid offsets. Subtracting them puts that cell
    // right after the fixed rows and columns.
    const int64_t rowBase = visible.minRow < m_rows ? m_rowOffsets[size_t(visible.minRow)] : 0;
    const int64_t colBase = visible.minCol < m_cols ? m_colOffsets[size_t(visible.minCol)] : 0;
    auto rowY = [&](int r) { return r < m_fixedRows ? int(m_rowOffsets[size_t(r)]) : fixedH + int(m_rowOffsets[size_t(r)] - rowBase); };
    auto colX = [&](int c) { return c < m_fixedCols ? int(m_colOffsets[size_t(c)]) : fixedW + int(m_colOffsets[size_t(c)] - colBase); };

    // Fixed corner, fixed columns, fixed rows, then the scrolling cells.
    for (int r = 0; r < m_fixedRows; ++r)
        for (int c = 0; c < m_fixedCols; ++c)
            drawCell(r, c, colX(c), rowY(r));
    for (int r = visible.minRow; r <= visible.maxRow; ++r)
        for (int c = 0; c < m_fixedCols; ++c)
            drawCell(r, c, colX(c), rowY(r));
    for (int r = 0; r < m_fixedRows; ++r)
        for (int c = visible.minCol; c <= visible.maxCol; ++c)
            drawCell(r, c, colX(c), rowY(r));
    for (int r = visible.minRow; r <= visible.maxRow; ++r) {
        const int y = rowY(r);
        for (int c = visible.minCol; c <= visible.maxCol; ++c)
            drawCell(r, c, colX(c), y);
    }

    // Grid lines in one pass; fixed cells draw their own edges. One-pixel rectangles fill the
    // pixels a one-pixel pen would, without the line drawing's cost per pixel.
    const QColor lineColor = ToQColor(m_gridLineColor);
    // Each visible scrolling column gets its line on its own last pixel column, running from below
    // the fixed rows down to the last visible row.
    if ((m_gridLines == LINES_VERT || m_gridLines == LINES_BOTH) && lastY > fixedH)
        for (int c = visible.minCol; c <= visible.maxCol; ++c) {
            const int w = m_colWidths[size_t(c)];
            if (w <= 0)
                continue;
            painter.fillRect(QRect(colX(c) + w - 1, fixedH, 1, lastY - fixedH), lineColor);
        }
    if ((m_gridLines == LINES_HORZ || m_gridLines == LINES_BOTH) && lastX > fixedW)
        for (int r = visible.minRow; r <= visible.maxRow; ++r) {
            const int h = m_rowHeights[size_t(r)];
            if (h <= 0)
                continue;
            painter.fillRect(QRect(fixedW, rowY(r) + h - 1, lastX - fixedW, 1), lineColor);
        }
    // XOR with white inverts the pixels under the two-pixel sizing line at m_trackingPos.
    if (m_sizingIndex >= 0 && m_trackingPos >= 0) {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        if (m_mouseMode == MOUSE_SIZING_COL)
            painter.fillRect(QRect(m_trackingPos, 0, 2, client.height()), Qt::white);
        else if (m_mouseMode == MOUSE_SIZING_ROW)
            painter.fillRect(QRect(0, m_trackingPos, client.width(), 2), Qt::white);
    }
}

void CGridCtrl::DrawTrackingLine()
{
    // The whole viewport is repainted, and paintEvent draws the line at m_trackingPos.
    viewport()->update();
}

void CGridCtrl::ShowTitleTip(QPoint point)
{
    const CellPos cell = CellFromPoint(point);
    CGridCellBase* c = CellAt(cell.row, cell.col);
    // The tip is hidden when tips are off, there is no cell, the cell is editing or has no text,
    // or the right button is down.
    if (!m_titleTips || !c || c->IsEditing() || c->GetText().isEmpty() || m_rightButtonDown) {
        HideTitleTip();
        return;
    }
    // Hovering the cell whose tip is already showing changes nothing.
    if (cell == m_tipCell && m_titleTip && m_titleTip->isVisible())
        return;
    const auto rect = CellRect(cell.row, cell.col);
    if (!rect)
        return;
    if (!m_titleTip)
        m_titleTip = new CTitleTip(viewport());
    m_tipCell = cell;
    const QRect textRect = c->GetTipTextRect(*rect);
    // When Show declines, m_tipCell is cleared so the next hover over the same cell tries again.
    if (!m_titleTip->Show(textRect, c->GetTipText(), c->GetFontObject(), m_tipTextClr, m_tipBackClr, *rect))
        m_tipCell = CellPos{};
}

void CGridCtrl::HideTitleTip()
{
    if (m_titleTip && m_titleTip->isVisible())
        m_titleTip->hide();
    // m_tipCell is cleared even when no tip was showing, so the next ShowTitleTip always rebuilds
    // the tip.
    m_tipCell = CellPos{};
}

void CGridCtrl::leaveEvent(QEvent* event)
{
    // Leaving the grid hides any tip before the base class handles the event.
    HideTitleTip();
    QAbstractScrollArea::leaveEvent(event);
}
