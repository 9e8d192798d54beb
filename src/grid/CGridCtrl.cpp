/*
 * Implements the grid control as a scroll area over a GridCellStore, which holds every cell's
 * text, state bits and attributes. Only cells of a non-plain class get an object; it lives in the
 * attributes' object slot and is bound to the store, while CellAt lends plain cells a rotating
 * view. Row heights and column widths live in vectors whose prefix offsets and totals are cached
 * lazily and partly discarded when a size changes. Count changes stop editing, forget the top-left
 * cache, rework the store, selection set and focus, then relayout, repaint and notify
 * accessibility tools. The selected set mirrors CELL_SELECTED bits, so state writes go through
 * SetCellState.
 */
#include "grid/CGridCtrl.h"

#include <QApplication>
#include <QPalette>
#include <QScrollBar>
#include <algorithm>
#include <new>
#include <typeinfo>

#include "grid/CGridAccessible.h"
#include "grid/CTitleTip.h"
#include "gridprint/GridColors.h"
#include "platform/Prompter.h"

using namespace grid;

namespace {

// Indexes into m_defaultCells, one default cell for each combination of fixed row and fixed
// column.
constexpr int kNormal = 0;
constexpr int kFixedCol = 1;
constexpr int kFixedRow = 2;
constexpr int kFixedBoth = 3;

uint64_t KeyOf(int row, int col)
{
    // Packs a cell into one map key, column in the high 32 bits and row in the low ones: row 5,
    // column 2 gives 0x0000000200000005.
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

    // Each default cell points back at this grid; normal cells take the text and base colours,
    // every fixed kind the button colour.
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
    // The system colours are remembered so changeEvent can tell platform colours from colours a
    // caller set.
    m_gridBkColor = SystemColor(QPalette::Dark);
    m_sysText = SystemColor(QPalette::Text);
    m_sysWindow = SystemColor(QPalette::Base);
    m_sysShadow = SystemColor(QPalette::Dark);
    // Views that CellAt lends out for cells with no object of their own.
    m_views = std::make_unique<CGridCell[]>(kViews);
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
    // Reads the active colour group, so an inactive window still gets the active palette's colour.
    return FromQColor(palette().color(QPalette::Active, QPalette::ColorRole(role)));
}

void CGridCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        // Colours that were the platform's follow the platform; colours a caller chose stay.
        const GridColor text = SystemColor(QPalette::Text);
        const GridColor window = SystemColor(QPalette::Base);
        const GridColor shadow = SystemColor(QPalette::Dark);
        // A colour is replaced only while it still equals the old system colour: a caller's red
        // text stays red after a theme switch, while text that was the old system text takes the
        // new one.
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
    // Both-fixed is tested first, so a corner cell gets the corner default rather than the row or
    // column one.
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
    // The cell's own fixed bits, not its position, pick the default cell.
    return DefaultCellFor(state & CELL_FIXEDROW, state & CELL_FIXEDCOL);
}

void CGridCtrl::DeleteObject(void* object)
{
    // Passed to the store as the deleter for cell objects: a CGridCell is first told to Forget its
    // store binding, then deleted.
    auto* cell = static_cast<CGridCellBase*>(object);
    if (auto* own = dynamic_cast<CGridCell*>(cell))
        own->Forget();
    delete cell;
}

namespace {

void* AsObject(CGridCellBase* cell)
{
    return static_cast<void*>(cell);
}

}  // namespace

uint32_t CGridCtrl::FontId(const QFont& font)
{
    // Font ids are 1-based indices into m_fonts, leaving 0 for no font; an equal font reuses its
    // id, so the first font and any equal one both get 1.
    for (size_t i = 0; i < m_fonts.size(); ++i)
        if (*m_fonts[i] == font)
            return uint32_t(i + 1);
    m_fonts.push_back(std::make_unique<QFont>(font));
    return uint32_t(m_fonts.size());
}

