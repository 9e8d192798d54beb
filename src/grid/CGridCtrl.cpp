#include "grid/CGridCtrl.h"

#include <QApplication>
#include <QPalette>
#include <QScrollBar>
#include <algorithm>
#include <new>

#include "grid/CGridAccessible.h"
#include "grid/CTitleTip.h"
#include "grid/GridColors.h"
#include "platform/Prompter.h"

using namespace grid;

namespace {

constexpr int kNormal = 0;
constexpr int kFixedCol = 1;
constexpr int kFixedRow = 2;
constexpr int kFixedBoth = 3;

uint64_t KeyOf(int row, int col)
{
    return (uint64_t(uint32_t(col)) << 32) | uint32_t(row);
}

}  // namespace

CGridCtrl::CGridCtrl(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("TarnwellGrid"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);

    for (auto& cell : m_defaultCells) {
        cell = std::make_unique<CGridDefaultCell>();
        cell->SetGrid(this);
    }
    m_defaultCells[kNormal]->SetTextClr(SystemColor(QPalette::Text));
    m_defaultCells[kNormal]->SetBackClr(SystemColor(QPalette::Base));
    for (int i : {kFixedCol, kFixedRow, kFixedBoth}) {
        m_defaultCells[i]->SetTextClr(SystemColor(QPalette::Text));
        m_defaultCells[i]->SetBackClr(SystemColor(QPalette::Button));
    }
    m_gridBkColor = SystemColor(QPalette::Dark);
    m_sysText = SystemColor(QPalette::Text);
    m_sysWindow = SystemColor(QPalette::Base);
    m_sysShadow = SystemColor(QPalette::Dark);
    CGridAccessible::InstallFactory();
}

void CGridCtrl::AnnounceAccessible(QAccessible::Event event, CellPos cell)
{
    if (CGridAccessible::Listening())
        CGridAccessible::Announce(this, event, cell);
}

void CGridCtrl::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Tools are told the grid has the focus; they should hear which cell has it too.
    AnnounceAccessible(QAccessible::Focus, m_focusCell);
}

void CGridCtrl::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    EndMouseAction();
}

void CGridCtrl::hideEvent(QHideEvent* event)
{
    EndMouseAction();
    QAbstractScrollArea::hideEvent(event);
}

CGridCtrl::~CGridCtrl()
{
    if (m_editor)
        m_editor->deleteLater();
    m_editor = nullptr;
    // The clipboard keeps its own copy of the text, so nothing needs rendering here.
    m_allowDraw = false;
    RemoveAllCells();
}

GridColor CGridCtrl::SystemColor(int role) const
{
    return FromQColor(palette().color(QPalette::Active, QPalette::ColorRole(role)));
}

void CGridCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        // Colours that were the platform's follow the platform; colours a caller chose stay.
        const GridColor text = SystemColor(QPalette::Text);
        const GridColor window = SystemColor(QPalette::Base);
        const GridColor shadow = SystemColor(QPalette::Dark);
        for (auto& cell : m_defaultCells) {
            if (cell->GetTextClr() == m_sysText)
                cell->SetTextClr(text);
            if (cell->GetBackClr() == m_sysWindow)
                cell->SetBackClr(window);
        }
        if (m_gridBkColor == m_sysShadow)
            m_gridBkColor = shadow;
        m_sysText = text;
        m_sysWindow = window;
        m_sysShadow = shadow;
        viewport()->update();
    } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        EndMouseAction();  // Alt+Tab during a drag: the release goes to another window
    }
    QAbstractScrollArea::changeEvent(event);
}

// ---- Cells ------------------------------------------------------------------------------

CGridDefaultCell* CGridCtrl::DefaultCellFor(bool fixedRow, bool fixedCol) const
{
    if (fixedRow && fixedCol)
        return m_defaultCells[kFixedBoth].get();
    if (fixedRow)
        return m_defaultCells[kFixedRow].get();
    if (fixedCol)
        return m_defaultCells[kFixedCol].get();
    return m_defaultCells[kNormal].get();
}

CGridDefaultCell* CGridCtrl::DefaultCellOf(const CGridCellBase& cell) const
{
    const uint32_t state = cell.GetState();
    return DefaultCellFor(state & CELL_FIXEDROW, state & CELL_FIXEDCOL);
}

