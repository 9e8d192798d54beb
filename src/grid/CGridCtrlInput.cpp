// Focus, selection, keyboard and mouse handling of the grid.
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>

#include "grid/CGridCtrl.h"
#include "grid/GridKeyMove.h"
#include "grid/InPlaceKeys.h"

using namespace grid;

namespace {

// Period in milliseconds of the drag-scroll timer that mousePressEvent starts when a left press
// begins a selection; each tick in timerEvent may move the focus by one cell.
constexpr int kDragScrollMs = 25;

// Maps a Qt key to the grid's key codes. Tab and Backtab both give KEY_TAB, and keyPressEvent adds
// Shift for Backtab. A result of 0 is what keyPressEvent treats as a typed character.
uint32_t VirtualKeyOf(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return KEY_TAB;
    case Qt::Key_End:
        return KEY_END;
    case Qt::Key_Home:
        return KEY_HOME;
    case Qt::Key_Insert:
        return KEY_INSERT;
    case Qt::Key_Delete:
        return KEY_DELETE;
    case Qt::Key_F2:
        return KEY_F2;
    default:
        return inplace::LeavingKeyCode(key);
    }
}

}  // namespace

// Fills a GridNotify with result 0 and emits the signal that matches the code; any other code is
// dropped. For GN_SELCHANGED the accessibility announcement goes out before the signal.
void CGridCtrl::NotifyParent(int code, CellPos cell)
{
    GridNotify notify{code, cell.row, cell.col, 0};
    switch (code) {
    case grid::GN_SELCHANGING:
        emit GN_SELCHANGING(notify);
        break;
    case grid::GN_SELCHANGED:
        AnnounceAccessible(QAccessible::SelectionWithin);
        emit GN_SELCHANGED(notify);
        break;
    case grid::NM_CLICK:
        emit NM_CLICK(notify);
        break;
    case grid::NM_DBLCLK:
        emit NM_DBLCLK(notify);
        break;
    case grid::NM_RCLICK:
        emit NM_RCLICK(notify);
        break;
    default:
        break;
    }
}

// ---- Focus and selection ----------------------------------------------------------------

CellPos CGridCtrl::SetFocusCellAt(int row, int col)
{
    // Returns the old focus cell. When the target equals it, nothing is redrawn. The same-cell
    // test runs before clamping, so a header position can still pass it and then land on a cell
    // that already has focus.
    const CellPos previous = m_focusCell;
    if (row == previous.row && col == previous.col)
        return previous;
    // A row inside the fixed header moves to the first scrollable row: with one fixed row, row 0
    // becomes row 1. A value of -1 passes through and means no focus; columns follow the same
    // rule.
    if (row != -1 && row < m_fixedRows)
        row = m_fixedRows;
    if (col != -1 && col < m_fixedCols)
        col = m_fixedCols;
    m_focusCell = CellPos{row, col};
    // The old and new positions are each updated only when CellAt finds a cell there.
    if (CellAt(previous.row, previous.col)) {
        SetCellState(previous.row, previous.col, CellState(previous.row, previous.col) & ~CELL_FOCUSED);
        RedrawCellAt(previous.row, previous.col);
    }
    if (CellAt(row, col)) {
        SetCellState(row, col, CellState(row, col) | CELL_FOCUSED);
        RedrawCellAt(row, col);
        AnnounceAccessible(QAccessible::Focus, m_focusCell);
    }
    if (m_trackFocusCell && m_allowDraw) {
        // The headers of the focus row and column are drawn pressed: repaint the header strips.
        const int fixedW = FixedColumnWidth();
        const int fixedH = FixedRowHeight();
        viewport()->update(QRect(0, 0, fixedW + 1, viewport()->height()));
        viewport()->update(QRect(0, 0, viewport()->width(), fixedH + 1));
    }
    return previous;
}

