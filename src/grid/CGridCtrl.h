#pragma once

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QBasicTimer>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "grid/CGridCell.h"
#include "grid/CGridCellBase.h"
#include "grid/CGridDefaultCell.h"
#include "grid/GridKeyMove.h"
#include "grid/GridTypes.h"
#include "gridprint/GridPrintSource.h"
#include "gridstore/GridCellStore.h"

class CTitleTip;
class QMenu;
class QPrinter;

// The spreadsheet-like control every table of the program is shown and edited in: rows and
// columns of cell objects, fixed header rows at the top and fixed columns at the left that stay
// in place while the rest scrolls, selection, in-place editing, clipboard, sorting and the
// right-click row commands.
//
// Sizes are kept with running offsets so that painting and hit-testing cost what is visible,
// not what the grid holds.
//
// Printing reads it as a grid::GridPrintSource (grid::GridPrintDocument(grid, jobName)).
class CGridCtrl : public QAbstractScrollArea, public grid::GridPrintSource {
    Q_OBJECT
public:
    // What the mouse is doing.
    enum GridMouseMode {
        MOUSE_NOTHING = 0,
        MOUSE_SELECT_ALL,
        MOUSE_SELECT_COL,
        MOUSE_SELECT_ROW,
        MOUSE_SELECT_CELLS,
        MOUSE_SCROLLING_CELLS,
        MOUSE_OVER_ROW_DIVIDE,
        MOUSE_SIZING_ROW,
        MOUSE_OVER_COL_DIVIDE,
        MOUSE_SIZING_COL,
        MOUSE_PREPARE_EDIT,
        MOUSE_PREPARE_DRAG,
        MOUSE_DRAGGING,
    };

    using CompareFn = int (*)(const CGridCellBase*, const CGridCellBase*, intptr_t);

    explicit CGridCtrl(QWidget* parent = nullptr);
    ~CGridCtrl() override;

    // ---- Cells and their storage ----
    bool SetRows(int rows);
    int Rows() const { return m_rows; }
    bool SetColumns(int cols);
    int Columns() const { return m_cols; }
    bool SetFixedRows(int fixedRows);
    int FixedRows() const { return m_fixedRows; }
    bool SetFixedColumns(int fixedCols);
    int FixedColumns() const { return m_fixedCols; }

    // The cell at (row, col), or nullptr out of range. A cell of a class of its own (a combo
    // cell, a placed cell) is an object the grid owns until the cell is removed or replaced.
    // A plain cell has no object of its own: it is shown through one of a small ring of views of
    // its position, which read and write the grid's store. Such a pointer is good for the next
    // few hundred CellAt calls and only while the rows stay where they are (no sort, insert or
    // removal): use it at once, and keep coordinates rather than pointers.
    CGridCellBase* CellAt(int row, int col) const;
    // Stores `cell` (a CGridCell or one of its subclasses) at (row, col); the grid owns it. The
    // previous occupant, if it was an object, is not destroyed: it takes its values back.
    bool PlaceCell(int row, int col, CGridCellBase* cell);
    bool ChangeCellClass(int row, int col, const GridCellClass* cellClass);
    bool SetCellText(int row, int col, const QString& text);
    QString CellText(int row, int col) const;
    bool ApplyItem(const GridItem& item);
    // Fills a row as a loader does: `count` texts into row `row` from column `first` on, in one
    // go, each of those cells gaining the bits of `state`. Nothing counts as an edit (no sort
    // reset, no notification). False out of range.
    bool FillRow(int row, int first, const QStringView* texts, int count, uint32_t state = 0);
    // Every text of the grid as it is now, taken in constant time, for a task to read on its
    // own thread while the user goes on editing (see GridTextSnapshot).
    grid::GridTextSnapshot TextSnapshot() const { return m_store.Snapshot(); }
    // The grid's store of texts and attributes, for routines that walk many cells.
    const grid::GridCellStore& Store() const { return m_store; }
    // Fonts of cells that have their own: one shared copy per distinct font, by id (never 0).
    uint32_t FontId(const QFont& font);
    const QFont* FontById(uint32_t id) const;
    bool SetCellState(int row, int col, uint32_t state);
    uint32_t CellState(int row, int col) const;
    void MarkModified(int row, int col);

