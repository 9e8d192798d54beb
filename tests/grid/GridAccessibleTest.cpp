// The grid as assistive tools and desktop automation see it: a table of cells with headers,
// states, focus and selection, and the events that tell of changes.
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "grid/CGridAccessible.h"

using namespace grid;

using gridtest::GridWindow;

namespace {

// What an event said, copied out while the event still lives.
struct Heard {
    // The kind of event, which HeardOf matches against to pick out one kind.
    QAccessible::Event type;
    CellPos cell;          // for events about one cell
    QString value;         // for value changes
    int change = -1;       // for table model changes
    // For table model changes: the first and last row and column the event reports.
    CellBlock range;
};

// Every event Record was handed since the last clear. SetUp, Settle and the tests themselves clear
// it before a step, so a check sees only what that step announced.
std::vector<Heard> g_heard;

// CGridAccessible calls this once it is installed as the recorder. The cell is filled only when
// the event's interface is a table cell, so events about the whole table keep a default CellPos.
void Record(QAccessibleEvent* event)
{
    // change starts at -1 so that any event that is not a table model change is told apart from
    // every real change type.
    Heard heard{event->type(), {}, {}, -1, {}};
    if (QAccessibleInterface* iface = event->accessibleInterface())
        if (QAccessibleTableCellInterface* cell = iface->tableCellInterface())
            heard.cell = CellPos{cell->rowIndex(), cell->columnIndex()};
    // The static_cast relies on type() naming the event's real class. The same holds for the table
    // model change just below.
    if (event->type() == QAccessible::ValueChanged)
        heard.value = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
    if (event->type() == QAccessible::TableModelChanged) {
        auto* model = static_cast<QAccessibleTableModelChangeEvent*>(event);
        heard.change = model->modelChangeType();
        // Built as first row, first column, last row, last column, so CellBlock{1, 1, 3, 2} means
        // rows 1 to 3 and columns 1 to 2.
        heard.range = CellBlock{model->firstRow(), model->firstColumn(), model->lastRow(), model->lastColumn()};
    }
    g_heard.push_back(heard);
}

// SetUp installs Record, and TearDown removes it so that no announcement made after a test ends
// lands in g_heard.
class GridAccessibleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_heard.clear();
        CGridAccessible::SetRecorder(&Record);
    }
    void TearDown() override { CGridAccessible::SetRecorder(nullptr); }

    // The tests compare these pointers directly, so they depend on a repeated query handing back
    // the same interface.
    static QAccessibleInterface* Table(CGridCtrl* grid) { return QAccessible::queryAccessibleInterface(grid); }
    static QAccessibleInterface* Cell(CGridCtrl* grid, int row, int col)
    {
        // Neither Table nor its tableInterface is checked for null here, so tests assert on both
        // before they lean on this. A position outside the grid gives null.
        return Table(grid)->tableInterface()->cellAt(row, col);
    }
    // Lets out what building the fixture announced and forgets it.
    static void Settle()
    {
        // Events left in the queue while the window was built would otherwise run after the clear
        // and show up in a later HeardOf.
        QCoreApplication::processEvents();
        g_heard.clear();
    }
    // The events of `type` heard so far, after letting queued announcements out.
    static std::vector<Heard> HeardOf(QAccessible::Event type)
    {
        // Queued announcements are let out first, so events delivered later than the call that
        // caused them still count.
        QCoreApplication::processEvents();
        std::vector<Heard> found;
        for (const Heard& h : g_heard)
            if (h.type == type)
                found.push_back(h);
        return found;
    }
};

}  // namespace