// When select is true, this makes the block the whole selection: selected cells outside it are
// cleared and the cells in m_prevSelected are put back first. When select is false, only cells
// inside the block are cleared. An invalid block with select true, as ClearSelection passes,
// therefore clears everything.
void CGridCtrl::SelectBlock(int minRow, int minCol, int maxRow, int maxCol, bool forceRepaint, bool select)
{
    if (!m_enableSelection)
        return;
    // Only values in [0, fixed) are raised, so -1 stays -1 and makes the block invalid.
    auto raise = [](int v, int fixed) { return v >= 0 && v < fixed ? fixed : v; };
    minRow = raise(minRow, m_fixedRows);
    maxRow = raise(maxRow, m_fixedRows);
    minCol = raise(minCol, m_fixedCols);
    maxCol = raise(maxCol, m_fixedCols);
    const bool valid = minRow >= 0 && minCol >= 0 && maxRow >= 0 && maxCol >= 0 && maxRow < m_rows &&
                       maxCol < m_cols && minRow <= maxRow && minCol <= maxCol;
    auto inBlock = [&](const CellPos& p) {
        return valid && p.row >= minRow && p.row <= maxRow && p.col >= minCol && p.col <= maxCol;
    };
    bool repaintAll = false;
    // forceRepaint repaints at once, otherwise the cell is only invalidated. Once a full viewport
    // update is queued, single cells are skipped.
    auto redraw = [&](int r, int c) {
        if (repaintAll)
            return;
        if (forceRepaint)
            RedrawCellAt(r, c);
        else
            InvalidateCellRect(r, c);
    };
    if (select) {
        std::vector<CellPos> leaving;
        // Positions are gathered first so their count is known before choosing between per-cell
        // redraws and one full repaint.
        for (const auto& [key, pos] : m_selected)
            if (!inBlock(pos))
                leaving.push_back(pos);
        // More than 4096 cells leaving the selection: one viewport update replaces thousands of
        // per-cell redraws.
        if (leaving.size() > 4096) {
            repaintAll = true;
            viewport()->update();
        }
        for (const CellPos& p : leaving) {
            SetCellState(p.row, p.col, CellState(p.row, p.col) & ~CELL_SELECTED);
            redraw(p.row, p.col);
        }
        // In list mode with single-row selection, the selection kept by a Ctrl press is not
        // restored, so only one row stays selected.
        if (!(m_listMode && m_singleRowSelection))
            for (const auto& [key, pos] : m_prevSelected)
                if (CellAt(pos.row, pos.col)) {
                    SetCellState(pos.row, pos.col, CellState(pos.row, pos.col) | CELL_SELECTED);
                    redraw(pos.row, pos.col);
                }
    }
    if (!valid)
        return;
    // The product is taken in 64 bits so huge blocks cannot overflow int. For example, 100 rows by
    // 50 columns is 5000 cells, which is over 4096, so the whole viewport repaints.
    if (int64_t(maxRow - minRow + 1) * (maxCol - minCol + 1) > 4096 && !repaintAll) {
        repaintAll = true;
        viewport()->update();
    }
    for (int r = minRow; r <= maxRow; ++r)
        for (int c = minCol; c <= maxCol; ++c) {
            const uint32_t state = CellState(r, c);
            const bool selected = state & CELL_SELECTED;
            // Cells already in the wanted state, and positions without a cell, are skipped, so
            // only real changes are redrawn.
            if (selected == select || !CellAt(r, c))
                continue;
            SetCellState(r, c, select ? state | CELL_SELECTED : state & ~CELL_SELECTED);
            redraw(r, c);
        }
}

// Gives the bounding box of the selected positions, not a proof that every cell in it is selected.
// For example, (2,3) and (5,1) give rows 2..5 and columns 1..3. With no selection, min is past max
// and max is -1.
CellBlock CGridCtrl::SelectedBlock() const
{
    if (m_selected.empty())
        return CellBlock{m_rows, m_cols, -1, -1};
    CellBlock block{INT_MAX, INT_MAX, -1, -1};
    for (const auto& [key, pos] : m_selected) {
        block.minRow = std::min(block.minRow, pos.row);
        block.minCol = std::min(block.minCol, pos.col);
        block.maxRow = std::max(block.maxRow, pos.row);
        block.maxCol = std::max(block.maxCol, pos.col);
    }
    return block;
}

void CGridCtrl::ClearSelection()
{
    // m_prevSelected must be emptied before the call, or SelectBlock would restore it instead of
    // clearing all cells.
    m_prevSelected.clear();
    SelectBlock(-1, -1, -1, -1, false, true);
    SetFocusCellAt(-1, -1);
}

void CGridCtrl::SelectAllCells()
{
    // Both notifications go out even when selection is disabled and nothing changes.
    NotifyParent(grid::GN_SELCHANGING, m_focusCell);
    if (m_enableSelection)
        SelectBlock(m_fixedRows, m_fixedCols, m_rows - 1, m_cols - 1, false, true);
    NotifyParent(grid::GN_SELCHANGED, m_focusCell);
}