    bool RemoveRow(int row);
    bool RemoveNonFixedRows();
    bool RemoveAllCells();
    // Removes several rows at once and ends in the state removing them one by one would leave:
    // selection cleared, focus cell moved or cleared, sort column reset. One pass, one repaint.
    bool RemoveRows(std::vector<int> rows);

    int RowHeightAt(int row) const;
    int ColumnWidthAt(int col) const;
    bool SetRowHeightAt(int row, int height);
    bool SetColumnWidthAt(int col, int width);
    bool FitColumn(int col, int style = 0, bool updateScroll = true);
    bool FitRow(int row);
    void FitAllColumns();
    int FixedRowHeight() const;
    int FixedColumnWidth() const;
    int TotalRowHeight() const;
    int TotalColumnWidth() const;
    CGridDefaultCell* DefaultCellFor(bool fixedRow, bool fixedCol) const;
    // The default cell for a cell's category, read from its fixed bits.
    CGridDefaultCell* DefaultCellOf(const CGridCellBase& cell) const;
    void SetDefaultCellClass(const GridCellClass* cellClass) { m_defaultCellClass = cellClass; }

    // ---- Properties ----
    void SetEditable(bool editable) { m_editable = editable; }
    bool IsEditable() const { return m_editable; }
    void SetModified(bool modified) { m_modified = modified; }
    bool IsModified() const { return m_modified; }
    void SetAllowDraw(bool allow);
    bool AllowDraw() const { return m_allowDraw; }
    void SetGridLines(int lines) { m_gridLines = lines; viewport()->update(); }
    int GridLines() const { return m_gridLines; }
    void SetGridLineColor(GridColor color) { m_gridLineColor = color; }
    GridColor GridLineColor() const { return m_gridLineColor; }
    void SetGridBkColor(GridColor color) { m_gridBkColor = color; }
    GridColor GridBkColor() const { return m_gridBkColor; }
    void SetTitleTipsEnabled(bool enabled) { m_titleTips = enabled; }
    bool TitleTipsEnabled() const { return m_titleTips; }
    void SetTitleTipColors(GridColor back, GridColor text) { m_tipBackClr = back; m_tipTextClr = text; }
    void SetSortOnHeaderClick(bool on) { m_sortOnHeaderClick = on; }
    bool SortOnHeaderClick() const { return m_sortOnHeaderClick; }
    void SetListMode(bool on) { m_listMode = on; }
    bool ListMode() const { return m_listMode; }
    void SetSingleRowSelection(bool on) { m_singleRowSelection = on; }
    void SetSingleColSelection(bool on) { m_singleColSelection = on; }
    void EnableSelection(bool on) { m_enableSelection = on; }
    bool IsSelectable() const { return m_enableSelection; }
    void SetFixedRowSelection(bool on) { m_fixedRowSelection = on; }
    void SetFixedColumnSelection(bool on) { m_fixedColSelection = on; }
    void SetHandleTabKey(bool on) { m_handleTab = on; }
    void SetRowResize(bool on) { m_allowRowResize = on; }
    void SetColumnResize(bool on) { m_allowColResize = on; }
    void SetHiddenColUnhide(bool on) { m_hiddenColUnhide = on; }
    void SetHiddenRowUnhide(bool on) { m_hiddenRowUnhide = on; }
    void SetTrackFocusCell(bool on) { m_trackFocusCell = on; }
    bool TrackFocusCell() const { return m_trackFocusCell; }
    void SetFrameFocusCell(bool on) { m_frameFocusCell = on; }
    bool FrameFocusCell() const { return m_frameFocusCell; }
    void SetAutoSizeStyle(int style) { m_autoSizeStyle = style; }
    void SetSingleColumnPaste(bool on) { m_singleColumnPaste = on; }
    bool SingleColumnPaste() const { return m_singleColumnPaste; }
    GridMouseMode MouseMode() const { return m_mouseMode; }