TEST_F(GridAccessibleTest, ShowsTheGridAsATableWithHeaders)
{
    GridWindow w(6, 4);
    Settle();
    w.grid->SetCellText(0, 2, QStringLiteral("姓名"));
    w.grid->SetCellText(3, 0, QStringLiteral("3"));
    QAccessibleInterface* table = Table(w.grid);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(table->tableInterface()->rowCount(), 6);
    EXPECT_EQ(table->tableInterface()->columnCount(), 4);
    // Headers are children too: 6 rows times 4 columns gives 24.
    EXPECT_EQ(table->childCount(), 24);
    // A column's description is the text in row 0 of that column, and a row's description is the
    // text in column 0 of that row.
    EXPECT_EQ(table->tableInterface()->columnDescription(2), QStringLiteral("姓名"));
    EXPECT_EQ(table->tableInterface()->rowDescription(3), QStringLiteral("3"));

    QAccessibleInterface* cell = Cell(w.grid, 3, 2);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("3,2"));
    EXPECT_EQ(cell->text(QAccessible::Value), QStringLiteral("3,2"));
    EXPECT_EQ(cell->parent(), table);
    EXPECT_EQ(Cell(w.grid, 0, 2)->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(Cell(w.grid, 3, 0)->role(), QAccessible::RowHeader);
    EXPECT_EQ(Cell(w.grid, 0, 2)->text(QAccessible::Name), QStringLiteral("姓名"));
    QAccessibleTableCellInterface* tableCell = cell->tableCellInterface();
    ASSERT_NE(tableCell, nullptr);
    EXPECT_EQ(tableCell->rowIndex(), 3);
    EXPECT_EQ(tableCell->columnIndex(), 2);
    EXPECT_EQ(tableCell->columnHeaderCells(), QList<QAccessibleInterface*>{Cell(w.grid, 0, 2)});
    EXPECT_EQ(tableCell->rowHeaderCells(), QList<QAccessibleInterface*>{Cell(w.grid, 3, 0)});

    // Children are numbered row by row, and a point on the screen finds its cell.
    EXPECT_EQ(table->child(3 * 4 + 2), cell);
    // Children are numbered as row times columnCount plus column: 3 * 4 + 2 = 14.
    EXPECT_EQ(table->indexOfChild(cell), 3 * 4 + 2);
    // CellRect is in viewport coordinates, but the accessible rect must be in global screen
    // coordinates, so its top-left corner is mapped out.
    const QRect onScreen(w.grid->viewport()->mapToGlobal(w.grid->CellRect(3, 2)->topLeft()),
                         w.grid->CellRect(3, 2)->size());
    EXPECT_EQ(cell->rect(), onScreen);
    EXPECT_EQ(table->childAt(onScreen.center().x(), onScreen.center().y()), cell);
    // Row 6 and column 4 are each one past the last, and they give null rather than a clamped
    // cell.
    EXPECT_EQ(Cell(w.grid, 6, 0), nullptr);
    EXPECT_EQ(Cell(w.grid, 0, 4), nullptr);
}

TEST_F(GridAccessibleTest, CellStatesFollowTheCellAndTheGrid)
{
    // With 40 rows, row 39 lies below what the window shows, which is what the offscreen case
    // needs.
    GridWindow w(40, 4);
    Settle();
    // The OR keeps the cell's other state bits and adds read-only.
    w.grid->SetCellState(2, 2, w.grid->CellState(2, 2) | CELL_READONLY);
    const struct {
        int row, col;
        bool editable, selectable, offscreen;
    } cases[] = {
        {1, 1, true, true, false},    // an ordinary cell
        {2, 2, false, true, false},   // read-only
        {0, 1, false, false, false},  // a header
        {39, 1, true, true, true},    // below the visible part
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        const QAccessible::State st = Cell(w.grid, c.row, c.col)->state();
        // Editable and readOnly are checked as opposites for each case, so a header counts as
        // read-only.
        EXPECT_EQ(bool(st.editable), c.editable);
        EXPECT_EQ(bool(st.readOnly), !c.editable);
        EXPECT_EQ(bool(st.selectable), c.selectable);
        EXPECT_EQ(bool(st.offscreen), c.offscreen);
    }
    // Once the grid as a whole is not editable, even an ordinary cell reports read-only.
    w.grid->SetEditable(false);
    EXPECT_TRUE(Cell(w.grid, 1, 1)->state().readOnly);
    EXPECT_FALSE(Cell(w.grid, 1, 1)->state().editable);
}