// Picks the block from m_mouseMode and the anchor m_selectionStart, so a drag or a Shift move
// spans from the anchor to the given cell. For example, anchor (3,2) and cell (6,5) in cell mode
// select rows 3..6 and columns 2..5. Header positions are refused where the mode needs a
// scrollable cell.
void CGridCtrl::SetSelectedMode(CellPos cell)
{
    if (!m_enableSelection)
        return;
    const CellPos s = m_selectionStart;
    switch (m_mouseMode) {
    case MOUSE_SELECT_ALL:
        SelectBlock(m_fixedRows, m_fixedCols, m_rows - 1, m_cols - 1, false, true);
        break;
    case MOUSE_SELECT_COL:
        if (cell.col < m_fixedCols)
            break;
        // With single-column selection the anchor is ignored and only the given column is
        // selected.
        if (m_singleColSelection)
            SelectBlock(m_fixedRows, cell.col, m_rows - 1, cell.col, false, true);
        else
            SelectBlock(m_fixedRows, std::min(s.col, cell.col), m_rows - 1, std::max(s.col, cell.col), false, true);
        break;
    case MOUSE_SELECT_ROW:
        if (cell.row < m_fixedRows)
            break;
        if (m_listMode && m_singleRowSelection)
            SelectBlock(cell.row, m_fixedCols, cell.row, m_cols - 1, false, true);
        else
            SelectBlock(std::min(s.row, cell.row), m_fixedCols, std::max(s.row, cell.row), m_cols - 1, false, true);
        break;
    case MOUSE_SELECT_CELLS:
        if (cell.row < m_fixedRows || cell.col < m_fixedCols)
            break;
        SelectBlock(std::min(s.row, cell.row), std::min(s.col, cell.col), std::max(s.row, cell.row),
                    std::max(s.col, cell.col), false, true);
        break;
    default:
        break;
    }
}

// ---- Keyboard ---------------------------------------------------------------------------