CGridCellBase* CGridCtrl::CreateCell(int row, int col) const
{
    if (!m_defaultCellClass || !m_defaultCellClass->create)
        return nullptr;
    CGridCellBase* cell = m_defaultCellClass->create();
    cell->SetGrid(const_cast<CGridCtrl*>(this));
    cell->SetCoords(row, col);
    uint32_t state = cell->GetState();
    if (col < m_fixedCols)
        state |= CELL_FIXED | CELL_FIXEDCOL;
    if (row < m_fixedRows)
        state |= CELL_FIXED | CELL_FIXEDROW;
    cell->SetState(state);
    cell->SetFormat(DefaultCellOf(*cell)->GetFormat());
    return cell;
}

void CGridCtrl::DisposeCell(int row, int col)
{
    CGridCellBase*& cell = m_cells[size_t(row)][size_t(col)];
    if (!cell)
        return;
    SetCellState(row, col, 0);
    delete cell;
    cell = nullptr;
}

CGridCellBase* CGridCtrl::CellAt(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return nullptr;
    return m_cells[size_t(row)][size_t(col)];
}

bool CGridCtrl::PlaceCell(int row, int col, CGridCellBase* cell)
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return false;
    if (cell) {
        cell->SetCoords(row, col);
        cell->SetGrid(this);
    }
    m_cells[size_t(row)][size_t(col)] = cell;
    return true;
}

bool CGridCtrl::ChangeCellClass(int row, int col, const GridCellClass* cellClass)
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols || !cellClass || !cellClass->create)
        return false;
    CGridCellBase* old = CellAt(row, col);
    CGridCellBase* fresh = cellClass->create();
    if (old) {
        fresh->CopyFrom(*old);
        // The old cell leaves the selected set with its state; the new one carries it.
        const uint32_t state = old->GetState();
        SetCellState(row, col, 0);
        PlaceCell(row, col, fresh);
        fresh->SetState(0);
        SetCellState(row, col, state);
        delete old;
    } else {
        fresh->SetGrid(this);
        PlaceCell(row, col, fresh);
    }
    return true;
}

bool CGridCtrl::SetCellText(int row, int col, const QString& text)
{
    CGridCellBase* cell = CellAt(row, col);
    if (!cell)
        return false;
    cell->SetText(text);
    MarkModified(row, col);
    AnnounceAccessible(QAccessible::NameChanged, CellPos{row, col});
    return true;
}

QString CGridCtrl::CellText(int row, int col) const
{
    const CGridCellBase* cell = CellAt(row, col);
    return cell ? cell->GetText() : QString();
}

bool CGridCtrl::ApplyItem(const GridItem& item)
{
    CGridCellBase* cell = CellAt(item.row, item.col);
    if (!cell)
        return false;
    MarkModified(item.row, item.col);
    if (item.mask & ITEM_TEXT) {
        cell->SetText(item.text);
        AnnounceAccessible(QAccessible::NameChanged, CellPos{item.row, item.col});
    }
    if (item.mask & ITEM_DATA)
        cell->SetData(item.data);
    if (item.mask & ITEM_IMAGE)
        cell->SetImage(item.image);
    if (item.mask & ITEM_STATE)
        SetCellState(item.row, item.col, item.state);
    if (item.mask & ITEM_FORMAT)
        cell->SetFormat(item.format);
    if (item.mask & ITEM_BACKCOLOR)
        cell->SetBackClr(item.backClr);
    if (item.mask & ITEM_TEXTCOLOR)
        cell->SetTextClr(item.textClr);
    if (item.mask & ITEM_FONT)
        cell->SetFont(item.font ? &*item.font : nullptr);
    if (item.mask & ITEM_MARGIN)
        cell->SetMargin(item.margin);
    return true;
}

bool CGridCtrl::SetCellState(int row, int col, uint32_t state)
{
    CGridCellBase* cell = CellAt(row, col);
    if (!cell)
        return false;
    const uint64_t key = KeyOf(row, col);
    const bool wasSelected = m_enableSelection && cell->IsSelected();
    if (wasSelected && !(state & CELL_SELECTED))
        m_selected.erase(key);
    else if (!wasSelected && (state & CELL_SELECTED))
        m_selected.emplace(key, CellPos{row, col});
    cell->SetState(state);
    return true;
}