TEST_F(GridAccessibleTest, FocusAndSelectionFollowClicks)
{
    GridWindow w(6, 5);
    Settle();
    QAccessibleInterface* table = Table(w.grid);
    w.Click(2, 1);
    EXPECT_EQ(table->focusChild(), Cell(w.grid, 2, 1));
    EXPECT_TRUE(Cell(w.grid, 2, 1)->state().focused);
    const auto focus = HeardOf(QAccessible::Focus);
    ASSERT_FALSE(focus.empty());
    // Only the last Focus event is checked, since one click may bring more than one.
    EXPECT_EQ(focus.back().cell, (CellPos{2, 1}));
    // Coming back to the grid names the focus cell again.
    w.grid->clearFocus();
    Settle();
    w.grid->setFocus();
    const auto back = HeardOf(QAccessible::Focus);
    // Returning to the grid must give exactly one Focus event, and it names the remembered cell
    // rather than the table.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].cell, (CellPos{2, 1}));

    g_heard.clear();
    // Shift extends the selection from the focus cell (2,1) to (3,3). That is rows 2 to 3 by
    // columns 1 to 3: 2 × 3 = 6 cells, listed row by row.
    w.Click(3, 3, Qt::ShiftModifier);
    EXPECT_EQ(table->tableInterface()->selectedCellCount(), 6);
    QList<CellPos> selected;
    for (QAccessibleInterface* cell : table->tableInterface()->selectedCells())
        selected.append(CellPos{cell->tableCellInterface()->rowIndex(), cell->tableCellInterface()->columnIndex()});
    EXPECT_EQ(selected, (QList<CellPos>{{2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}}));
    EXPECT_TRUE(Cell(w.grid, 3, 3)->state().selected);
    EXPECT_TRUE(Cell(w.grid, 3, 3)->tableCellInterface()->isSelected());
    EXPECT_FALSE(Cell(w.grid, 3, 4)->state().selected);
    // Cells are selected but no whole row is, so selectedRows stays empty.
    EXPECT_TRUE(table->tableInterface()->selectedRows().isEmpty());
    EXPECT_FALSE(HeardOf(QAccessible::SelectionWithin).empty());

    // A click on a row's header selects the whole row.
    w.Click(4, 0);
    // The click on header (4,0) selects row 4, and no column is wholly selected.
    EXPECT_EQ(table->tableInterface()->selectedRows(), QList<int>{4});
    EXPECT_TRUE(table->tableInterface()->isRowSelected(4));
    EXPECT_FALSE(table->tableInterface()->isColumnSelected(2));
}

TEST_F(GridAccessibleTest, TextChangesAreAnnouncedOncePerChange)
{
    GridWindow w(6, 4);
    Settle();
    // One cell's text change gives exactly one NameChanged and one ValueChanged for that cell.
    w.grid->SetCellText(2, 2, QStringLiteral("新"));
    const auto names = HeardOf(QAccessible::NameChanged);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].cell, (CellPos{2, 2}));
    const auto values = HeardOf(QAccessible::ValueChanged);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].value, QStringLiteral("新"));

    // A paste of many cells is one change of the table.
    g_heard.clear();
    // Three lines of two tab-separated fields, pasted at (1,1), fill rows 1 to 3 and columns 1 to
    // 2. They bring one DataChanged over that block and no per-cell NameChanged.
    ASSERT_TRUE(w.grid->PasteText(1, 1, QStringLiteral("a\tb\nc\td\ne\tf")));
    EXPECT_TRUE(HeardOf(QAccessible::NameChanged).empty());
    const auto pasted = HeardOf(QAccessible::TableModelChanged);
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0].change, QAccessibleTableModelChangeEvent::DataChanged);
    EXPECT_EQ(pasted[0].range, (CellBlock{1, 1, 3, 2}));

    // An edit through the in-place editor.
    g_heard.clear();
    // F2 opens the in-place editor on the focus cell, and Return commits its text, which gives one
    // NameChanged for (4,1).
    w.grid->SetFocusCellAt(4, 1);
    w.Key(Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(w.grid->Editor());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("改"));
    w.Key(Qt::Key_Return);
    const auto edited = HeardOf(QAccessible::NameChanged);
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0].cell, (CellPos{4, 1}));

    // Sorting changes every row at once.
    g_heard.clear();
    w.grid->SortByColumn(1, false);
    const auto sorted = HeardOf(QAccessible::TableModelChanged);
    ASSERT_EQ(sorted.size(), 1u);
    // The range covers every row and column of the 6 × 4 grid, header row 0 included.
    EXPECT_EQ(sorted[0].range, (CellBlock{0, 0, 5, 3}));
}

