/*
 * Presents one grid position to assistive tools. Each query looks the cell up again through the
 * grid's CellAt, so after sorting or a reset the interface reports whatever cell now stands at
 * (row, col). Once the grid is destroyed the QPointer reads null, and the interface turns invalid
 * and returns empty answers. While the cell is being edited, its in-place editor is the only
 * child, at index 0; header cells come from the grid's own table interface.
 */
#include "grid/CGridCellAccessible.h"

#include <QWidget>
#include <QWindow>

#include "grid/CGridCtrl.h"

CGridCellAccessible::CGridCellAccessible(CGridCtrl* grid, int row, int col)
    : m_grid(grid), m_row(row), m_col(col)
{
}

CGridCellBase* CGridCellAccessible::Cell() const
{
    // A fresh lookup on every call. The cell object is not kept, so a cell that moved or went away
    // is never read through this interface.
    return m_grid ? m_grid->CellAt(m_row, m_col) : nullptr;
}

QWidget* CGridCellAccessible::Editor() const
{
    const CGridCellBase* cell = Cell();
    // An editor is exposed only while the cell reports it is editing, so the child count is always
    // 0 or 1.
    return cell && cell->IsEditing() ? cell->GetEditWnd() : nullptr;
}

bool CGridCellAccessible::isValid() const
{
    return Cell() != nullptr;
}

QObject* CGridCellAccessible::object() const
{
    // A cell has no object of its own; events about it carry the interface's id instead.
    return nullptr;
}

QWindow* CGridCellAccessible::window() const
{
    return m_grid ? m_grid->window()->windowHandle() : nullptr;
}

QAccessibleInterface* CGridCellAccessible::parent() const
{
    return m_grid ? QAccessible::queryAccessibleInterface(m_grid.data()) : nullptr;
}

QAccessibleInterface* CGridCellAccessible::child(int index) const
{
    QWidget* editor = Editor();
    return index == 0 && editor ? QAccessible::queryAccessibleInterface(editor) : nullptr;
}

int CGridCellAccessible::childCount() const
{
    return Editor() ? 1 : 0;
}

int CGridCellAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    QWidget* editor = Editor();
    return editor && child && child->object() == editor ? 0 : -1;
}

QAccessibleInterface* CGridCellAccessible::childAt(int x, int y) const
{
    QAccessibleInterface* editor = child(0);
    // Only the editor can be hit. A point outside its rect, or a cell with no editor, yields
    // nullptr.
    return editor && editor->rect().contains(x, y) ? editor : nullptr;
}

QAccessibleInterface* CGridCellAccessible::focusChild() const
{
    QWidget* editor = Editor();
    return editor && editor->hasFocus() ? child(0) : nullptr;
}

QString CGridCellAccessible::text(QAccessible::Text t) const
{
    const CGridCellBase* cell = Cell();
    if (!cell)
        return {};
    switch (t) {
    case QAccessible::Name:
    case QAccessible::Value:
        return cell->GetText();
    default:
        return {};
    }
}

void CGridCellAccessible::setText(QAccessible::Text, const QString&)
{
    // Text is changed the way a user changes it, through an editor, so that the window's checks run.
}

QRect CGridCellAccessible::rect() const
{
    if (!m_grid)
        return {};
    // CellRect gives viewport-local coordinates, or nothing. The corner is mapped to screen
    // coordinates, as accessibility rects are global.
    const auto local = m_grid->CellRect(m_row, m_col);
    if (!local)
        return {};
    return QRect(m_grid->viewport()->mapToGlobal(local->topLeft()), local->size());
}

QAccessible::Role CGridCellAccessible::role() const
{
    const CGridCellBase* cell = Cell();
    // The fixed-row test comes first, so a corner cell fixed in both directions reports as a
    // column header.
    if (cell && cell->IsFixedRow())
        return QAccessible::ColumnHeader;
    if (cell && cell->IsFixedCol())
        return QAccessible::RowHeader;
    return QAccessible::Cell;
}

QAccessible::State CGridCellAccessible::state() const
{
    QAccessible::State st;
    const CGridCellBase* cell = Cell();
    if (!cell) {
        st.invalid = true;
        return st;
    }
    const bool fixed = cell->IsFixed();
    // Fixed cells take no focus or selection; they are also always read-only below.
    if (!fixed) {
        st.focusable = true;
        st.focused = m_grid->FocusCell() == CellPos{m_row, m_col};
        st.selectable = m_grid->IsSelectable();
        st.selected = cell->IsSelected();
        st.multiSelectable = st.selectable;
    }
    if (fixed || cell->IsReadOnly() || !m_grid->IsEditable())
        st.readOnly = true;
    else
        st.editable = true;
    // A row or column of zero size hides the cell entirely. Otherwise it is only offscreen when
    // its rect misses the viewport or cannot be found.
    if (m_grid->RowHeightAt(m_row) <= 0 || m_grid->ColumnWidthAt(m_col) <= 0) {
        st.invisible = true;
    } else {
        const auto local = m_grid->CellRect(m_row, m_col);
        if (!local || !local->intersects(m_grid->viewport()->rect()))
            st.offscreen = true;
    }
    return st;
}

void* CGridCellAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
}

bool CGridCellAccessible::isSelected() const
{
    const CGridCellBase* cell = Cell();
    return cell && cell->IsSelected();
}

QList<QAccessibleInterface*> CGridCellAccessible::HeaderCells(bool ofColumn) const
{
    QList<QAccessibleInterface*> headers;
    QAccessibleInterface* grid = parent();
    QAccessibleTableInterface* table = grid ? grid->tableInterface() : nullptr;
    if (!table)
        return headers;
    // Fixed rows head columns and fixed columns head rows. For example, with 2 fixed rows and
    // m_col 3, cellAt(0,3) and cellAt(1,3) are gathered in that order.
    const int count = ofColumn ? m_grid->FixedRows() : m_grid->FixedColumns();
    for (int i = 0; i < count; ++i)
        if (QAccessibleInterface* header = ofColumn ? table->cellAt(i, m_col) : table->cellAt(m_row, i))
            headers.append(header);
    return headers;
}

QList<QAccessibleInterface*> CGridCellAccessible::columnHeaderCells() const
{
    // Header cells list themselves too: bridges ask the cell in row 0 for the column's header.
    return HeaderCells(true);
}

QList<QAccessibleInterface*> CGridCellAccessible::rowHeaderCells() const
{
    return HeaderCells(false);
}

int CGridCellAccessible::columnIndex() const
{
    return m_col;
}

int CGridCellAccessible::rowIndex() const
{
    return m_row;
}

int CGridCellAccessible::columnExtent() const
{
    // Spans are always reported as one row by one column.
    return 1;
}

int CGridCellAccessible::rowExtent() const
{
    return 1;
}

QAccessibleInterface* CGridCellAccessible::table() const
{
    return parent();
}