uint32_t CGridCtrl::CellState(int row, int col) const
{
    const CGridCellBase* cell = CellAt(row, col);
    return cell ? cell->GetState() : 0;
}

void CGridCtrl::MarkModified(int row, int col)
{
    if (col < 0 || col == m_sortColumn)
        SetSortColumn(-1);
    if (row >= 0 && col >= 0)
        SetCellState(row, col, CellState(row, col) | CELL_MODIFIED);
    m_modified = true;
}

void CGridCtrl::SetSortColumn(int col)
{
    if (col == m_sortColumn)
        return;
    const int old = m_sortColumn;
    m_sortColumn = col;
    if (m_fixedRows > 0) {
        if (old >= 0)
            InvalidateCellRect(0, old);
        if (col >= 0)
            InvalidateCellRect(0, col);
    }
}

// ---- Counts -----------------------------------------------------------------------------

bool CGridCtrl::SetRows(int rows)
{
    if (rows < 0)
        return false;
    if (rows == m_rows)
        return true;
    StopEditing();  // an open editor would put its text into whichever row sits there later
    ForgetTopLeft();
    if (rows < m_fixedRows)
        m_fixedRows = rows;
    if (m_focusCell.row >= rows)
        m_focusCell = CellPos{};
    if (rows < m_rows) {
        for (int r = rows; r < m_rows; ++r)
            for (int c = 0; c < m_cols; ++c)
                DisposeCell(r, c);
        m_cells.resize(size_t(rows));
        m_rowHeights.resize(size_t(rows));
        m_rows = rows;
    } else {
        // The new rows are built aside and joined only when all of them exist, so that running
        // out of memory half-way leaves the grid as it was.
        std::vector<Row> added;
        try {
            added.reserve(size_t(rows - m_rows));
            for (int r = m_rows; r < rows; ++r) {
                added.emplace_back(size_t(m_cols), nullptr);
                for (int c = 0; c < m_cols; ++c)
                    added.back()[size_t(c)] = CreateCell(r, c);
            }
            // Room grows by halves at least: a summary streaming in grows the grid many times.
            const size_t room = std::max(size_t(rows), m_cells.size() + m_cells.size() / 2);
            m_cells.reserve(room);
            m_rowHeights.reserve(room);
        } catch (const std::bad_alloc&) {
            for (Row& row : added)
                for (CGridCellBase* cell : row)
                    delete cell;
            ReportOutOfMemory();
            return false;
        }
        for (Row& row : added)
            m_cells.push_back(std::move(row));
        m_rowHeights.resize(size_t(rows), m_defaultCells[kNormal]->GetHeight());
        m_rows = rows;
    }
    RowsChanged();
    MarkModified(-1, -1);
    UpdateScrollBars();
    RepaintAll();
    AnnounceAccessible(QAccessible::TableModelChanged);
    return true;
}

bool CGridCtrl::SetColumns(int cols)
{
    if (cols < 0)
        return false;
    if (cols == m_cols)
        return true;
    StopEditing();
    ForgetTopLeft();
    if (cols < m_fixedCols)
        m_fixedCols = cols;
    if (m_focusCell.col >= cols)
        m_focusCell = CellPos{};
    const int oldCols = m_cols;
    if (cols < oldCols) {
        for (int r = 0; r < m_rows; ++r) {
            for (int c = cols; c < oldCols; ++c)
                DisposeCell(r, c);
            m_cells[size_t(r)].resize(size_t(cols));
        }
        m_colWidths.resize(size_t(cols));
    } else {
        // As in SetRows: every new cell exists and every row has room before anything changes.
        // The new cells wait in one flat block rather than a vector per row: a hundred thousand
        // small vectors, freed at once, would stay in the process's memory as holes.
        const size_t width = size_t(cols - oldCols);
        std::vector<CGridCellBase*> added;
        try {
            for (Row& row : m_cells)
                row.reserve(size_t(cols));
            m_colWidths.reserve(size_t(cols));
            added.reserve(size_t(m_rows) * width);
            for (int r = 0; r < m_rows; ++r)
                for (int c = oldCols; c < cols; ++c)
                    added.push_back(CreateCell(r, c));
        } catch (const std::bad_alloc&) {
            for (CGridCellBase* cell : added)
                delete cell;
            ReportOutOfMemory();
            return false;
        }
        for (int r = 0; r < m_rows; ++r) {
            const auto first = added.begin() + std::ptrdiff_t(size_t(r) * width);
            m_cells[size_t(r)].insert(m_cells[size_t(r)].end(), first, first + std::ptrdiff_t(width));
        }
        m_colWidths.resize(size_t(cols), m_defaultCells[kFixedCol]->GetWidth());
    }
    m_cols = cols;
    ColsChanged();
    MarkModified(-1, -1);
    UpdateScrollBars();
    RepaintAll();
    AnnounceAccessible(QAccessible::TableModelChanged);
    return true;
}