bool CGridCtrl::focusNextPrevChild(bool next)
{
    // Tab moves between cells, not between the dialog's controls.
    if (m_handleTab)
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void CGridCtrl::keyPressEvent(QKeyEvent* event)
{
    HideTitleTip();
    // Key codes come from VirtualKeyOf, but the Ctrl shortcuts below test the raw Qt key.
    const uint32_t key = VirtualKeyOf(event->key());
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    // With no focus cell the key is ignored, so it passes on to the parent widget.
    if (!m_focusCell.IsValid()) {
        event->ignore();
        return;
    }
    // The shortcuts do not return, so the key goes on to the checks below. The Ctrl test there
    // stops it from opening an editor.
    if (ctrl) {
        switch (event->key()) {
        case Qt::Key_A:
            SelectAllCells();
            break;
        case Qt::Key_C:
        case Qt::Key_Insert:
            CopySelection();
            break;
        case Qt::Key_V:
            PasteAtSelection();
            break;
        case Qt::Key_X:
            CutSelection();
            break;
        case Qt::Key_Plus:
            if (mods & Qt::KeypadModifier) {
                FitAllColumns();
                viewport()->update();
            }
            break;
        default:
            break;
        }
    }
    // Shift+Insert pastes. Ctrl+Insert was already handled as copy above.
    if (event->key() == Qt::Key_Insert && (mods & Qt::ShiftModifier) && !ctrl) {
        PasteAtSelection();
        return;
    }
    if (key == 0 || key == KEY_INSERT) {
        // A character opens an editor on the focus cell with that character.
        const QString text = event->text();
        // The character must come with no Ctrl or Alt and no mouse action running. It must not be
        // Escape (27), nor Tab when the grid handles Tab itself. The first character's code is the
        // key, and the whole text goes to the editor so it starts with what was typed.
        if (!ctrl && m_mouseMode == MOUSE_NOTHING && !text.isEmpty() && text.at(0) != QChar(27) &&
            !(text.at(0) == QChar(9) && m_handleTab) && !(mods & Qt::AltModifier)) {
            const uint32_t code = text.at(0).unicode();
            BeginCellEdit(m_focusCell.row, m_focusCell.col, QPoint(-1, -1), code, text);
            return;
        }
        event->ignore();
        return;
    }
    // Backtab comes as its own key, so Shift is added to make HandleKey move backwards like
    // Shift+Tab.
    HandleKey(key, event->key() == Qt::Key_Backtab ? mods | Qt::ShiftModifier : mods, event);
}

// Also called with a null event from OnEndInPlaceEdit and timerEvent, so every use of event is
// guarded. F2 opens the editor with the same KEY_MOUSE code as an edit started by the mouse.
void CGridCtrl::HandleKey(uint32_t key, Qt::KeyboardModifiers mods, QKeyEvent* event)
{
    if (!m_focusCell.IsValid())
        return;
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    switch (key) {
    case KEY_DELETE:
        ClearSelectedCells();
        emit WM_GRID_EDITED();
        return;
    case KEY_F2:
        BeginCellEdit(m_focusCell.row, m_focusCell.col, QPoint(-1, -1), KEY_MOUSE);
        return;
    default:
        break;
    }
    if (!IsMoveKey(key)) {
        if (event)
            event->ignore();
        return;
    }
    // Scrolling happens before the next cell is chosen, because page keys move the focus by the
    // number of rows actually scrolled.
    const int pageRows = ScrollForKey(key, ctrl);
    ApplyKeyMove(key, shift, NextCellForKey(key, shift, ctrl, m_focusCell, KeyLayout(), pageRows));
}

KeyMoveLayout CGridCtrl::KeyLayout() const
{
    // A value snapshot of the grid's sizes for the movement code in NextCellForKey.
    return KeyMoveLayout{m_rows, m_cols, m_fixedRows, m_fixedCols, m_rowHeights, m_colWidths};
}

int CGridCtrl::ScrollForKey(uint32_t key, bool ctrl)
{
    // PageUp and PageDown return how far the top scrollable row moved: 10 to 30 returns 20. Home
    // and End scroll sideways, and vertically too with Ctrl, and return 0. Other keys return 0
    // without a repaint.
    int moved = 0;
    switch (key) {
    case KEY_NEXT:
    case KEY_PRIOR: {
        const int before = TopLeftNonFixedCell().row;
        ScrollBy(Qt::Vertical, key == KEY_NEXT ? 2 : -2);
        moved = std::abs(TopLeftNonFixedCell().row - before);
        break;
    }
    case KEY_HOME:
    case KEY_END: {
        const int far = key == KEY_HOME ? -3 : 3;
        ScrollBy(Qt::Horizontal, far);
        if (ctrl)
            ScrollBy(Qt::Vertical, far);
        break;
    }
    default:
        return 0;
    }
    viewport()->update();
    return moved;
}

void CGridCtrl::ApplyKeyMove(uint32_t key, bool shift, const KeyMove& move)
{
    // Only when no mouse action runs does this switch briefly into a selection mode.
    // SetSelectedMode then selects from the anchor to the new cell, and the mode goes back to
    // MOUSE_NOTHING.
    const CellPos next = move.next;
    const bool changedLine = move.changedLine;
    if (next == m_focusCell)
        return;
    if (m_mouseMode == MOUSE_NOTHING) {
        m_prevSelected.clear();
        m_mouseMode = m_listMode ? MOUSE_SELECT_ROW : MOUSE_SELECT_CELLS;
        // Without Shift the anchor moves with the focus, so the selection shrinks to the new cell.
        // Tab always moves it, since Shift+Tab only means backwards.
        if (!shift || key == KEY_TAB)
            m_selectionStart = next;
        NotifyParent(grid::GN_SELCHANGING, next);
        SetSelectedMode(next);
        NotifyParent(grid::GN_SELCHANGED, next);
        m_mouseMode = MOUSE_NOTHING;
    }
    SetFocusCellAt(next.row, next.col);
    // When the new cell is out of view, scroll one step first. A Tab or Right that wrapped to the
    // next line goes one row down and fully left. A backward wrap goes one row up and fully right.
    // EnsureCellVisible then finishes the job.
    if (!IsCellVisible(next.row, next.col)) {
        switch (key) {
        case KEY_RIGHT:
        case KEY_TAB:
            if (changedLine && !shift) {
                ScrollBy(Qt::Vertical, 1);
                horizontalScrollBar()->setValue(0);
            } else if (changedLine) {
                ScrollBy(Qt::Vertical, -1);
                horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
            } else {
                ScrollBy(Qt::Horizontal, shift ? -1 : 1);
            }
            break;
        case KEY_LEFT:
            ScrollBy(Qt::Horizontal, -1);
            break;
        case KEY_DOWN:
            ScrollBy(Qt::Vertical, 1);
            break;
        case KEY_UP:
            ScrollBy(Qt::Vertical, -1);
            break;
        default:
            break;
        }
        EnsureCellVisible(next.row, next.col);
        viewport()->update();
    }
    // Runs even when the cell was visible, to bring a partly shown cell fully into view.
    EnsureCellVisible(next.row, next.col);
}

void CGridCtrl::inputMethodEvent(QInputMethodEvent* event)
{
    // Committed input-method text opens the editor like a typed character, with the full commit
    // string as the starting text.
    const QString commit = event->commitString();
    if (!commit.isEmpty() && m_focusCell.IsValid() && m_mouseMode == MOUSE_NOTHING &&
        commit.at(0) != QChar(27)) {
        BeginCellEdit(m_focusCell.row, m_focusCell.col, QPoint(-1, -1), commit.at(0).unicode(), commit);
        event->accept();
        return;
    }
    QAbstractScrollArea::inputMethodEvent(event);
}

QVariant CGridCtrl::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Reporting the input method as on lets IME text reach this widget; the cursor rectangle is
    // the focus cell so the candidate window appears near it.
    if (query == Qt::ImEnabled)
        return true;
    if (query == Qt::ImCursorRectangle) {
        if (const auto rect = CellRect(m_focusCell.row, m_focusCell.col))
            return QVariant(*rect);
    }
    return QAbstractScrollArea::inputMethodQuery(query);
}

// ---- Mouse ------------------------------------------------------------------------------

