/*
 * Gives each CGridCtrl an accessible table interface and keeps tools told of its changes. A
 * factory, installed once, builds a CGridAccessible for any CGridCtrl; cellAt makes cell
 * interfaces on demand, registers them with QAccessible and caches their ids by position in
 * m_cells until DropCells. Grid code calls Announce: selection and shape changes go out at once,
 * while focus and text changes collect in m_focusPending and m_pending and leave in one Flush
 * posted through a zero-delay timer. Send hands every event to the recorder when one is set and to
 * the framework otherwise.
 */
#include "grid/CGridAccessible.h"

#include <QTimer>
#include <algorithm>
#include <climits>
#include <utility>

#include "grid/CGridCellAccessible.h"
#include "grid/CGridCtrl.h"

using namespace grid;

namespace {

// Beyond this many selected cells a tool gets the count but not every cell: listing a whole
// selected county table would build millions of interfaces.
constexpr int kMaxListedCells = 10000;

// While set, every event goes here and none to the framework, and Listening stays true.
CGridAccessible::Recorder g_recorder = nullptr;

// Row in the high 32 bits, column in the low; going through quint32 keeps a negative column from
// sign-extending over the row. Example: row 2, column 5 gives 0x0000000200000005.
quint64 KeyOf(int row, int col)
{
    return (quint64(quint32(row)) << 32) | quint32(col);
}

// Returns null for any other key or object, so Qt goes on to its other factories.
QAccessibleInterface* GridFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("CGridCtrl"))
        if (auto* grid = qobject_cast<CGridCtrl*>(object))
            return new CGridAccessible(grid);
    return nullptr;
}

// Null when the interface Qt holds for the grid is not a CGridAccessible, in which case callers
// skip their work.
CGridAccessible* InterfaceOf(CGridCtrl* grid)
{
    return dynamic_cast<CGridAccessible*>(QAccessible::queryAccessibleInterface(grid));
}

}  // namespace