void CGridCtrl::ReportOutOfMemory()
{
    platform::Say(QStringLiteral("内存不足。"));
}

bool CGridCtrl::SetFixedRows(int fixedRows)
{
    if (fixedRows < 0)
        return false;
    if (fixedRows == m_fixedRows)
        return true;
    StopEditing();
    ClearSelection();
    ForgetTopLeft();
    if (fixedRows > m_rows && !SetRows(fixedRows))
        return false;
    if (m_focusCell.row >= 0 && m_focusCell.row < fixedRows)
        m_focusCell = CellPos{};
    const int old = m_fixedRows;
    if (fixedRows > old) {
        for (int r = old; r < fixedRows; ++r)
            for (int c = 0; c < m_cols; ++c)
                if (CGridCellBase* cell = CellAt(r, c)) {
                    cell->SetState(cell->GetState() | CELL_FIXED | CELL_FIXEDROW);
                    cell->SetBackClr(COLOR_DEFAULT);
                    cell->SetTextClr(COLOR_DEFAULT);
                }
    } else {
        for (int r = fixedRows; r < old; ++r)
            for (int c = 0; c < m_cols; ++c)
                if (CGridCellBase* cell = CellAt(r, c)) {
                    if (c < m_fixedCols) {
                        cell->SetState(cell->GetState() & ~CELL_FIXEDROW);
                    } else {
                        cell->SetState(cell->GetState() & ~(CELL_FIXED | CELL_FIXEDROW));
                        cell->SetBackClr(COLOR_DEFAULT);
                        cell->SetTextClr(COLOR_DEFAULT);
                    }
                }
    }
    m_fixedRows = fixedRows;
    RowsChanged();
    UpdateScrollBars();
    RepaintAll();
    AnnounceAccessible(QAccessible::TableModelChanged);
    return true;
}

bool CGridCtrl::SetFixedColumns(int fixedCols)
{
    if (fixedCols < 0)
        return false;
    if (fixedCols > m_cols && !SetColumns(fixedCols))
        return false;
    if (fixedCols == m_fixedCols)
        return true;
    StopEditing();
    // Through SetFocusCellAt, so the old focus cell loses its focus mark as well.
    if (m_focusCell.col >= 0 && m_focusCell.col < fixedCols)
        SetFocusCellAt(-1, -1);
    ClearSelection();
    ForgetTopLeft();
    const int old = m_fixedCols;
    for (int r = 0; r < m_rows; ++r) {
        if (fixedCols > old) {
            for (int c = old; c < fixedCols; ++c)
                if (CGridCellBase* cell = CellAt(r, c)) {
                    cell->SetState(cell->GetState() | CELL_FIXED | CELL_FIXEDCOL);
                    cell->SetBackClr(COLOR_DEFAULT);
                    cell->SetTextClr(COLOR_DEFAULT);
                }
        } else {
            for (int c = fixedCols; c < old; ++c)
                if (CGridCellBase* cell = CellAt(r, c)) {
                    if (r < m_fixedRows) {
                        cell->SetState(cell->GetState() & ~CELL_FIXEDCOL);
                    } else {
                        cell->SetState(cell->GetState() & ~(CELL_FIXED | CELL_FIXEDCOL));
                        cell->SetBackClr(COLOR_DEFAULT);
                        cell->SetTextClr(COLOR_DEFAULT);
                    }
                }
        }
    }
    m_fixedCols = fixedCols;
    ColsChanged();
    UpdateScrollBars();
    RepaintAll();
    AnnounceAccessible(QAccessible::TableModelChanged);
    return true;
}