int CGridCtrl::DividerColumn(QPoint point) const
{
    // Only in the header row band. Returns the column whose right edge is within
    // m_resizeCaptureRange of the point. With range 3, a cell in column 4 at x 100 and width 60: x
    // 101 gives column 3, x 158 gives column 4, and x 130 gives -1.
    if (!m_allowColResize || point.y() >= FixedRowHeight())
        return -1;
    const int range = m_resizeCaptureRange;
    CellPos cell = CellFromPoint(point);
    if (cell.col < 0) {
        // Just right of the last column.
        const CellPos left = CellFromPoint(point - QPoint(range, 0));
        if (left.col == m_cols - 1)
            return left.col;
        return -1;
    }
    const auto origin = CellOrigin(cell.row, cell.col);
    if (!origin)
        return -1;
    if (point.x() - origin->x() < range) {
        // The column drawn left of the divider: in a scrolled grid the one before the first
        // shown column is out of view, and the divider belongs to the last fixed column.
        const int first = TopLeftNonFixedCell().col;
        auto leftOf = [&](int c) { return c == first && c > m_fixedCols ? m_fixedCols - 1 : c - 1; };
        int col = leftOf(cell.col);
        // Zero-width columns are passed over unless they can be unhidden, in which case the hidden
        // one is returned so it can be dragged open again. The walk stops at column 0.
        if (!m_hiddenColUnhide)
            while (col > 0 && m_colWidths[size_t(col)] == 0)
                col = leftOf(col);
        return col;
    }
    if (origin->x() + m_colWidths[size_t(cell.col)] - point.x() <= range)
        return cell.col;
    return -1;
}

int CGridCtrl::DividerRow(QPoint point) const
{
    // Mirrors DividerColumn for rows inside the fixed column band, returning the row whose bottom
    // edge is near the point.
    if (!m_allowRowResize || point.x() >= FixedColumnWidth())
        return -1;
    const int range = m_resizeCaptureRange;
    CellPos cell = CellFromPoint(point);
    if (cell.row < 0) {
        const CellPos above = CellFromPoint(point - QPoint(0, range));
        if (above.row == m_rows - 1)
            return above.row;
        return -1;
    }
    const auto origin = CellOrigin(cell.row, cell.col);
    if (!origin)
        return -1;
    if (point.y() - origin->y() < range) {
        const int first = TopLeftNonFixedCell().row;
        auto above = [&](int r) { return r == first && r > m_fixedRows ? m_fixedRows - 1 : r - 1; };
        int row = above(cell.row);
        if (!m_hiddenRowUnhide)
            while (row > 0 && m_rowHeights[size_t(row)] == 0)
                row = above(row);
        return row;
    }
    if (origin->y() + m_rowHeights[size_t(cell.row)] - point.y() <= range)
        return cell.row;
    return -1;
}