const QFont* CGridCtrl::FontById(uint32_t id) const
{
    // Id 0 and ids past the end give null.
    return id >= 1 && id <= m_fonts.size() ? m_fonts[id - 1].get() : nullptr;
}

void CGridCtrl::InitCell(int row, int col, CellInit& init, std::vector<MadeCell>& made) const
{
    // Cells left of m_fixedCols or above m_fixedRows get the fixed bits; a corner cell gets both.
    uint32_t fixed = 0;
    if (col < m_fixedCols)
        fixed |= CELL_FIXED | CELL_FIXEDCOL;
    if (row < m_fixedRows)
        fixed |= CELL_FIXED | CELL_FIXEDROW;
    init.state = fixed;
    // Plain cells are nothing but their place in the store; their format is their default
    // cell's, which is what the factory would have given them.
    const GridCellClass* cellClass = m_defaultCellClass;
    // With no class, no factory, or the plain class, only the state is stored and no object is
    // made.
    if (!cellClass || !cellClass->create || cellClass == &CGridCell::Class)
        return;
    std::unique_ptr<CGridCellBase> cell(cellClass->create());
    auto* own = dynamic_cast<CGridCell*>(cell.get());
    if (!own)
        return;
    own->SetGrid(const_cast<CGridCtrl*>(this));
    // The factory cell's own state bits are kept alongside the fixed bits.
    own->SetState(own->GetState() | fixed);
    init.state = own->GetState();
    // A factory that yields exactly a CGridCell needs no object either; the unique_ptr deletes it
    // on return.
    if (typeid(*own) == typeid(CGridCell))
        return;
    own->SetFormat(DefaultCellFor(row < m_fixedRows, col < m_fixedCols)->GetFormat());
    // The object is recorded in made and handed to the store; binding waits for BindMade, after
    // the store has finished growing, and if growing fails the caller deletes every recorded
    // object.
    made.push_back({CellPos{row, col}, own});
    init.attributes.object = AsObject(cell.release());
}

void CGridCtrl::BindMade(const std::vector<MadeCell>& made)
{
    // Runs only once the store has grown, so each object binds to a cell that exists.
    for (const MadeCell& m : made)
        m.cell->Bind(&m_store, m.pos.row, m.pos.col);
}

void CGridCtrl::RecoordObjects()
{
    // After rows move, each object learns its new coordinates from where the store now holds it.
    m_store.ForEachAttributed([](int row, int col, const CellAttributes& a) {
        if (a.object)
            static_cast<CGridCellBase*>(a.object)->SetCoords(row, col);
    });
}

void CGridCtrl::ForgetSelected(const std::function<bool(const CellPos&)>& gone)
{
    // erase returns the next entry, so the loop advances only when nothing was erased.
    for (auto it = m_selected.begin(); it != m_selected.end();) {
        if (gone(it->second))
            it = m_selected.erase(it);
        else
            ++it;
    }
}

CGridCellBase* CGridCtrl::CellAt(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return nullptr;
    if (CGridCellBase* object = ObjectAt(row, col))
        return object;
    // Cells with no object share kViews views in turn, so a pointer from here refers to another
    // cell once kViews later calls have reused its view.
    CGridCell& view = m_views[m_nextView];
    m_nextView = (m_nextView + 1) % kViews;
    view.View(const_cast<CGridCtrl*>(this), const_cast<GridCellStore*>(&m_store), row, col);
    return &view;
}

bool CGridCtrl::PlaceCell(int row, int col, CGridCellBase* cell)
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return false;
    auto* own = dynamic_cast<CGridCell*>(cell);
    if (cell && !own)
        return false;  // the grid keeps cells' values in its store, which only CGridCell knows
    // An object already there and different is unbound and its slot cleared; this method does not
    // delete it.
    if (CGridCellBase* previous = ObjectAt(row, col); previous && previous != cell) {
        static_cast<CGridCell*>(previous)->Unbind();
        m_store.ChangeAttributes(row, col, [](CellAttributes& a) { a.object = nullptr; });
    }
    // A null cell only clears the slot, leaving the cell plain.
    if (!own)
        return true;
    own->SetGrid(this);
    // The slot is set before Bind, so the store and the object agree on the cell.
    m_store.ChangeAttributes(row, col, [own](CellAttributes& a) { a.object = AsObject(own); });
    own->Bind(&m_store, row, col);
    return true;
}