bool CGridCtrl::RemoveRow(int row)
{
    if (row < 0 || row >= m_rows)
        return false;
    return RemoveRows({row});
}

bool CGridCtrl::RemoveRows(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int r) { return r < 0 || r >= m_rows; }),
               rows.end());
    if (rows.empty())
        return false;
    StopEditing();
    // The focus cell follows its row (or goes with it), although clearing the selection drops it.
    CellPos focus = m_focusCell;
    ClearSelection();
    ForgetTopLeft();
    std::vector<char> gone(size_t(m_rows), 0);
    for (int r : rows) {
        gone[size_t(r)] = 1;
        for (int c = 0; c < m_cols; ++c)
            DisposeCell(r, c);
    }
    size_t out = 0;
    int fixedLost = 0;
    for (size_t r = 0; r < size_t(m_rows); ++r) {
        if (gone[r]) {
            if (int(r) < m_fixedRows)
                ++fixedLost;
            continue;
        }
        if (out != r) {
            m_cells[out] = std::move(m_cells[r]);
            m_rowHeights[out] = m_rowHeights[r];
        }
        ++out;
    }
    if (focus.IsValid()) {
        if (gone[size_t(focus.row)]) {
            focus = CellPos{};
        } else {
            focus.row -= int(std::lower_bound(rows.begin(), rows.end(), focus.row) - rows.begin());
        }
    }
    m_cells.resize(out);
    m_rowHeights.resize(out);
    m_rows = int(out);
    m_fixedRows -= fixedLost;
    m_focusCell = focus;
    if (CGridCellBase* cell = CellAt(focus.row, focus.col))
        cell->SetState(cell->GetState() | CELL_FOCUSED);
    RowsChanged();
    UpdateScrollBars();
    SetSortColumn(-1);
    m_modified = true;
    RepaintAll();
    AnnounceAccessible(QAccessible::TableModelChanged);
    return true;
}

bool CGridCtrl::RemoveNonFixedRows()
{
    ClearSelection();
    std::vector<int> rows;
    for (int r = m_rows - 1; r >= m_fixedRows; --r)
        rows.push_back(r);
    if (!rows.empty())
        RemoveRows(std::move(rows));
    return true;
}

bool CGridCtrl::RemoveAllCells()
{
    if (m_editor) {
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_cols; ++c)
            delete m_cells[size_t(r)][size_t(c)];
    m_selected.clear();
    m_prevSelected.clear();
    m_cells.clear();
    m_rowHeights.clear();
    m_colWidths.clear();
    m_rows = m_cols = m_fixedRows = m_fixedCols = 0;
    m_focusCell = CellPos{};
    ForgetTopLeft();
    RowsChanged();
    ColsChanged();
    UpdateScrollBars();
    MarkModified(-1, -1);
    return true;
}

// ---- Sizes ------------------------------------------------------------------------------

int CGridCtrl::RowHeightAt(int row) const
{
    return row >= 0 && row < m_rows ? m_rowHeights[size_t(row)] : -1;
}

int CGridCtrl::ColumnWidthAt(int col) const
{
    return col >= 0 && col < m_cols ? m_colWidths[size_t(col)] : -1;
}

bool CGridCtrl::SetRowHeightAt(int row, int height)
{
    if (row < 0 || row >= m_rows || height < 0)
        return false;
    const int old = m_rowHeights[size_t(row)];
    m_rowHeights[size_t(row)] = height;
    RowSizeChanged(row, old);
    ForgetTopLeft();
    DeferScrollBars();
    return true;
}

bool CGridCtrl::SetColumnWidthAt(int col, int width)
{
    if (col < 0 || col >= m_cols || width < 0)
        return false;
    const int old = m_colWidths[size_t(col)];
    m_colWidths[size_t(col)] = width;
    ColSizeChanged(col, old);
    ForgetTopLeft();
    DeferScrollBars();
    return true;
}