void CGridCtrl::mousePressEvent(QMouseEvent* event)
{
    HideTitleTip();
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        // A right press is only recorded; the menu opens on release in OnRButtonUp.
        m_rightButtonDown = true;
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    setFocus(Qt::MouseFocusReason);
    m_lastMousePoint = point;
    m_leftClickPoint = point;
    m_leftButtonDown = true;
    m_leftClickCell = CellFromPoint(point);
    if (!m_leftClickCell.IsValid())
        return;
    const CellPos clicked = m_leftClickCell;
    // Shift keeps the existing anchor, or takes the focus cell when there is none; any other click
    // makes the clicked cell the anchor.
    if (shift) {
        if (!m_selectionStart.IsValid())
            m_selectionStart = m_focusCell;
    } else {
        m_selectionStart = clicked;
    }
    // Any open editor is closed before selection or focus changes.
    StopEditing();
    CGridCellBase* cell = CellAt(clicked.row, clicked.col);
    const QRect rect = CellRect(clicked.row, clicked.col).value_or(QRect());
    if (cell)
        cell->OnClickDown(point - rect.topLeft());

    // A click on the text of the already-focused editable cell only arms editing. The editor opens
    // on release, unless a move turns this into a plain click.
    if (cell && clicked == m_focusCell && !ctrl && cell->GetTextRect(rect).contains(point) && m_editable &&
        !cell->IsReadOnly()) {
        m_mouseMode = MOUSE_PREPARE_EDIT;
        return;
    }
    // Dividers are looked for only when idle or already hovering a divider, and a column divider
    // wins over a row divider.
    const int dividerCol = m_mouseMode == MOUSE_NOTHING || m_mouseMode == MOUSE_OVER_COL_DIVIDE ? DividerColumn(point) : -1;
    const int dividerRow = dividerCol < 0 && (m_mouseMode == MOUSE_NOTHING || m_mouseMode == MOUSE_OVER_ROW_DIVIDE) ? DividerRow(point) : -1;
    if (cell && cell->IsSelected()) {
        SetFocusCellAt(clicked.row, clicked.col);
        // Ctrl on a selected cell deselects that cell, or the range from the anchor with Shift,
        // using whole rows in list mode, and ends the press there.
        if (ctrl) {
            const CellPos from = shift ? m_selectionStart : clicked;
            if (m_listMode)
                SelectBlock(std::min(from.row, clicked.row), m_fixedCols, std::max(from.row, clicked.row), m_cols - 1, true, false);
            else
                SelectBlock(std::min(from.row, clicked.row), std::min(from.col, clicked.col),
                            std::max(from.row, clicked.row), std::max(from.col, clicked.col), true, false);
            return;
        }
    } else if (dividerCol < 0 && dividerRow < 0) {
        // Clicking a header drops the focus. A press on a divider leaves the focus unchanged.
        if (clicked.row >= m_fixedRows && clicked.col >= m_fixedCols)
            SetFocusCellAt(clicked.row, clicked.col);
        else
            SetFocusCellAt(-1, -1);
    }

    if (dividerCol >= 0) {
        m_mouseMode = MOUSE_SIZING_COL;
        m_sizingIndex = dividerCol;
        m_trackingPos = point.x();
        viewport()->setCursor(Qt::SizeHorCursor);
        DrawTrackingLine();
        return;
    }
    if (dividerRow >= 0) {
        m_mouseMode = MOUSE_SIZING_ROW;
        m_sizingIndex = dividerRow;
        m_trackingPos = point.y();
        viewport()->setCursor(Qt::SizeVerCursor);
        DrawTrackingLine();
        return;
    }

    // This GN_SELCHANGING pairs with the GN_SELCHANGED sent by the default branch of
    // mouseReleaseEvent.
    NotifyParent(grid::GN_SELCHANGING, clicked);
    m_prevSelected.clear();
    // With Ctrl the current selection is saved so that SelectBlock adds the new range to it.
    if (ctrl)
        m_prevSelected = m_selected;
    if (clicked.row >= m_fixedRows && clicked.col >= m_fixedCols) {
        m_mouseMode = m_listMode ? MOUSE_SELECT_ROW : MOUSE_SELECT_CELLS;
        SetSelectedMode(clicked);
        m_dragScrollTimer.start(kDragScrollMs, this);
    } else if (clicked.col < m_fixedCols && clicked.row >= m_fixedRows) {
        OnFixedColumnClick(clicked);
    } else if (clicked.row < m_fixedRows) {
        OnFixedRowClick(clicked);
    }
}

void CGridCtrl::OnFixedRowClick(CellPos cell)
{
    if (m_sortOnHeaderClick) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Clicking the column already sorted ascending sorts it descending; every other click
        // sorts ascending.
        const bool ascending = !(cell.col == m_sortColumn && m_sortAscending);
        SortByColumn(cell.col, ascending);
        QApplication::restoreOverrideCursor();
        viewport()->update();
    }
    if (m_fixedRowSelection) {
        // The corner header selects all cells, other header cells select their column.
        m_mouseMode = cell.col < m_fixedCols ? MOUSE_SELECT_ALL : MOUSE_SELECT_COL;
        SetSelectedMode(cell);
    }
}

void CGridCtrl::OnFixedColumnClick(CellPos cell)
{
    if (m_fixedColSelection) {
        m_mouseMode = cell.row < m_fixedRows ? MOUSE_SELECT_ALL : MOUSE_SELECT_ROW;
        SetSelectedMode(cell);
    }
}

void CGridCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    m_lastMousePoint = point;
    // With no left button held, only the hover mode and cursor change. The title tip shows only
    // when no divider is under the pointer.
    if (!(event->buttons() & Qt::LeftButton)) {
        if (m_mouseMode == MOUSE_NOTHING || m_mouseMode == MOUSE_OVER_COL_DIVIDE ||
            m_mouseMode == MOUSE_OVER_ROW_DIVIDE) {
            if (DividerColumn(point) >= 0) {
                m_mouseMode = MOUSE_OVER_COL_DIVIDE;
                viewport()->setCursor(Qt::SizeHorCursor);
            } else if (DividerRow(point) >= 0) {
                m_mouseMode = MOUSE_OVER_ROW_DIVIDE;
                viewport()->setCursor(Qt::SizeVerCursor);
            } else {
                m_mouseMode = MOUSE_NOTHING;
                viewport()->setCursor(Qt::ArrowCursor);
            }
        }
        if (m_mouseMode == MOUSE_NOTHING) {
            const CellPos cell = CellFromPoint(point);
            if (CGridCellBase* c = CellAt(cell.row, cell.col))
                c->OnMouseOver();
            ShowTitleTip(point);
        } else {
            HideTitleTip();
        }
        return;
    }
    switch (m_mouseMode) {
    case MOUSE_SELECT_COL:
    case MOUSE_SELECT_ROW:
    case MOUSE_SELECT_CELLS: {
        const CellPos cell = CellFromPoint(point);
        // Dragging extends from the anchor. In cell mode the focus stays out of the headers, while
        // row and column modes let it follow there.
        if (cell.IsValid() && cell != m_focusCell) {
            SetSelectedMode(cell);
            if ((cell.row >= m_fixedRows && cell.col >= m_fixedCols) || m_mouseMode != MOUSE_SELECT_CELLS)
                SetFocusCellAt(cell.row, cell.col);
        }
        break;
    }
    case MOUSE_SIZING_COL:
        m_trackingPos = point.x();
        DrawTrackingLine();
        break;
    case MOUSE_SIZING_ROW:
        m_trackingPos = point.y();
        DrawTrackingLine();
        break;
    case MOUSE_PREPARE_EDIT:
    case MOUSE_PREPARE_DRAG:
        // Dragging cells is off; the press becomes a plain click.
        m_mouseMode = MOUSE_PREPARE_DRAG;
        break;
    default:
        break;
    }
}

