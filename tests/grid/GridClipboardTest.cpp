// Copy and paste, sorting, and the right-click row commands.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "grid/CINSERTROWSDLG.h"
#include "support/ScriptedPrompter.h"

using namespace grid;

using gridtest::GridWindow;

// The block covers rows 1 to 2 and columns 1 to 3. Fields are joined by tabs and rows by CR LF,
// with no line break after the last row.
TEST(GridCopy, BlocksBecomeTabSeparatedLines)
{
    GridWindow w(5, 5);
    w.grid->SelectBlock(1, 1, 2, 3, false, true);
    EXPECT_EQ(w.grid->BuildClipboardText(), QStringLiteral("1,1\t1,2\t1,3\r\n2,1\t2,2\t2,3"));

    // A hidden column gives no field and no tab; an unselected cell inside the block is empty.
    w.grid->SetColumnWidthAt(2, 0);
    // Only the selected flag is cleared, so (2, 1) stays inside the block but is unselected.
    w.grid->SetCellState(2, 1, w.grid->CellState(2, 1) & ~CELL_SELECTED);
    // The second line starts with an empty field for (2, 1) and its tab, and column 2 gives
    // nothing on either line.
    EXPECT_EQ(w.grid->BuildClipboardText(), QStringLiteral("1,1\t1,3\r\n\t2,3"));

    // CopySelection puts the same text that BuildClipboardText returns onto the system clipboard.
    w.grid->CopySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1,1\t1,3\r\n\t2,3"));
    w.grid->ClearSelection();
    // With nothing selected the result is a null QString, not merely an empty one.
    EXPECT_TRUE(w.grid->BuildClipboardText().isNull());
}

// Paste removes some punctuation, splits on tabs and line ends, and writes only into existing
// cells from the start cell on.
TEST(GridPaste, CleansSplitsAndWritesWhatFits)
{
    const struct {
        const char* name;
        QString text;
        bool singleColumn;
        std::vector<std::vector<QString>> expected;  // rows 1..3 of columns 1..3
    } cases[] = {
        {"excel rows ending in CR LF", QStringLiteral("a\tb\r\nc\td\r\n"), false,
         {{"a", "b", "1,3"}, {"c", "d", "2,3"}, {"3,1", "3,2", "3,3"}}},
        {"enumeration comma and curly quotes", QStringLiteral("、张三\t“李四”\t‘王’"), false,
         {{"张三", "李四", "王"}, {"2,1", "2,2", "2,3"}, {"3,1", "3,2", "3,3"}}},
        {"a lone quote field shifts left", QStringLiteral("x\t\"\ty\tz"), false,
         {{"x", "y", "z"}, {"2,1", "2,2", "2,3"}, {"3,1", "3,2", "3,3"}}},
        {"single column joins fields", QStringLiteral("a\tb\nc\"d"), true,
         {{"ab", "1,2", "1,3"}, {"cd", "2,2", "2,3"}, {"3,1", "3,2", "3,3"}}},
        {"empty line skips a row, CR alone clears", QStringLiteral("p\n\n\r"), false,
         {{"p", "1,2", "1,3"}, {"2,1", "2,2", "2,3"}, {"", "3,2", "3,3"}}},
    };
    // Each case gets a fresh 4 by 4 grid, so untouched cells in rows 1..3 and columns 1..3 still
    // show their "r,c" texts.
    for (const auto& c : cases) {
        GridWindow w(4, 4);
        // In single-column mode each line's fields are joined into the start column with quote
        // characters dropped, as the "ab" and "cd" case shows.
        w.grid->SetSingleColumnPaste(c.singleColumn);
        // In the cases, a final CR LF opens no extra row, and a leading 、 and curly quotes are
        // removed. A field holding only a quote is dropped and later fields move left. An empty
        // line leaves its row alone, while a line of only CR writes an empty text.
        ASSERT_TRUE(w.grid->PasteText(1, 1, c.text)) << c.name;
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_EQ(w.grid->CellText(r + 1, col + 1), c.expected[r][col]) << c.name << " " << r + 1 << "," << col + 1;
        // Paste never adds rows, whatever the number of lines.
        EXPECT_EQ(w.grid->Rows(), 4) << c.name;
    }
}