bool CGridCtrl::ChangeCellClass(int row, int col, const GridCellClass* cellClass)
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols || !cellClass || !cellClass->create)
        return false;
    // The fresh cell copies from whatever CellAt gives, an object or a view.
    std::unique_ptr<CGridCellBase> fresh(cellClass->create());
    auto* own = dynamic_cast<CGridCell*>(fresh.get());
    if (!own)
        return false;
    const CGridCellBase* old = CellAt(row, col);
    own->CopyFrom(*old);
    own->SetGrid(this);
    // The old cell leaves the selected set with its state; the new one carries it.
    const uint32_t state = old->GetState();
    // Clearing the state takes the cell out of m_selected; restoring it at the end puts it back
    // under the new class.
    SetCellState(row, col, 0);
    own->SetState(0);
    // The old object passes to this unique_ptr and is deleted on return, after being told to
    // Forget the store.
    std::unique_ptr<CGridCellBase> oldObject(ObjectAt(row, col));
    if (oldObject) {
        static_cast<CGridCell*>(oldObject.get())->Forget();
        m_store.ChangeAttributes(row, col, [](CellAttributes& a) { a.object = nullptr; });
    }
    if (typeid(*own) == typeid(CGridCell))
        own->Bind(&m_store, row, col);  // a plain cell again: only its values stay
    else
        PlaceCell(row, col, fresh.release());
    SetCellState(row, col, state);
    return true;
}

bool CGridCtrl::SetCellText(int row, int col, const QString& text)
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return false;
    m_store.SetText(row, col, text);
    MarkModified(row, col);
    AnnounceAccessible(QAccessible::NameChanged, CellPos{row, col});
    return true;
}

bool CGridCtrl::FillRow(int row, int first, const QStringView* texts, int count, uint32_t state)
{
    if (row < 0 || row >= m_rows || first < 0 || first >= m_cols || count <= 0)
        return false;
    // The count is clipped to the columns left: first 3 of 5 columns with count 10 fills 2 cells.
    count = std::min(count, m_cols - first);
    m_store.SetRowTexts(row, first, texts, count);
    // Extra bits are ORed in through SetCellState, so selection bits reach m_selected.
    if (state)
        for (int c = first; c < first + count; ++c)
            SetCellState(row, c, m_store.State(row, c) | state);
    return true;
}

QString CGridCtrl::CellText(int row, int col) const
{
    return m_store.Text(row, col);
}

bool CGridCtrl::ApplyItem(const GridItem& item)
{
    const int row = item.row;
    const int col = item.col;
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return false;
    // The cell counts as modified even when only attributes change.
    MarkModified(row, col);
    if (item.mask & ITEM_TEXT) {
        m_store.SetText(row, col, item.text);
        AnnounceAccessible(QAccessible::NameChanged, CellPos{row, col});
    }
    // The state goes through SetCellState (the selected set follows it); the other fields are
    // independent of it and of each other.
    if (item.mask & ITEM_STATE)
        SetCellState(row, col, item.state);
    constexpr uint32_t kAttributeBits =
        ITEM_DATA | ITEM_IMAGE | ITEM_FORMAT | ITEM_BACKCOLOR | ITEM_TEXTCOLOR | ITEM_FONT | ITEM_MARGIN;
    // Without an attribute bit the attributes are left untouched.
    if (!(item.mask & kAttributeBits))
        return true;
    // The font id is resolved before the store callback; ITEM_FONT with a null font sets 0,
    // clearing the font.
    const uint32_t font = (item.mask & ITEM_FONT) && item.font ? FontId(*item.font) : 0;
    m_store.ChangeAttributes(row, col, [&](CellAttributes& a) {
        if (item.mask & ITEM_DATA)
            a.data = item.data;
        if (item.mask & ITEM_IMAGE)
            a.image = item.image;
        if (item.mask & ITEM_FORMAT)
            a.format = item.format;
        if (item.mask & ITEM_BACKCOLOR)
            a.backClr = item.backClr;
        if (item.mask & ITEM_TEXTCOLOR)
            a.textClr = item.textClr;
        if (item.mask & ITEM_FONT)
            a.font = font;
        if (item.mask & ITEM_MARGIN)
            a.margin = item.margin;
    });
    return true;
}