void CGridCtrl::timerEvent(QTimerEvent* event)
{
    // Other timers go to the base class.
    if (event->timerId() != m_dragScrollTimer.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    if (!m_leftButtonDown || (m_mouseMode != MOUSE_SELECT_CELLS && m_mouseMode != MOUSE_SELECT_ROW &&
                              m_mouseMode != MOUSE_SELECT_COL)) {
        m_dragScrollTimer.stop();
        return;
    }
    // The left button is up but no release arrived here, so the drag ends.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        EndMouseAction();  // the release went elsewhere
        return;
    }
    const QRect client = viewport()->rect();
    const QPoint p = m_lastMousePoint;
    // Clamped coordinates keep CellFromPoint on a visible cell.
    const int x = std::clamp(p.x(), client.left(), client.right());
    const int y = std::clamp(p.y(), client.top(), client.bottom());
    // One direction per tick, tested vertically first. m_mouseMode is a selection mode, so
    // ApplyKeyMove skips its own selection step and only moves focus and scrolls. SetSelectedMode
    // then extends from the anchor.
    if (p.y() > client.bottom()) {
        HandleKey(KEY_DOWN, Qt::NoModifier, nullptr);
        SetSelectedMode(CellFromPoint(QPoint(x, client.bottom())));
    } else if (p.y() < FixedRowHeight()) {
        HandleKey(KEY_UP, Qt::NoModifier, nullptr);
        SetSelectedMode(CellFromPoint(QPoint(x, FixedRowHeight() + 1)));
    } else if (p.x() > client.right()) {
        HandleKey(KEY_RIGHT, Qt::NoModifier, nullptr);
        SetSelectedMode(CellFromPoint(QPoint(client.right(), y)));
    } else if (p.x() < FixedColumnWidth()) {
        HandleKey(KEY_LEFT, Qt::NoModifier, nullptr);
        SetSelectedMode(CellFromPoint(QPoint(FixedColumnWidth() + 1, y)));
    }
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        OnRButtonUp(event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_leftButtonDown = false;
    m_dragScrollTimer.stop();
    const CellPos focus = m_focusCell;
    switch (m_mouseMode) {
    case MOUSE_PREPARE_EDIT: {
        const QPoint origin = CellOrigin(focus.row, focus.col).value_or(QPoint());
        m_mouseMode = MOUSE_NOTHING;
        // The press point is given relative to the focus cell's origin.
        BeginCellEdit(focus.row, focus.col, point - origin, KEY_MOUSE);
        break;
    }
    case MOUSE_PREPARE_DRAG: {
        const QPoint origin = CellOrigin(focus.row, focus.col).value_or(QPoint());
        if (CGridCellBase* cell = CellAt(focus.row, focus.col))
            cell->OnClick(point - origin);
        NotifyParent(grid::NM_CLICK, m_leftClickCell);
        NotifyParent(grid::GN_SELCHANGING, m_leftClickCell);
        // ClearSelection also drops the focus, so the GN_SELCHANGED below carries (-1, -1).
        ClearSelection();
        NotifyParent(grid::GN_SELCHANGED, m_focusCell);
        break;
    }
    case MOUSE_SIZING_COL:
    case MOUSE_SIZING_ROW: {
        const bool col = m_mouseMode == MOUSE_SIZING_COL;
        const int index = m_sizingIndex;
        m_sizingIndex = -1;
        m_trackingPos = -1;
        // The new size is the release coordinate minus the line's start, floored at 0 when hiding
        // is allowed, else 1. A column starting at 100 released at 160 becomes 60, and at 90 it
        // becomes 0 or 1. A release at the press point or at (0,0) changes nothing.
        if (point != m_leftClickPoint && point != QPoint(0, 0)) {
            if (col) {
                const auto origin = CellOrigin(0, index);
                const int left = origin ? origin->x() : 0;
                SetColumnWidthAt(index, std::max(point.x() - left, m_allowColHide ? 0 : 1));
            } else {
                const auto origin = CellOrigin(index, 0);
                const int top = origin ? origin->y() : 0;
                SetRowHeightAt(index, std::max(point.y() - top, m_allowRowHide ? 0 : 1));
            }
            UpdateScrollBars();
        }
        viewport()->update();
        break;
    }
    default: {
        NotifyParent(grid::GN_SELCHANGED, m_focusCell);
        const QPoint origin = CellOrigin(focus.row, focus.col).value_or(QPoint());
        if (CGridCellBase* cell = CellAt(focus.row, focus.col))
            cell->OnClick(point - origin);
        NotifyParent(grid::NM_CLICK, m_leftClickCell);
        break;
    }
    }
    m_mouseMode = MOUSE_NOTHING;
    viewport()->setCursor(Qt::ArrowCursor);
    if (m_leftClickCell.IsValid()) {
        QPointer<CGridCtrl> self(this);
        // Posted through the event loop so it is emitted after this handler returns; the QPointer
        // makes it do nothing once the grid is gone.
        QTimer::singleShot(0, this, [self] {
            if (self)
                emit self->WM_COMMAND();
        });
    }
}

// Ends a drag or resize whose release was missed, and removes the resize tracking line.
void CGridCtrl::EndMouseAction()
{
    m_dragScrollTimer.stop();
    if (!m_leftButtonDown)
        return;
    m_leftButtonDown = false;
    if (m_sizingIndex >= 0) {
        m_sizingIndex = -1;
        m_trackingPos = -1;
        viewport()->update();  // the tracking line goes
    }
    m_mouseMode = MOUSE_NOTHING;
    viewport()->setCursor(Qt::ArrowCursor);
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const CellPos cell = CellFromPoint(point);
    m_sizingIndex = -1;
    m_trackingPos = -1;
    // Double-clicking a divider fits that column or row to its contents instead of acting on a
    // cell.
    if (const int col = DividerColumn(point); col >= 0) {
        FitColumn(col);
        m_mouseMode = MOUSE_NOTHING;
        viewport()->update();
        return;
    }
    if (const int row = DividerRow(point); row >= 0) {
        FitRow(row);
        m_mouseMode = MOUSE_NOTHING;
        viewport()->update();
        return;
    }
    m_mouseMode = MOUSE_NOTHING;
    CGridCellBase* c = CellAt(cell.row, cell.col);
    if (!c)
        return;
    const QRect rect = CellRect(cell.row, cell.col).value_or(QRect());
    // Only a double-click on the text of a scrollable cell, with a focus cell set, opens the
    // editor. OnDblClick and NM_DBLCLK follow in every case.
    if (c->GetTextRect(rect).contains(point) && cell.row >= m_fixedRows && cell.col >= m_fixedCols &&
        m_focusCell.IsValid())
        BeginCellEdit(cell.row, cell.col, point - rect.topLeft(), KEY_MOUSE);
    c->OnDblClick(point - rect.topLeft());
    NotifyParent(grid::NM_DBLCLK, cell);
}

bool CGridCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ContextMenu)
        return true;  // the right-button release opens the grid's own menu
    return QAbstractScrollArea::viewportEvent(event);
}