    // ---- Layout and scrolling ----
    std::optional<QRect> CellRect(int row, int col) const;
    std::optional<QPoint> CellOrigin(int row, int col) const;
    CellPos CellFromPoint(QPoint point) const;
    CellPos TopLeftNonFixedCell() const;
    CellBlock VisibleNonFixedBlock(QRect* rect = nullptr) const;
    bool IsCellVisible(int row, int col) const;
    void EnsureCellVisible(int row, int col);
    void UpdateScrollBars();
    // Lays the scroll bars out once for many size changes: at the next pass of the event loop,
    // or earlier when the grid scrolls, paints or is asked for its scroll range.
    void DeferScrollBars();
    void ApplyDeferredScrollBars();
    bool RedrawCellAt(int row, int col);
    bool InvalidateCellRect(int row, int col);
    // The scroll range as the grid keeps it: maximum (total minus one, or 0) and page.
    int ScrollMaximum(Qt::Orientation orientation) const;
    int ScrollPage(Qt::Orientation orientation) const;
    int ScrollPos(Qt::Orientation orientation) const;
    // Line (±1), page (±2) and far (±3) scrolling, as the scroll bars' arrows, tracks and ends do.
    void ScrollBy(Qt::Orientation orientation, int step);

    // ---- Selection and focus ----
    CellPos SetFocusCellAt(int row, int col);
    CellPos FocusCell() const { return m_focusCell; }
    void SelectBlock(int minRow, int minCol, int maxRow, int maxCol, bool forceRepaint, bool select);
    CellBlock SelectedBlock() const;
    int SelectedCount() const { return int(m_selected.size()); }
    void ClearSelection();
    void SelectAllCells();
    CellPos SelectionStartCell() const { return m_selectionStart; }

    // ---- Editing ----
    void BeginCellEdit(int row, int col, QPoint point, uint32_t key, const QString& typed = {});
    void FinishCellEdit(int row, int col, const QString& text);
    bool CheckCellEdit(int row, int col, const QString& text);
    void StopEditing();
    // The open in-place editor, if any.
    QWidget* Editor() const { return m_editor; }
    // Called once by an in-place editor when it ends.
    void OnEndInPlaceEdit(int row, int col, const QString& text, uint32_t lastKey);
    void SetEditorWindow(QWidget* editor) { m_editor = editor; }

    // ---- Clipboard ----
    // The selection as tab-separated text; a null string when nothing is selected.
    QString BuildClipboardText() const;
    void CopySelection();
    void CutSelection();
    void ClearSelectedCells();
    void PasteAtSelection();
    bool PasteText(int row, int col, const QString& text);

    // ---- Sorting ----
    static int CompareCellText(const CGridCellBase* a, const CGridCellBase* b, intptr_t);
    static int CompareCellNumber(const CGridCellBase* a, const CGridCellBase* b, intptr_t);
    bool SortByColumn(int col, bool ascending);
    bool SortWithCompare(CompareFn compare, int col, bool ascending);
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_sortAscending; }
    void SetSortColumn(int col);

    // ---- Context menu and row commands ----
    // Builds the right-click menu; each action carries its command id as data.
    QMenu* CreateContextMenu(QWidget* parent);
    void OnContextCommand(int id);
    void AppendRows(int count);
    void DeleteSelectedRows();

    // ---- Printing (CGridCtrlPrint.cpp) ----
    // Prints the whole grid as a table under the job name `jobName`, with the page set-up last
    // used for that name. Without `printer` the user sees the pages first, can change the
    // set-up, and chooses the printer from there (through the prompts); cancelling prints
    // nothing. With `printer` (a PDF file, for example) it prints straight onto it. Either way
    // the pages print one by one with progress and can be stopped. True when every page was
    // printed.
    bool PrintGrid(const QString& jobName, QPrinter* printer = nullptr);
    // Lays out and draws every page on `printer`, which is set up already, at once and with
    // the default set-up; the page count, or 0 when the job failed (it is then aborted).
    int PrintPages(QPrinter& printer);

    // Colours of the platform, as the cells draw with them.
    GridColor SystemColor(int role) const;

signals:
    void GN_SELCHANGING(const GridNotify& notify);
    void GN_SELCHANGED(const GridNotify& notify);
    void NM_CLICK(const GridNotify& notify);
    void NM_DBLCLK(const GridNotify& notify);
    void NM_RCLICK(const GridNotify& notify);
    // A handler sets notify.result negative to refuse the edit or roll the new text back.
    void GN_BEGINEDIT(GridNotify& notify);
    void GN_ENDEDIT(GridNotify& notify);
    // Posted after every left-button release that began on a cell.
    void WM_COMMAND();
    void WM_GRID_EDITED();
    void WM_GRID_PASTED();
    void WM_GRID_ROWS_ADDED();
    void WM_GRID_PIVOT();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Shows the menu and returns the chosen command id (0 when dismissed).
    virtual int ExecContextMenu(QMenu& menu, QPoint globalPos);