bool CGridCtrl::SetCellState(int row, int col, uint32_t state)
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return false;
    const uint64_t key = KeyOf(row, col);
    // m_selected tracks cells only while selection is enabled; clear to set adds the key, set to
    // clear removes it, and any other change leaves the set alone.
    const bool wasSelected = m_enableSelection && (m_store.State(row, col) & CELL_SELECTED);
    if (wasSelected && !(state & CELL_SELECTED))
        m_selected.erase(key);
    else if (!wasSelected && (state & CELL_SELECTED))
        m_selected.emplace(key, CellPos{row, col});
    m_store.SetState(row, col, state);
    return true;
}

uint32_t CGridCtrl::CellState(int row, int col) const
{
    return m_store.State(row, col);
}

void CGridCtrl::MarkModified(int row, int col)
{
    // A negative column, or an edit in the sorted column, drops the sort column; a negative row or
    // column skips the cell bit, so (-1, -1) only flags the whole grid.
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
    // The sort column's header cells sit in row 0, so they are repainted only when fixed rows
    // exist.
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
    // Fixed rows and the focus cell are pulled back inside the new count.
    if (rows < m_fixedRows)
        m_fixedRows = rows;
    if (m_focusCell.row >= rows)
        m_focusCell = CellPos{};
    if (rows < m_rows) {
        // Selections in dropped rows leave m_selected before the store deletes those rows' objects
        // through DeleteObject.
        ForgetSelected([rows](const CellPos& p) { return p.row >= rows; });
        m_store.TruncateRows(rows, &DeleteObject);
        m_rowHeights.resize(size_t(rows));
        m_rows = rows;
    } else {
        // The store adds every new cell or none, so that running out of memory half-way
        // leaves the grid as it was.
        std::vector<MadeCell> made;
        bool grown = false;
        try {
            // Capacity grows by at least half again: capacity 100 growing to 120 rows reserves
            // 150.
            if (size_t(rows) > m_rowHeights.capacity())
                m_rowHeights.reserve(std::max(size_t(rows), m_rowHeights.capacity() + m_rowHeights.capacity() / 2));
            grown = m_store.AppendRows(rows - m_rows,
                                       [&](int r, int c, CellInit& init) { InitCell(r, c, init, made); });
        } catch (const std::bad_alloc&) {
        }
        // On failure the objects InitCell made are deleted here, since the store kept none, and
        // the counts stay unchanged.
        if (!grown) {
            for (const MadeCell& m : made)
                delete m.cell;
            ReportOutOfMemory();
            return false;
        }
        BindMade(made);
        // New rows take the normal default cell's height.
        m_rowHeights.resize(size_t(rows), m_defaultCells[kNormal]->GetHeight());
        m_rows = rows;
    }
    RowsChanged();
    // (-1, -1) drops the sort column and flags the grid modified without touching any cell.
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
    if (cols < m_cols) {
        ForgetSelected([cols](const CellPos& p) { return p.col >= cols; });
        m_store.TruncateColumns(cols, &DeleteObject);
        m_colWidths.resize(size_t(cols));
    } else {
        std::vector<MadeCell> made;
        bool grown = false;
        try {
            m_colWidths.reserve(size_t(cols));
            grown = m_store.AppendColumns(cols - m_cols,
                                          [&](int r, int c, CellInit& init) { InitCell(r, c, init, made); });
        } catch (const std::bad_alloc&) {
        }
        if (!grown) {
            for (const MadeCell& m : made)
                delete m.cell;
            ReportOutOfMemory();
            return false;
        }
        BindMade(made);
        // New columns take the width of the fixed-column default cell.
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

void CGridCtrl::ChangeFixedBits(int row, int col, uint32_t add, uint32_t remove, bool resetColours)
{
    // Adds the bits, then removes the others; resetting colours returns both to COLOR_DEFAULT so
    // the cell follows its new default cell.
    m_store.SetState(row, col, (m_store.State(row, col) | add) & ~remove);
    if (!resetColours)
        return;
    const CellAttributes& a = m_store.Attributes(row, col);
    // The store is written only when a colour is not already the default.
    if (a.backClr != COLOR_DEFAULT || a.textClr != COLOR_DEFAULT)
        m_store.ChangeAttributes(row, col, [](CellAttributes& b) {
            b.backClr = COLOR_DEFAULT;
            b.textClr = COLOR_DEFAULT;
        });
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
    // More fixed rows than exist first grows the grid; if that fails nothing changes.
    if (fixedRows > m_rows && !SetRows(fixedRows))
        return false;
    // A focus cell that would become fixed is dropped.
    if (m_focusCell.row >= 0 && m_focusCell.row < fixedRows)
        m_focusCell = CellPos{};
    const int old = m_fixedRows;
    if (fixedRows > old) {
        for (int r = old; r < fixedRows; ++r)
            for (int c = 0; c < m_cols; ++c)
                ChangeFixedBits(r, c, CELL_FIXED | CELL_FIXEDROW, 0, true);
    } else {
        for (int r = fixedRows; r < old; ++r)
            for (int c = 0; c < m_cols; ++c) {
                // A row leaving the fixed rows but inside the fixed columns stays fixed through
                // its column, so only CELL_FIXEDROW goes and its colours stay.
                if (c < m_fixedCols)
                    ChangeFixedBits(r, c, 0, CELL_FIXEDROW, false);
                else
                    ChangeFixedBits(r, c, 0, CELL_FIXED | CELL_FIXEDROW, true);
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
    // Growing the columns happens before the equality test, so a failed grow leaves everything as
    // it was.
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
                ChangeFixedBits(r, c, CELL_FIXED | CELL_FIXEDCOL, 0, true);
        } else {
            for (int c = fixedCols; c < old; ++c) {
                // Mirrors SetFixedRows: a cell still in a fixed row keeps CELL_FIXED and its
                // colours.
                if (r < m_fixedRows)
                    ChangeFixedBits(r, c, 0, CELL_FIXEDCOL, false);
                else
                    ChangeFixedBits(r, c, 0, CELL_FIXED | CELL_FIXEDCOL, true);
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
    // Sorted, deduplicated and clipped to the grid: {4, 1, 4, 99} in 10 rows becomes {1, 4}.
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
    // gone flags each removed row; removed fixed rows are counted to shrink m_fixedRows
    // afterwards.
    std::vector<char> gone(size_t(m_rows), 0);
    int fixedLost = 0;
    for (int r : rows) {
        gone[size_t(r)] = 1;
        if (r < m_fixedRows)
            ++fixedLost;
    }
    m_store.RemoveRows(gone, &DeleteObject);
    // Heights of surviving rows are compacted in place, keeping their order.
    size_t out = 0;
    for (size_t r = 0; r < size_t(m_rows); ++r)
        if (!gone[r])
            m_rowHeights[out++] = m_rowHeights[r];
    if (focus.IsValid()) {
        if (gone[size_t(focus.row)]) {
            focus = CellPos{};
        } else {
            // lower_bound counts removed rows above the focus: removing {1, 3} moves focus row 5
            // to row 3.
            focus.row -= int(std::lower_bound(rows.begin(), rows.end(), focus.row) - rows.begin());
        }
    }
    m_rowHeights.resize(out);
    m_rows = int(out);
    m_fixedRows -= fixedLost;
    m_focusCell = focus;
    // The focus bit is set again straight in the store, since ClearSelection cleared it.
    if (focus.IsValid())
        m_store.SetState(focus.row, focus.col, m_store.State(focus.row, focus.col) | CELL_FOCUSED);
    // Surviving objects now sit at new rows and are told their coordinates.
    RecoordObjects();
    RowsChanged();
    UpdateScrollBars();
    // Row order has changed, so the sort column is dropped; m_modified is set without marking any
    // cell.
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
    // Rows are listed bottom up; RemoveRows sorts them anyway, and this returns true even when
    // there is nothing to remove.
    for (int r = m_rows - 1; r >= m_fixedRows; --r)
        rows.push_back(r);
    if (!rows.empty())
        RemoveRows(std::move(rows));
    return true;
}

bool CGridCtrl::RemoveAllCells()
{
    // The editor is hidden at once and deleted later through the event loop.
    if (m_editor) {
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    // The store deletes every cell object through DeleteObject.
    m_store.Clear(&DeleteObject);
    m_selected.clear();
    m_prevSelected.clear();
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
    // -1 marks an out-of-range row, as ColumnWidthAt does for columns.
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
    // RowSizeChanged discards cached offsets below the row and adjusts the running total; the
    // scroll bars are updated later.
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
    // Hidden columns, of width 0 or less, are not fitted.
    if (col < 0 || col >= m_cols || m_colWidths[size_t(col)] <= 0)
        return false;
    if (style == 0)
        style = m_autoSizeStyle;
    // Bit 1 takes the fixed rows, bit 2 the rest: with 2 fixed rows in 10, style 1 scans rows 0-1,
    // style 2 rows 2-9, style 3 all; style 0 uses m_autoSizeStyle.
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
    // A cache of the wrong size is resized to one more than the sizes, and the known count is
    // clipped to it.
    if (offsets.size() != sizes.size() + 1) {
        offsets.resize(sizes.size() + 1);
        known = std::min(known, offsets.size());
    }
    if (known == 0) {
        offsets[0] = 0;
        known = 1;
    }
    // offsets[i] is the sum of the sizes before i: sizes {20, 30, 25} give {0, 20, 50, 75}.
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
    // The total changes by the difference: a row going from 20 to 35 adds 15.
    m_rowTotal += m_rowHeights[size_t(row)] - oldHeight;
}

void CGridCtrl::ColSizeChanged(int col, int oldWidth)
{
    m_colOffsetsKnown = std::min(m_colOffsetsKnown, size_t(col) + 1);
    m_colTotal += m_colWidths[size_t(col)] - oldWidth;
}

int CGridCtrl::RowOffset(int row) const
{
    // Clamped, so a row past the end gives the total height and a negative row gives 0.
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
    // The fixed band's height is the offset of the first non-fixed row.
    return RowOffset(m_fixedRows);
}

int CGridCtrl::FixedColumnWidth() const
{
    return ColOffset(m_fixedCols);
}

int CGridCtrl::TotalRowHeight() const
{
    // Computed once from the offsets, then kept current by RowSizeChanged.
    if (!m_rowTotalKnown) {
        m_rowTotal = RowOffset(m_rows);
        m_rowTotalKnown = true;
    }
    return int(m_rowTotal);
}

int CGridCtrl::TotalColumnWidth() const
{
    if (!m_colTotalKnown) {
        // Computed once from the offsets, then kept current by ColSizeChanged.
        m_colTotal = ColOffset(m_cols);
        m_colTotalKnown = true;
    }
    return int(m_colTotal);
}