TEST(GridPaste, KeepsReadOnlyCellsAndNeverGrows)
{
    // Rows 1..3 and columns 1..2 are the only data cells. Of five lines of up to four fields, only
    // three lines and two fields each are written.
    GridWindow w(4, 3);
    // The state becomes CELL_READONLY alone.
    w.grid->SetCellState(2, 1, CELL_READONLY);
    QSignalSpy pasted(w.grid, &CGridCtrl::WM_GRID_PASTED);
    QApplication::clipboard()->setText(QStringLiteral("a\tb\tc\td\r\ne\tf\r\ng\th\r\ni\tj\r\nk\tl"));
    // The click makes (1, 1) the focus cell, where Ctrl+V pastes.
    w.Click(1, 1);
    w.Key(Qt::Key_V, Qt::ControlModifier);
    // One notice per paste, not one per cell.
    EXPECT_EQ(pasted.count(), 1);
    EXPECT_EQ(w.grid->CellText(1, 1), QStringLiteral("a"));
    EXPECT_EQ(w.grid->CellText(1, 2), QStringLiteral("b"));
    EXPECT_EQ(w.grid->CellText(2, 1), QStringLiteral("2,1"));  // read-only: kept
    EXPECT_EQ(w.grid->CellText(2, 2), QStringLiteral("f"));
    // The third clipboard line is "g\th", so (3, 2) takes h. The lines holding i and k have no
    // rows to go to.
    EXPECT_EQ(w.grid->CellText(3, 2), QStringLiteral("h"));
    EXPECT_EQ(w.grid->Rows(), 4);
    EXPECT_EQ(w.grid->Columns(), 3);
    EXPECT_FALSE(w.grid->CellState(1, 1) & CELL_SELECTED);  // pasted cells leave the selection
    EXPECT_TRUE(w.grid->CellState(1, 1) & CELL_MODIFIED);
}