CGridAccessible::CGridAccessible(CGridCtrl* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

CGridAccessible::~CGridAccessible()
{
    DropCells();
}

void CGridAccessible::InstallFactory()
{
    // A function-local static runs the installation once, however often InstallFactory is called.
    static const bool installed = [] {
        QAccessible::installFactory(&GridFactory);
        return true;
    }();
    (void)installed;
}

bool CGridAccessible::Listening()
{
    return g_recorder || QAccessible::isActive();
}

void CGridAccessible::SetRecorder(Recorder recorder)
{
    g_recorder = recorder;
}

void CGridAccessible::Send(QAccessibleEvent* event)
{
    if (g_recorder)
        g_recorder(event);
    else
        QAccessible::updateAccessibility(event);
}

void CGridAccessible::Announce(CGridCtrl* grid, QAccessible::Event event, CellPos cell)
{
    // With nobody listening nothing is queued either, so no stale text changes pile up.
    if (!Listening())
        return;
    switch (event) {
    case QAccessible::Focus:
        // Sent later: when the grid has just taken the focus, Qt announces the widget after
        // this, and the cell has to come last to be the one tools see as focused.
        if (CGridAccessible* table = InterfaceOf(grid)) {
            table->m_focusPending = true;
            table->ScheduleFlush();
        }
        break;
    // Selection changes are not batched: they go out at once.
    case QAccessible::SelectionWithin: {
        QAccessibleEvent selection(grid, QAccessible::SelectionWithin);
        Send(&selection);
        break;
    }
    case QAccessible::NameChanged:
        if (CGridAccessible* table = InterfaceOf(grid))
            table->QueueTextChange(cell);
        break;
    case QAccessible::TableModelChanged: {
        // Cached cells are dropped before the reset goes out, so no cell interface keeps a
        // position whose contents moved.
        if (CGridAccessible* table = InterfaceOf(grid))
            table->DropCells();
        QAccessibleTableModelChangeEvent reset(grid, QAccessibleTableModelChangeEvent::ModelReset);
        Send(&reset);
        break;
    }
    default:
        break;
    }
}

CGridCtrl* CGridAccessible::Grid() const
{
    return static_cast<CGridCtrl*>(object());
}

void CGridAccessible::QueueTextChange(CellPos cell)
{
    // An invalid cell stands for all of them (rows were reordered).
    const CellBlock changed = cell.IsValid() ? CellBlock{cell.row, cell.col, cell.row, cell.col}
                                             : CellBlock{0, 0, INT_MAX, INT_MAX};
    // A negative maxRow is taken as nothing pending; otherwise the new cell widens the bounding
    // block. Example: (3,4) then (7,1) gives rows 3..7, columns 1..4, announced later as one block
    // of 20 cells, unchanged ones included.
    if (m_pending.maxRow < 0) {
        m_pending = changed;
    } else {
        m_pending.minRow = std::min(m_pending.minRow, changed.minRow);
        m_pending.minCol = std::min(m_pending.minCol, changed.minCol);
        m_pending.maxRow = std::max(m_pending.maxRow, changed.maxRow);
        m_pending.maxCol = std::max(m_pending.maxCol, changed.maxCol);
    }
    // A load or a paste sets cells one by one; tools hear of it once, when it is over.
    ScheduleFlush();
}

void CGridAccessible::ScheduleFlush()
{
    // One timer per turn of the event loop, however many cells change before it fires.
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    CGridCtrl* grid = Grid();
    // The timer is bound to the grid, so it never fires after the grid is gone, and it looks the
    // interface up again rather than keeping this one.
    QTimer::singleShot(0, grid, [grid] {
        if (CGridAccessible* table = InterfaceOf(grid))
            table->Flush();
    });
}

void CGridAccessible::Flush()
{
    // Cleared first, so an announcement made while events go out schedules a new flush.
    m_flushQueued = false;
    const bool focus = std::exchange(m_focusPending, false);
    CGridCtrl* grid = Grid();
    // Only the widget holding the keyboard focus may announce focus.
    if (focus && grid->hasFocus() && Listening())
        if (QAccessibleInterface* cell = cellAt(grid->FocusCell().row, grid->FocusCell().col)) {
            QAccessibleEvent event(cell, QAccessible::Focus);
            Send(&event);
        }
    // Text changes go out after the focus event.
    FlushTextChanges();
}

void CGridAccessible::FlushTextChanges()
{
    CellBlock block = m_pending;
    m_pending = CellBlock{};
    CGridCtrl* grid = Grid();
    // Clamps the all-cells block to the grid's size. Example: on 50 rows by 8 columns, 0..INT_MAX
    // becomes rows 0..49, columns 0..7; on a grid with no rows maxRow becomes -1 and nothing is
    // sent.
    block.maxRow = std::min(block.maxRow, grid->Rows() - 1);
    block.maxCol = std::min(block.maxCol, grid->Columns() - 1);
    if (!Listening() || block.minRow < 0 || block.minRow > block.maxRow ||
        block.minCol > block.maxCol)
        return;
    // A single cell gets a name and a value event with its current text; a larger block gets one
    // DataChanged range.
    if (block.minRow == block.maxRow && block.minCol == block.maxCol) {
        QAccessibleInterface* cell = cellAt(block.minRow, block.minCol);
        if (!cell)
            return;
        QAccessibleEvent name(cell, QAccessible::NameChanged);
        Send(&name);
        QAccessibleValueChangeEvent value(cell, cell->text(QAccessible::Value));
        Send(&value);
        return;
    }
    QAccessibleTableModelChangeEvent changed(grid, QAccessibleTableModelChangeEvent::DataChanged);
    changed.setFirstRow(block.minRow);
    changed.setFirstColumn(block.minCol);
    changed.setLastRow(block.maxRow);
    changed.setLastColumn(block.maxCol);
    Send(&changed);
}

int CGridAccessible::CachedCellCount() const
{
    return int(m_cells.size());
}

// Asks the framework to delete every cell interface made so far; the next cellAt makes fresh ones.
void CGridAccessible::DropCells()
{
    for (const QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
}

// ---- QAccessibleInterface ---------------------------------------------------------------

QAccessible::Role CGridAccessible::role() const
{
    return QAccessible::Table;
}

int CGridAccessible::childCount() const
{
    const CGridCtrl* grid = Grid();
    // Rows times columns in 64 bits, capped at INT_MAX so a huge grid cannot overflow the count.
    return int(std::min<qint64>(qint64(grid->Rows()) * grid->Columns(), INT_MAX));
}

QAccessibleInterface* CGridAccessible::child(int index) const
{
    const int cols = Grid()->Columns();
    if (index < 0 || cols <= 0)
        return nullptr;
    // Children are numbered row by row. Example: with 3 columns, index 7 is row 2, column 1.
    return cellAt(index / cols, index % cols);
}

int CGridAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    // Only cells of this table have an index; any other interface gives -1.
    auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (!cell || cell->table() != this)
        return -1;
    const qint64 index = qint64(cell->rowIndex()) * Grid()->Columns() + cell->columnIndex();
    // An index beyond INT_MAX gives -1, matching the cap in childCount.
    return index <= INT_MAX ? int(index) : -1;
}

QAccessibleInterface* CGridAccessible::childAt(int x, int y) const
{
    const CGridCtrl* grid = Grid();
    // Tools pass screen coordinates; a point outside the viewport hits no cell.
    const QPoint local = grid->viewport()->mapFromGlobal(QPoint(x, y));
    if (!grid->viewport()->rect().contains(local))
        return nullptr;
    const CellPos cell = grid->CellFromPoint(local);
    return cellAt(cell.row, cell.col);
}

QAccessibleInterface* CGridAccessible::focusChild() const
{
    const CGridCtrl* grid = Grid();
    // While the in-place editor has the keyboard focus it is reported instead of the cell, so
    // tools follow the typing.
    if (QWidget* editor = grid->Editor(); editor && editor->hasFocus())
        return QAccessible::queryAccessibleInterface(editor);
    const CellPos focus = grid->FocusCell();
    return cellAt(focus.row, focus.col);
}

void* CGridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

// ---- QAccessibleTableInterface ----------------------------------------------------------

QAccessibleInterface* CGridAccessible::caption() const
{
    return nullptr;
}

QAccessibleInterface* CGridAccessible::summary() const
{
    return nullptr;
}

QAccessibleInterface* CGridAccessible::cellAt(int row, int column) const
{
    CGridCtrl* grid = Grid();
    // Positions the grid does not hold give null, and nothing is cached for them.
    if (!grid->CellAt(row, column))
        return nullptr;
    const quint64 key = KeyOf(row, column);
    if (const auto found = m_cells.constFind(key); found != m_cells.cend())
        if (QAccessibleInterface* cached = QAccessible::accessibleInterface(*found))
            return cached;
    auto* cell = new CGridCellAccessible(grid, row, column);
    // The registered interface is owned by the framework; only its id is kept here.
    m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

int CGridAccessible::selectedCellCount() const
{
    return Grid()->SelectedCount();
}

QList<QAccessibleInterface*> CGridAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    const CGridCtrl* grid = Grid();
    if (grid->SelectedCount() == 0)
        return cells;
    // Scans only the selection's bounding block and tests each cell's flag; past kMaxListedCells
    // the list stops, while selectedCellCount still gives the full count.
    const CellBlock block = grid->SelectedBlock();
    for (int r = block.minRow; r <= block.maxRow; ++r)
        for (int c = block.minCol; c <= block.maxCol; ++c) {
            if (!(grid->CellState(r, c) & CELL_SELECTED))
                continue;
            if (cells.size() >= kMaxListedCells)
                return cells;
            cells.append(cellAt(r, c));
        }
    return cells;
}

QString CGridAccessible::columnDescription(int column) const
{
    const CGridCtrl* grid = Grid();
    QStringList parts;
    // The fixed rows' texts in that column joined by spaces; with no fixed rows the description is
    // empty.
    for (int r = 0; r < grid->FixedRows(); ++r)
        parts.append(grid->CellText(r, column));
    return parts.join(QLatin1Char(' '));
}

QString CGridAccessible::rowDescription(int row) const
{
    const CGridCtrl* grid = Grid();
    QStringList parts;
    for (int c = 0; c < grid->FixedColumns(); ++c)
        parts.append(grid->CellText(row, c));
    return parts.join(QLatin1Char(' '));
}

int CGridAccessible::selectedColumnCount() const
{
    return int(selectedColumns().size());
}

int CGridAccessible::selectedRowCount() const
{
    return int(selectedRows().size());
}

int CGridAccessible::columnCount() const
{
    return Grid()->Columns();
}

int CGridAccessible::rowCount() const
{
    return Grid()->Rows();
}

QList<int> CGridAccessible::selectedColumns() const
{
    QList<int> columns;
    const CGridCtrl* grid = Grid();
    const CellBlock block = grid->SelectedBlock();
    // Only a selection spanning every data row can hold a whole column.
    if (grid->SelectedCount() == 0 || block.minRow > grid->FixedRows() || block.maxRow < grid->Rows() - 1)
        return columns;
    for (int c = block.minCol; c <= block.maxCol; ++c)
        if (isColumnSelected(c))
            columns.append(c);
    return columns;
}

QList<int> CGridAccessible::selectedRows() const
{
    QList<int> rows;
    const CGridCtrl* grid = Grid();
    const CellBlock block = grid->SelectedBlock();
    if (grid->SelectedCount() == 0 || block.minCol > grid->FixedColumns() ||
        block.maxCol < grid->Columns() - 1)
        return rows;
    for (int r = block.minRow; r <= block.maxRow; ++r)
        if (isRowSelected(r))
            rows.append(r);
    return rows;
}

bool CGridAccessible::isColumnSelected(int column) const
{
    const CGridCtrl* grid = Grid();
    // Fixed columns are never selected, and neither is any column of a grid without data rows.
    if (column < grid->FixedColumns() || column >= grid->Columns() || grid->FixedRows() >= grid->Rows())
        return false;
    for (int r = grid->FixedRows(); r < grid->Rows(); ++r)
        if (!(grid->CellState(r, column) & CELL_SELECTED))
            return false;
    return true;
}

bool CGridAccessible::isRowSelected(int row) const
{
    const CGridCtrl* grid = Grid();
    if (row < grid->FixedRows() || row >= grid->Rows() || grid->FixedColumns() >= grid->Columns())
        return false;
    for (int c = grid->FixedColumns(); c < grid->Columns(); ++c)
        if (!(grid->CellState(row, c) & CELL_SELECTED))
            return false;
    return true;
}

// Selection is made the way a user makes it, with the mouse and keys, so that the window hears
// of it; tools are told so rather than silently bypassing that.
bool CGridAccessible::selectRow(int)
{
    return false;
}

bool CGridAccessible::selectColumn(int)
{
    return false;
}

bool CGridAccessible::unselectRow(int)
{
    return false;
}

bool CGridAccessible::unselectColumn(int)
{
    return false;
}

void CGridAccessible::modelChange(QAccessibleTableModelChangeEvent* event)
{
    // Rows or columns that came or went change what every position holds: start afresh.
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
        DropCells();
}