private:
    // What printing reads (CGridCtrlPrint.cpp).
    grid::GridPrintShape PrintShape() const override;
    bool PrintCellAt(int row, int col, grid::GridPrintCell& cell) const override;
    QFont PrintFontAt(int row, int col) const override;
    std::unique_ptr<grid::GridPrintProgress> StartPrintProgress(int pages) override;

    // Fills in a cell the store is about to create; objects of a class of their own go into
    // `made` so that a failed growth can delete them again.
    struct MadeCell {
        CellPos pos;
        CGridCell* cell;
    };
    void InitCell(int row, int col, grid::CellInit& init, std::vector<MadeCell>& made) const;
    // Binds the objects `made` for new cells to their places once the store has them.
    void BindMade(const std::vector<MadeCell>& made);
    // Adds and removes fixed state bits of a cell, and gives it its default colours back.
    void ChangeFixedBits(int row, int col, uint32_t add, uint32_t remove, bool resetColours);
    // Deletes a cell object that leaves the store with its cell.
    static void DeleteObject(void* object);
    // Tells every object its coordinates again after rows moved.
    void RecoordObjects();
    // Drops the selected-set entries of cells that are about to go.
    void ForgetSelected(const std::function<bool(const CellPos&)>& gone);
    CGridCellBase* ObjectAt(int row, int col) const
    {
        return static_cast<CGridCellBase*>(m_store.Attributes(row, col).object);
    }
    void ForgetTopLeft() { m_topLeftValid = false; }
    // The running offsets are made lazily: a changed size forgets only the offsets after it,
    // and the totals follow single changes at once, so that setting every row's height in a
    // loop stays linear. EnsureOffsets makes all of them valid (for code that reads them).
    void EnsureOffsets() const;
    void RowsChanged() { m_rowOffsetsKnown = 0; m_rowTotalKnown = false; }
    void ColsChanged() { m_colOffsetsKnown = 0; m_colTotalKnown = false; }
    void RowSizeChanged(int row, int oldHeight);
    void ColSizeChanged(int col, int oldWidth);
    int RowOffset(int row) const;  // sum of heights of rows before `row`
    int ColOffset(int col) const;
    int RowAtOffset(int offset, int first) const;
    int ColAtOffset(int offset, int first) const;
    void RepaintAll();
    void NotifyParent(int code, CellPos cell);
    // Tells assistive tools of a change (see CGridAccessible::Announce); free while none listens.
    void AnnounceAccessible(QAccessible::Event event, CellPos cell = {});
    void SetSelectedMode(CellPos cell);
    void OnSelecting(CellPos cell);
    void OnFixedRowClick(CellPos cell);
    void OnFixedColumnClick(CellPos cell);
    // A key press by the grid's key codes: Delete, F2 and the moving keys; `event` (if any) is
    // ignored for other keys so that they go on to the parent.
    void HandleKey(uint32_t key, Qt::KeyboardModifiers modifiers, QKeyEvent* event);
    grid::KeyMoveLayout KeyLayout() const;
    // Page Up/Down, Home and End scroll before the focus moves; returns the rows the top row
    // moved for a page key.
    int ScrollForKey(uint32_t key, bool ctrl);
    // Selects and focuses the cell a key led to and scrolls it into view.
    void ApplyKeyMove(uint32_t key, bool shift, const grid::KeyMove& move);
    void GuardedCellUpdate(int row, int col, const QString& text);
    // One field of a pasted text and the cell it goes to.
    struct PastedField {
        int row;
        int col;
        QStringView text;  // trimmed
    };
    // Puts the fields of a paste in, row after row with the texts of a row going in together, or
    // cell after cell while a handler listens to the edit notifications. False (and the
    // out-of-memory message) when memory runs out.
    bool PasteInRows(const std::vector<PastedField>& fields);
    bool PasteCellByCell(const std::vector<PastedField>& fields);
    // Puts a changed text in; a failed check or a refusing parent puts the old one back.
    void AcceptOrRollBack(int row, int col, const QString& text, const QString& old);
    void RenumberRows(bool centre);
    void DrawTrackingLine();
    int DividerColumn(QPoint point) const;  // column left of a divider under point, else -1
    int DividerRow(QPoint point) const;
    void ShowTitleTip(QPoint point);
    void HideTitleTip();
    void OnRButtonUp(QMouseEvent* event);
    // The grid no longer has the mouse (focus or activation lost, button released elsewhere):
    // ends a drag or a sizing as if nothing had been pressed.
    void EndMouseAction();
    // Shows the out-of-memory message; growing rows or columns failed and changed nothing.
    void ReportOutOfMemory();

    // Storage.
    grid::GridCellStore m_store;
    static constexpr size_t kViews = 512;
    std::unique_ptr<CGridCell[]> m_views;  // the ring CellAt shows plain cells through
    mutable size_t m_nextView = 0;
    std::vector<std::unique_ptr<QFont>> m_fonts;  // id - 1
    std::vector<int> m_rowHeights;
    std::vector<int> m_colWidths;
    mutable std::vector<int64_t> m_rowOffsets;
    mutable std::vector<int64_t> m_colOffsets;
    mutable size_t m_rowOffsetsKnown = 0;  // leading entries of m_rowOffsets that are right
    mutable size_t m_colOffsetsKnown = 0;
    mutable int64_t m_rowTotal = 0;
    mutable int64_t m_colTotal = 0;
    mutable bool m_rowTotalKnown = false;
    mutable bool m_colTotalKnown = false;
    int m_rows = 0;
    int m_cols = 0;
    int m_fixedRows = 0;
    int m_fixedCols = 0;
    std::unique_ptr<CGridDefaultCell> m_defaultCells[4];  // normal, fixed column, fixed row, both
    const GridCellClass* m_defaultCellClass = &CGridCell::Class;

    // Properties.
    GridColor m_gridBkColor;
    GridColor m_sysText = 0;  // the platform's colours as last seen
    GridColor m_sysWindow = 0;
    GridColor m_sysShadow = 0;
    GridColor m_gridLineColor = GridRgb(192, 192, 192);
    GridColor m_tipBackClr = grid::COLOR_DEFAULT;
    GridColor m_tipTextClr = grid::COLOR_DEFAULT;
    int m_gridLines = grid::LINES_BOTH;
    int m_autoSizeStyle = 3;
    bool m_editable = true;
    bool m_modified = false;
    bool m_allowDraw = true;
    bool m_enableSelection = true;
    bool m_listMode = false;
    bool m_singleRowSelection = false;
    bool m_singleColSelection = false;
    bool m_fixedRowSelection = true;
    bool m_fixedColSelection = true;
    bool m_sortOnHeaderClick = false;
    bool m_handleTab = true;
    bool m_titleTips = true;
    bool m_hiddenColUnhide = true;
    bool m_hiddenRowUnhide = true;
    bool m_allowColHide = true;
    bool m_allowRowHide = true;
    bool m_trackFocusCell = true;
    bool m_frameFocusCell = true;
    bool m_allowRowResize = true;
    bool m_allowColResize = true;
    bool m_singleColumnPaste = false;

    // Scrolling.
    int m_vertMax = 0;
    int m_horzMax = 0;
    int m_vertPage = 0;
    int m_horzPage = 0;
    bool m_inScrollUpdate = false;
    bool m_scrollBarsDeferred = false;
    mutable CellPos m_topLeft;
    mutable bool m_topLeftValid = false;

    // Selection and mouse.
    std::unordered_map<uint64_t, CellPos> m_selected;
    std::unordered_map<uint64_t, CellPos> m_prevSelected;
    CellPos m_focusCell;
    CellPos m_selectionStart;
    CellPos m_leftClickCell;
    QPoint m_lastMousePoint;
    QPoint m_leftClickPoint;
    GridMouseMode m_mouseMode = MOUSE_NOTHING;
    bool m_leftButtonDown = false;
    bool m_rightButtonDown = false;
    QBasicTimer m_dragScrollTimer;
    int m_wheelRemainder = 0;  // wheel travel (times rows per notch) not yet scrolled
    int m_resizeCaptureRange = 3;
    int m_sizingIndex = -1;
    int m_trackingPos = -1;

    // Sorting.
    int m_sortColumn = -1;
    bool m_sortAscending = true;

    // Editing.
    QPointer<QWidget> m_editor;

    CTitleTip* m_titleTip = nullptr;
    CellPos m_tipCell;
};