// While an editor is open, PasteAtSelection inserts the clipboard text into the editor rather than
// into cells.
TEST(GridPaste, IntoAnOpenEditorGoesToTheEditor)
{
    GridWindow w(4, 3);
    QSignalSpy pasted(w.grid, &CGridCtrl::WM_GRID_PASTED);
    w.Click(1, 1);
    // F2 opens the editor with its caret after the existing text, so the paste appends.
    w.Key(Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(w.grid->Editor());
    ASSERT_NE(editor, nullptr);
    QApplication::clipboard()->setText(QStringLiteral("XY"));
    w.grid->PasteAtSelection();
    EXPECT_EQ(editor->text(), QStringLiteral("1,1XY"));
    // The cell keeps its text until the edit is accepted, and no paste notice goes out.
    EXPECT_EQ(w.grid->CellText(1, 1), QStringLiteral("1,1"));
    EXPECT_EQ(pasted.count(), 0);
    w.Key(Qt::Key_Return);
    // Return accepts the editor's text into the cell.
    EXPECT_EQ(w.grid->CellText(1, 1), QStringLiteral("1,1XY"));
}

// What a spreadsheet program puts on the clipboard for A1, an empty B1, C1 and, in the second
// row, a cell holding a line break (quoted by the spreadsheet), a cell holding a double quote.
TEST(GridPaste, SpreadsheetClipboardFixtureLandsCellByCell)
{
    // The empty field between A1 and C1 empties (1, 2). The quoted field is not kept whole: its LF
    // ends row 2 after "line1", and "line2" begins row 3. Quote characters are dropped, and the
    // final CR LF opens no row, so rows 4 and 5 keep their texts.
    const QString clip = QStringLiteral("A1\t\tC1\r\n\"line1\nline2\"\tsay \"hi\"\tC2\r\n");
    GridWindow w(6, 4);
    ASSERT_TRUE(w.grid->PasteText(1, 1, clip));
    const QString expected[5][3] = {
        {"A1", "", "C1"},
        {"line1", "2,2", "2,3"},  // the quoted line break splits the row
        {"line2", "say hi", "C2"},
        {"4,1", "4,2", "4,3"},
        {"5,1", "5,2", "5,3"},
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(w.grid->CellText(r + 1, c + 1), expected[r][c]) << r + 1 << "," << c + 1;
}

TEST(GridPaste, RunningOutOfMemoryLeavesTheGridAsItWas)
{
    // Collects the texts of the prompts shown during the test.
    platform::ScriptedPrompter prompts;
    GridWindow w(6, 4);
    // A selection of 4 cells and a clear modified flag; the failed paste must leave both alone.
    w.grid->SelectBlock(1, 1, 2, 2, false, true);
    w.grid->SetModified(false);
    {
        const gridtest::AllocationBudget budget(1);  // the first pasted row, not the second
        // The failing paste returns false and shows exactly one prompt, the out-of-memory message
        // checked next.
        EXPECT_FALSE(w.grid->PasteText(1, 1, QStringLiteral("a\tb\nc\td\ne\tf")));
    }
    EXPECT_EQ(prompts.Texts(), QStringList{QStringLiteral("内存不足。")});
    // None of rows 1..3 in columns 1..2, not even the first row, keeps a pasted text or a modified
    // flag.
    for (int r = 1; r < 4; ++r)
        for (int c = 1; c < 3; ++c) {
            EXPECT_EQ(w.grid->CellText(r, c), QStringLiteral("%1,%2").arg(r).arg(c));
            EXPECT_FALSE(w.grid->CellState(r, c) & CELL_MODIFIED) << r << "," << c;
        }
    EXPECT_FALSE(w.grid->IsModified());
    EXPECT_EQ(w.grid->SelectedCount(), 4);

    // Without a budget the same paste succeeds. (3, 2) takes f from the third line, the cells and
    // the grid are marked modified, and the pasted cells leave the selection, so none stays
    // selected.
    ASSERT_TRUE(w.grid->PasteText(1, 1, QStringLiteral("a\tb\nc\td\ne\tf")));
    EXPECT_EQ(w.grid->CellText(3, 2), QStringLiteral("f"));
    EXPECT_TRUE(w.grid->CellState(3, 2) & CELL_MODIFIED);
    EXPECT_TRUE(w.grid->IsModified());
    EXPECT_EQ(w.grid->SelectedCount(), 0);
}

namespace {

// A cell that takes no text "bad".
class PickyCell : public CGridCell {
public:
    // Refuses exactly the text "bad"; every other text passes.
    bool ValidateEdit(const QString& text) override { return text != QStringLiteral("bad"); }
};

}  // namespace

// Pasted cells pass the checks an edit passes: the cell's own, and the parent's notifications
// (which see each new text in place and may refuse or roll it back).
TEST(GridPaste, CellsAndEditHandlersCheckEachPastedText)
{
    // Row 1 gets a, bad, c and row 2 gets d, e, f in columns 1..3.
    const QString clip = QStringLiteral("a\tbad\tc\nd\te\tf");
    for (const bool handlers : {false, true}) {
        GridWindow w(4, 4);
        // Cell (1, 2) becomes a PickyCell. The next two lines give it the "1,2" text and a clear
        // state, like its neighbours.
        ASSERT_TRUE(w.grid->PlaceCell(1, 2, new PickyCell));
        w.grid->SetCellText(1, 2, QStringLiteral("1,2"));
        w.grid->SetCellState(1, 2, 0);
        // Column 3 holds "1,3", "2,3", "3,3", already ascending, so no row moves; the sort only
        // sets a sort column for the paste to clear.
        ASSERT_TRUE(w.grid->SortByColumn(3, true));
        QStringList seen;  // what a handler of the end of an edit finds in the cell
        if (handlers) {
            // Result -1 on the begin-edit notice refuses editing (2, 1), so the paste skips that
            // cell.
            QObject::connect(w.grid, &CGridCtrl::GN_BEGINEDIT, [](GridNotify& n) {
                if (n.row == 2 && n.col == 1)
                    n.result = -1;
            });
            // This handler reads the cell while the new text is in place, and result -1 rolls (2,
            // 3) back.
            QObject::connect(w.grid, &CGridCtrl::GN_ENDEDIT, [&](GridNotify& n) {
                seen << w.grid->CellText(n.row, n.col);
                if (n.row == 2 && n.col == 3)
                    n.result = -1;
            });
        }
        ASSERT_TRUE(w.grid->PasteText(1, 1, clip)) << handlers;
        // The cell refuses "bad" in both runs. With handlers, d never goes in and f is rolled
        // back.
        const QString expected[2][3] = {{"a", "1,2", "c"},
                                        {handlers ? "2,1" : "d", "e", handlers ? "2,3" : "f"}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(w.grid->CellText(r + 1, c + 1), expected[r][c])
                    << handlers << " " << r + 1 << "," << c + 1;
        // A refused text leaves its cell edited all the same, as an edit rolled back does; a
        // cell the parent would not let be edited is not.
        EXPECT_TRUE(w.grid->CellState(1, 2) & CELL_MODIFIED) << handlers;
        EXPECT_EQ(bool(w.grid->CellState(2, 1) & CELL_MODIFIED), !handlers);
        EXPECT_TRUE(w.grid->CellState(2, 3) & CELL_MODIFIED) << handlers;
        // The paste cleared the sort column set above.
        EXPECT_EQ(w.grid->SortColumn(), -1) << handlers;
        // The handler saw a, c, e and f. It did not see bad, which the cell refused first, or d,
        // which never began an edit; f was seen in place before it was rolled back.
        if (handlers)
            EXPECT_EQ(seen, (QStringList{"a", "c", "e", "f"}));
    }
}

TEST(GridSort, NumbersInColumnZeroAndGbkBytesElsewhere)
{
    GridWindow w(6, 3);
    // Column 0 sorts as numbers. The expected order -1, "", 2, 10, 12abc puts the empty text
    // between -1 and 2 and 12abc after 10, where their leading numbers, or zero for none, would
    // place them.
    const QString col0[] = {"10", "2", "12abc", "", "-1"};
    const QString col1[] = {"9", "10", QStringLiteral("张"), QStringLiteral("啊"), "b"};
    for (int i = 0; i < 5; ++i) {
        w.grid->SetCellText(i + 1, 0, col0[i]);
        w.grid->SetCellText(i + 1, 1, col1[i]);
    }
    // Cell (1, 1) holds "9" beside "10" in column 0. After the sort that row is row 4, and its
    // color and text go with it.
    w.grid->CellAt(1, 1)->SetBackClr(GridRgb(255, 0, 0));  // travels with the "9"/"10" row
    ASSERT_TRUE(w.grid->SortByColumn(0, true));
    QStringList order;
    for (int r = 1; r < 6; ++r)
        order << w.grid->CellText(r, 0);
    EXPECT_EQ(order, (QStringList{"-1", "", "2", "10", "12abc"}));
    EXPECT_EQ(w.grid->CellAt(4, 1)->GetBackClr(), GridRgb(255, 0, 0));
    EXPECT_EQ(w.grid->CellText(4, 1), QStringLiteral("9"));

    // Column 1 compares bytes, so "10" comes before "9" because '1' is below '9', and b comes
    // before the Chinese texts.
    ASSERT_TRUE(w.grid->SortByColumn(1, true));
    order.clear();
    for (int r = 1; r < 6; ++r)
        order << w.grid->CellText(r, 1);
    // ASCII first by byte; 啊 (B0A1) before 张 (D5C5).
    EXPECT_EQ(order, (QStringList{"10", "9", "b", QStringLiteral("啊"), QStringLiteral("张")}));
    EXPECT_EQ(w.grid->SortColumn(), 1);
    EXPECT_TRUE(w.grid->SortAscending());
    // Descending puts 张 first.
    ASSERT_TRUE(w.grid->SortByColumn(1, false));
    EXPECT_EQ(w.grid->CellText(1, 1), QStringLiteral("张"));

    // Two rows leave one data row under the header. The sort reports false yet still records
    // column 1, and it clears the focus cell.
    GridWindow one(2, 3);
    one.grid->SetFocusCellAt(1, 1);
    EXPECT_FALSE(one.grid->SortByColumn(1, true));
    EXPECT_EQ(one.grid->SortColumn(), 1);
    EXPECT_EQ(one.grid->FocusCell(), CellPos{});
}

TEST(GridSort, HeaderClicksAlternateWhenSortingIsOn)
{
    GridWindow w(5, 4);
    w.grid->SetSortOnHeaderClick(true);
    // Clicking header (0, 3) sorts column 3 ascending and selects its data rows 1..4.
    w.Click(0, 3);
    EXPECT_EQ(w.grid->SortColumn(), 3);
    EXPECT_TRUE(w.grid->SortAscending());
    EXPECT_EQ(w.grid->SelectedBlock(), (CellBlock{1, 3, 4, 3}));
    // The same header again sorts descending, so the largest text, "4,3", comes first.
    w.Click(0, 3);
    EXPECT_FALSE(w.grid->SortAscending());
    EXPECT_EQ(w.grid->CellText(1, 3), QStringLiteral("4,3"));
    // A different header starts ascending again.
    w.Click(0, 2);
    EXPECT_EQ(w.grid->SortColumn(), 2);
    EXPECT_TRUE(w.grid->SortAscending());
}

namespace {

// Picks the action with `id` from the context menu as soon as it shows (0: dismisses it).
std::unique_ptr<gridtest::WhenShown> ChooseFromMenu(int id)
{
    // The callback runs when a popup shows. Actions are matched by their data id with separators
    // skipped, and id 0 matches nothing, so the menu is closed without a command.
    return std::make_unique<gridtest::WhenShown>(gridtest::ActivePopup, [id](QWidget* shown) {
        auto* menu = qobject_cast<QMenu*>(shown);
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (id != 0 && !action->isSeparator() && action->data().toInt() == id) {
                menu->setActiveAction(action);
                // Return triggers the active action, as a user's choice would.
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        menu->close();
    });
}

void RightClick(const GridWindow& w, QPoint point)
{
    // A press and a release at the same viewport point make one right click.
    QTest::mousePress(w.grid->viewport(), Qt::RightButton, {}, point);
    QTest::mouseRelease(w.grid->viewport(), Qt::RightButton, {}, point);
}

}  // namespace

TEST(GridMenu, OffersItsCommandsInOrder)
{
    GridWindow w(3, 3);
    // The test owns the returned menu and deletes it at the end of scope.
    std::unique_ptr<QMenu> menu(w.grid->CreateContextMenu(nullptr));
    QStringList captions;
    for (QAction* action : menu->actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // Eight commands, each followed by a separator except the last.
    EXPECT_EQ(captions.join(QLatin1Char('|')),
              QStringLiteral("剪切|-|复制|-|粘贴|-|粘贴(单列去符号)|-|插入一行|-|插入指定行|-|删除选中行|-|列数据透视"));
}

TEST(GridMenu, RightClickFocusesBelowTheHeaderAndAppendsARow)
{
    GridWindow w(25, 4, QSize(400, 300));
    QSignalSpy rclick(w.grid, &CGridCtrl::NM_RCLICK);
    QSignalSpy added(w.grid, &CGridCtrl::WM_GRID_ROWS_ADDED);
    // The menu opens during the right click, so the watcher that picks the insert-row command must
    // exist before it.
    auto choose = ChooseFromMenu(ID_GRID_INSERT_ROW);
    // Right-clicking the header of column 3 puts the focus on the first data row below it, (1, 3),
    // while the notice reports row 0.
    RightClick(w, w.Centre(0, 3));
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{1, 3}));
    ASSERT_EQ(rclick.count(), 1);
    EXPECT_EQ(rclick.at(0).at(0).value<GridNotify>().row, 0);
    // Insert-row appends: 25 rows become 26, and the new row 25 is numbered "25" in column 0,
    // centred and scrolled into view.
    EXPECT_EQ(w.grid->Rows(), 26);
    EXPECT_EQ(added.count(), 1);
    EXPECT_TRUE(w.grid->IsCellVisible(25, 1));
    EXPECT_EQ(w.grid->CellText(25, 0), QStringLiteral("25"));
    EXPECT_TRUE(w.grid->CellAt(25, 0)->GetFormat() & DT_CENTER);

    // Outside the cells the menu still opens, and the notice carries no cell.
    w.grid->SetRows(5);
    // Assigning replaces the watcher; id 0 closes the menu without a command.
    choose = ChooseFromMenu(0);
    RightClick(w, QPoint(390, 290));
    EXPECT_EQ(rclick.last().at(0).value<GridNotify>().row, -1);
}

TEST(GridMenu, DeletingSelectedRowsRenumbers)
{
    GridWindow w(9, 3);
    // Rows 3 to 5 are selected in column 1. Deleting removes those whole rows, so 9 rows become 6.
    w.grid->SelectBlock(3, 1, 5, 1, false, true);
    w.grid->OnContextCommand(ID_GRID_DELETE_ROWS);
    EXPECT_EQ(w.grid->Rows(), 6);
    QStringList numbers;
    for (int r = 1; r < 6; ++r)
        numbers << w.grid->CellText(r, 0);
    // Column 0 is renumbered 1 to 5 after the removal, and row 3 now holds what was row 6.
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(w.grid->CellText(3, 1), QStringLiteral("6,1"));
}

TEST(GridMenu, RowCountDialogCapsAtTenThousand)
{
    const struct {
        QString typed;
        int rows;
    } cases[] = {{QStringLiteral("20000"), 10000}, {QString(), 0}, {QStringLiteral("3"), 3}};
    for (const auto& c : cases) {
        GridWindow w(2, 2);
        // The dialog is modal, so this watcher answers it while OnContextCommand waits.
        gridtest::WhenShown answer(gridtest::ActiveModal, [&c](QWidget* shown) {
            auto* dialog = qobject_cast<CINSERTROWSDLG*>(shown);
            ASSERT_NE(dialog, nullptr);
            QTest::keyClick(dialog, Qt::Key_Escape);  // swallowed
            ASSERT_TRUE(dialog->isVisible());
            // "x-" follows each typed count and must not change it, since the edit takes digits
            // only.
            QTest::keyClicks(dialog->CountEdit(), c.typed + QStringLiteral("x-"));  // digits only
            // OnOK is called directly to accept the dialog.
            dialog->OnOK();
        });
        w.grid->OnContextCommand(ID_GRID_INSERT_ROWS);
        EXPECT_EQ(w.grid->Rows(), 2 + c.rows) << c.typed.toStdString();
    }
}