bool CGridCtrl::FitColumn(int col, int style, bool updateScroll)
{
    if (col < 0 || col >= m_cols || m_colWidths[size_t(col)] <= 0)
        return false;
    if (style == 0)
        style = m_autoSizeStyle;
    const int first = (style & 1) ? 0 : m_fixedRows;
    const int last = (style & 2) ? m_rows - 1 : m_fixedRows - 1;
    int width = 0;
    for (int r = first; r <= last; ++r)
        if (const CGridCellBase* cell = CellAt(r, col))
            width = std::max(width, cell->GetCellExtent().width());
    const int old = m_colWidths[size_t(col)];
    m_colWidths[size_t(col)] = width;
    ColSizeChanged(col, old);
    ForgetTopLeft();
    if (updateScroll)
        UpdateScrollBars();
    return true;
}

bool CGridCtrl::FitRow(int row)
{
    if (row < 0 || row >= m_rows || m_rowHeights[size_t(row)] <= 0)
        return false;
    int height = 0;
    for (int c = 0; c < m_cols; ++c)
        if (const CGridCellBase* cell = CellAt(row, c))
            height = std::max(height, cell->GetCellExtent().height());
    const int old = m_rowHeights[size_t(row)];
    m_rowHeights[size_t(row)] = height;
    RowSizeChanged(row, old);
    ForgetTopLeft();
    UpdateScrollBars();
    return true;
}

void CGridCtrl::FitAllColumns()
{
    for (int c = 0; c < m_cols; ++c)
        if (m_colWidths[size_t(c)] > 0)
            FitColumn(c, 0, false);
    UpdateScrollBars();
}

namespace {

// Makes offsets[0..upTo] right, from the `known` leading entries that are.
void ExtendOffsets(std::vector<int64_t>& offsets, size_t& known, const std::vector<int>& sizes, size_t upTo)
{
    if (offsets.size() != sizes.size() + 1) {
        offsets.resize(sizes.size() + 1);
        known = std::min(known, offsets.size());
    }
    if (known == 0) {
        offsets[0] = 0;
        known = 1;
    }
    for (; known <= upTo; ++known)
        offsets[known] = offsets[known - 1] + sizes[known - 1];
}

}  // namespace

void CGridCtrl::EnsureOffsets() const
{
    ExtendOffsets(m_rowOffsets, m_rowOffsetsKnown, m_rowHeights, size_t(m_rows));
    ExtendOffsets(m_colOffsets, m_colOffsetsKnown, m_colWidths, size_t(m_cols));
}

void CGridCtrl::RowSizeChanged(int row, int oldHeight)
{
    // The offset of `row` itself is the sum of the rows before it and stays right.
    m_rowOffsetsKnown = std::min(m_rowOffsetsKnown, size_t(row) + 1);
    m_rowTotal += m_rowHeights[size_t(row)] - oldHeight;
}

void CGridCtrl::ColSizeChanged(int col, int oldWidth)
{
    m_colOffsetsKnown = std::min(m_colOffsetsKnown, size_t(col) + 1);
    m_colTotal += m_colWidths[size_t(col)] - oldWidth;
}

int CGridCtrl::RowOffset(int row) const
{
    const size_t at = size_t(std::clamp(row, 0, m_rows));
    ExtendOffsets(m_rowOffsets, m_rowOffsetsKnown, m_rowHeights, at);
    return int(m_rowOffsets[at]);
}

int CGridCtrl::ColOffset(int col) const
{
    const size_t at = size_t(std::clamp(col, 0, m_cols));
    ExtendOffsets(m_colOffsets, m_colOffsetsKnown, m_colWidths, at);
    return int(m_colOffsets[at]);
}

int CGridCtrl::FixedRowHeight() const
{
    return RowOffset(m_fixedRows);
}

int CGridCtrl::FixedColumnWidth() const
{
    return ColOffset(m_fixedCols);
}

int CGridCtrl::TotalRowHeight() const
{
    if (!m_rowTotalKnown) {
        m_rowTotal = RowOffset(m_rows);
        m_rowTotalKnown = true;
    }
    return int(m_rowTotal);
}

int CGridCtrl::TotalColumnWidth() const
{
    if (!m_colTotalKnown) {
        m_colTotal = ColOffset(m_cols);
        m_colTotalKnown = true;
    }
    return int(m_colTotal);
}