TEST_F(GridAccessibleTest, NewShapeDropsCellInterfaces)
{
    GridWindow w(6, 4);
    Settle();
    auto* table = dynamic_cast<CGridAccessible*>(Table(w.grid));
    ASSERT_NE(table, nullptr);
    QAccessibleInterface* cell = Cell(w.grid, 5, 3);
    // A second query returns the same pointer, and the cache holds just that one cell.
    EXPECT_EQ(Cell(w.grid, 5, 3), cell);
    EXPECT_EQ(table->CachedCellCount(), 1);
    // Shrinking to 5 rows removes row 5. The table announces a ModelReset and empties its cache,
    // so the old pointer for (5,3) is not handed out again and the query gives null.
    w.grid->SetRows(5);
    const auto reset = HeardOf(QAccessible::TableModelChanged);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0].change, QAccessibleTableModelChangeEvent::ModelReset);
    EXPECT_EQ(table->CachedCellCount(), 0);
    EXPECT_EQ(Cell(w.grid, 5, 3), nullptr);
    EXPECT_EQ(table->tableInterface()->rowCount(), 5);
}

TEST_F(GridAccessibleTest, ALargeGridBuildsOnlyTheCellsAskedFor)
{
    // A grid with no window: 100000 × 20 = 2,000,000 children, of which none is built until asked
    // for.
    CGridCtrl grid;
    grid.SetRows(100000);
    grid.SetColumns(20);
    grid.SetFixedRows(1);
    grid.SetFixedColumns(1);
    grid.SetCellText(99999, 19, QStringLiteral("末"));
    auto* table = dynamic_cast<CGridAccessible*>(Table(&grid));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->childCount(), 2000000);
    EXPECT_EQ(table->CachedCellCount(), 0);
    // Child 1999999 is row 99999, column 19, the last cell. Asking for it builds exactly one cell
    // interface.
    EXPECT_EQ(table->child(1999999)->text(QAccessible::Name), QStringLiteral("末"));
    EXPECT_EQ(table->CachedCellCount(), 1);

    // A big selection is counted in full but listed only in part.
    grid.SelectBlock(1, 1, 1000, 19, false, true);
    // Rows 1 to 1000 by columns 1 to 19 gives 1000 × 19 = 19000 selected cells.
    EXPECT_EQ(table->selectedCellCount(), 19000);
    const QList<QAccessibleInterface*> listed = table->selectedCells();
    // The list stops at 10000 cells, starting from row 1.
    ASSERT_EQ(listed.size(), 10000);
    EXPECT_EQ(listed.front()->tableCellInterface()->rowIndex(), 1);
    // 10001 is the last cell built earlier plus the 10000 just listed.
    EXPECT_EQ(table->CachedCellCount(), 10001);
}

TEST_F(GridAccessibleTest, TheEditorTellsItsCellAndHangsUnderIt)
{
    GridWindow w(6, 5);
    Settle();
    w.grid->SetFocusCellAt(2, 3);
    w.Key(Qt::Key_F2);
    QWidget* editor = w.grid->Editor();
    ASSERT_NE(editor, nullptr);
    QAccessibleInterface* editorIface = QAccessible::queryAccessibleInterface(editor);
    // The editor's description names the cell's row, 2, and column, 3.
    EXPECT_EQ(editorIface->text(QAccessible::Description), QStringLiteral("第2行 第3列"));
    QAccessibleInterface* cell = Cell(w.grid, 2, 3);
    ASSERT_EQ(cell->childCount(), 1);
    EXPECT_EQ(cell->child(0), editorIface);
    // While the editor is open, it is the cell's only child and the table's focus child. Escape
    // closes it, and the cell has no children again.
    EXPECT_EQ(Table(w.grid)->focusChild(), editorIface);
    w.Key(Qt::Key_Escape);
    EXPECT_EQ(cell->childCount(), 0);
}