void CGridCtrl::OnRButtonUp(QMouseEvent* event)
{
    // Turns off the single-column paste mode that the menu's special paste sets.
    m_singleColumnPaste = false;
    m_rightButtonDown = false;
    const QPoint point = event->position().toPoint();
    const CellPos cell = CellFromPoint(point);
    StopEditing();
    if (cell.IsValid()) {
        // Focus is cleared first because SetFocusCellAt does nothing for an unchanged cell. This
        // way the cell is always marked and announced again, and a header click lands on the first
        // scrollable row or column.
        SetFocusCellAt(-1, -1);
        SetFocusCellAt(std::max(cell.row, m_fixedRows), std::max(cell.col, m_fixedCols));
        const QPoint origin = CellOrigin(cell.row, cell.col).value_or(QPoint());
        if (CGridCellBase* c = CellAt(cell.row, cell.col))
            c->OnRClick(point - origin);
    }
    NotifyParent(grid::NM_RCLICK, cell);
    QPointer<CGridCtrl> self(this);
    // A new menu is built each time and freed on return. The QPointer checks that the grid still
    // exists after the menu's modal loop.
    std::unique_ptr<QMenu> menu(CreateContextMenu(this));
    const int id = ExecContextMenu(*menu, viewport()->mapToGlobal(point));
    if (self && id != 0)
        OnContextCommand(id);
}
