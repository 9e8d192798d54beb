// Moving through the grid, selecting, editing and resizing, driven by keys and clicks.
#include <QAbstractItemView>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <functional>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "grid/CGridCellCombo.h"
#include "grid/CInPlaceEdit.h"
#include "grid/CComboEdit.h"
#include "grid/CInPlaceList.h"

using namespace grid;

using gridtest::GridWindow;

namespace {

// Null when no editor is open or when the editor is not a line edit, such as a combo list.
QLineEdit* OpenEditor(const CGridCtrl& grid)
{
    return qobject_cast<QLineEdit*>(grid.Editor());
}

}  // namespace

// A move that would leave the data area keeps the focus where it is and sends neither selection
// notice.
TEST(GridKeys, MovesStopAtTheEdgesWithoutNotifying)
{
    GridWindow w(6, 4);
    QSignalSpy changing(w.grid, &CGridCtrl::GN_SELCHANGING);
    QSignalSpy changed(w.grid, &CGridCtrl::GN_SELCHANGED);
    w.grid->SetFocusCellAt(5, 1);
    const struct {
        CellPos from;
        int key;
    } edges[] = {{{5, 1}, Qt::Key_Down}, {{1, 1}, Qt::Key_Up}, {{3, 1}, Qt::Key_Left}};
    // The edges are (5, 1), the last of 6 rows; (1, 1), the first row under the header; and (3,
    // 1), in the first column after column 0.
    for (const auto& e : edges) {
        w.grid->SetFocusCellAt(e.from.row, e.from.col);
        w.Key(e.key);
        EXPECT_EQ(w.grid->FocusCell(), e.from);
    }
    EXPECT_EQ(changing.count(), 0);
    EXPECT_EQ(changed.count(), 0);

    // The loop left the focus at (3, 1). One real move down reaches (4, 1) and sends exactly one
    // changed notice, naming row 4.
    w.Key(Qt::Key_Down);
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{4, 1}));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<GridNotify>().row, 4);
}

TEST(GridKeys, TabWrapsToTheNextVisibleRowAndStopsAtTheEnd)
{
    GridWindow w(6, 4);
    // Height 0 hides row 3.
    w.grid->SetRowHeightAt(3, 0);
    w.grid->SetFocusCellAt(2, 3);
    // Tab from (2, 3), the last column of 4, wraps to column 1 of the next visible row. It skips
    // hidden row 3 and lands on (4, 1), and Shift+Tab goes back the same way.
    w.Key(Qt::Key_Tab);
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{4, 1}));
    w.Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{2, 3}));
    // (5, 3) is the last cell: Tab stays there, and keyboard focus stays on the grid rather than
    // passing to another widget.
    w.grid->SetFocusCellAt(5, 3);
    w.Key(Qt::Key_Tab);
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{5, 3}));
    EXPECT_EQ(QApplication::focusWidget(), w.grid);
}

TEST(GridKeys, ShiftExtendsAndAPlainMoveCollapses)
{
    GridWindow w(10, 4);
    // The click sets (2, 2) as the anchor Shift+Down extends from. Three steps cover rows 2..5,
    // four cells.
    w.Click(2, 2);
    for (int i = 0; i < 3; ++i)
        w.Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{5, 2}));
    EXPECT_EQ(w.grid->SelectedBlock(), (CellBlock{2, 2, 5, 2}));
    EXPECT_EQ(w.grid->SelectedCount(), 4);
    // A plain Down moves one row and collapses the selection to the new focus cell.
    w.Key(Qt::Key_Down);
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{6, 2}));
    EXPECT_EQ(w.grid->SelectedBlock(), (CellBlock{6, 2, 6, 2}));
}

TEST(GridMouse, CtrlClickAddsAndRemovesCells)
{
    GridWindow w(8, 5);
    w.Click(2, 1);
    // Ctrl+click adds (4, 3) to the cell of the earlier click. A second Ctrl+click on (2, 1)
    // removes just that cell.
    w.Click(4, 3, Qt::ControlModifier);
    EXPECT_TRUE(w.grid->CellState(2, 1) & CELL_SELECTED);
    EXPECT_TRUE(w.grid->CellState(4, 3) & CELL_SELECTED);
    EXPECT_EQ(w.grid->SelectedCount(), 2);
    w.Click(2, 1, Qt::ControlModifier);
    EXPECT_FALSE(w.grid->CellState(2, 1) & CELL_SELECTED);
    EXPECT_EQ(w.grid->SelectedCount(), 1);

    // A header click selects the whole column below the headers.
    w.Click(0, 2);
    // Rows 1 to 7 are the data rows of the 8-row grid, and the header click leaves no focus cell.
    EXPECT_EQ(w.grid->SelectedBlock(), (CellBlock{1, 2, 7, 2}));
    EXPECT_EQ(w.grid->FocusCell(), CellPos{});
}

TEST(GridEdit, TypingReplacesAndEscapeKeepsTheOldText)
{
    GridWindow w(5, 4);
    w.grid->SetCellText(2, 2, QStringLiteral("12"));
    // State 0, so the modified checks below start clear.
    w.grid->SetCellState(2, 2, 0);
    QSignalSpy edited(w.grid, &CGridCtrl::WM_GRID_EDITED);
    w.Click(2, 2);

    // Typing a character opens the editor holding only that character, in place of the old text.
    w.Key(Qt::Key_5);
    QLineEdit* editor = OpenEditor(*w.grid);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("5"));
    // Escape closes the editor, keeps "12" and marks nothing, yet one edited notice still goes
    // out.
    w.Key(Qt::Key_Escape);
    EXPECT_EQ(w.grid->Editor(), nullptr);
    EXPECT_EQ(w.grid->CellText(2, 2), QStringLiteral("12"));
    EXPECT_FALSE(w.grid->CellState(2, 2) & CELL_MODIFIED);
    EXPECT_EQ(edited.count(), 1);

    // Typing then Return commits "5" and marks the cell.
    w.Key(Qt::Key_5);
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.grid->CellText(2, 2), QStringLiteral("5"));
    EXPECT_TRUE(w.grid->CellState(2, 2) & CELL_MODIFIED);

    // An accepted but unchanged text marks nothing, yet the parent still hears of the edit.
    w.grid->SetCellState(2, 2, w.grid->CellState(2, 2) & ~CELL_MODIFIED);
    w.Key(Qt::Key_F2);
    ASSERT_NE(OpenEditor(*w.grid), nullptr);
    w.Key(Qt::Key_Return);
    EXPECT_FALSE(w.grid->CellState(2, 2) & CELL_MODIFIED);
    // Three edited notices: the cancelled edit, the committed one and this unchanged one.
    EXPECT_EQ(edited.count(), 3);
}

TEST(GridEdit, TypedPunctuationIsTextEvenWhereItsCodeIsAKeys)
{
    // These characters share their codes with the page and arrow keys.
    GridWindow w(12, 4);
    int row = 1;  // a cell of its own for each, so that no two clicks make a double click
    for (char c : {'!', '"', '#', '$', '%', '&', '\'', '('}) {
        w.grid->SetCellText(row, 2, QStringLiteral("12"));
        w.Click(row, 2);
        // A char keyClick sends that character as typed text.
        QTest::keyClick(w.grid, c);
        QLineEdit* editor = OpenEditor(*w.grid);
        ASSERT_NE(editor, nullptr) << c;
        QTest::keyClick(editor, 'x');
        QTest::keyClick(editor, Qt::Key_Return);
        // The cell must hold the typed character followed by x. Each character opened the editor
        // as text rather than acting as a movement key.
        EXPECT_EQ(w.grid->CellText(row, 2), QString(QChar(char16_t(c))) + u'x') << c;
        ++row;
    }
}

TEST(GridEdit, CtrlArrowLeavesTheEditorAndOpensTheNextCell)
{
    GridWindow w(5, 4);
    w.grid->SetCellText(2, 2, QStringLiteral("12"));
    w.Click(2, 2);
    w.Key(Qt::Key_F2);
    QLineEdit* editor = OpenEditor(*w.grid);
    ASSERT_NE(editor, nullptr);
    // F2 puts the caret after the text, at 2 for "12", with nothing selected.
    EXPECT_EQ(editor->cursorPosition(), 2);
    EXPECT_FALSE(editor->hasSelectedText());
    w.Key(Qt::Key_Left);  // opened by F2: arrows move the caret
    EXPECT_EQ(editor->cursorPosition(), 1);
    EXPECT_EQ(w.grid->Editor(), editor);
    // Ctrl+Left ends this edit, moves to (2, 1) and opens a new editor there with its whole text
    // selected.
    w.Key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{2, 1}));
    QLineEdit* next = OpenEditor(*w.grid);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, editor);
    EXPECT_EQ(next->selectedText(), QStringLiteral("2,1"));
}

TEST(GridEdit, TabOnTheLastColumnContinuesOnTheNextRow)
{
    GridWindow w(5, 4);
    w.Click(2, 3);
    // Typing a on (2, 3), the last column, opens the editor. Tab commits it and moves to (3, 1),
    // opening that cell's editor with its text selected.
    w.Key(Qt::Key_A);
    w.Key(Qt::Key_Tab);
    EXPECT_EQ(w.grid->CellText(2, 3), QStringLiteral("a"));
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{3, 1}));
    ASSERT_NE(OpenEditor(*w.grid), nullptr);
    EXPECT_EQ(OpenEditor(*w.grid)->selectedText(), QStringLiteral("3,1"));
}

TEST(GridEdit, HandlersMayRefuseOrRollBack)
{
    GridWindow w(5, 4);
    w.grid->SetCellText(1, 1, QStringLiteral("old"));
    // Result -1 from the end-edit handler rolls every edit back.
    QObject::connect(w.grid, &CGridCtrl::GN_ENDEDIT, [](GridNotify& n) { n.result = -1; });
    // Result -1 at begin-edit for column 2 keeps any editor from opening there.
    QObject::connect(w.grid, &CGridCtrl::GN_BEGINEDIT, [](GridNotify& n) {
        if (n.col == 2)
            n.result = -1;
    });
    w.Click(1, 1);
    w.Key(Qt::Key_X);
    w.Key(Qt::Key_Return);
    // The typed x was rolled back, so the old text stays.
    EXPECT_EQ(w.grid->CellText(1, 1), QStringLiteral("old"));
    w.Click(1, 2);
    w.Key(Qt::Key_X);
    EXPECT_EQ(w.grid->Editor(), nullptr);

    // Read-only cells open no editor either.
    w.grid->SetCellState(3, 3, CELL_READONLY);
    w.Click(3, 3);
    w.Key(Qt::Key_X);
    EXPECT_EQ(w.grid->Editor(), nullptr);
}

TEST(GridEdit, InputMethodTextOpensTheEditorLikeAKey)
{
    GridWindow w(5, 4);
    w.Click(2, 2);
    // A commit string as delivered by an input method opens the editor holding that text, as a
    // typed key would.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("张"));
    QApplication::sendEvent(w.grid, &commit);
    QLineEdit* editor = OpenEditor(*w.grid);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("张"));
    // The editor's accessible description contains "2", which appears in the cell position (2, 2).
    EXPECT_TRUE(editor->accessibleDescription().contains(QStringLiteral("2")));
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.grid->CellText(2, 2), QStringLiteral("张"));
}

TEST(GridEdit, ComboCellOpensOnTheFirstMatchingOption)
{
    GridWindow w(5, 4, QSize(400, 300), 80, 22);
    const QStringList grades{QStringLiteral("一年级"), QStringLiteral("二年级"), QStringLiteral("三年级"),
                             QStringLiteral("三年级（下）这个选项的文字长得超过两百像素宽度")};
    // Row 1's "三" has matching options and row 2's "高三" has none. The long fourth option also
    // starts with 三 but comes after 三年级.
    for (const auto& [row, text] : {std::pair{1, QStringLiteral("三")}, std::pair{2, QStringLiteral("高三")}}) {
        w.grid->ChangeCellClass(row, 2, &CGridCellCombo::Class);
        w.grid->SetCellText(row, 2, text);
        static_cast<CGridCellCombo*>(w.grid->CellAt(row, 2))->SetComboOptions(grades);
    }
    w.Click(1, 2);
    // F2 on a combo cell opens the list editor, dropped at once, with the first matching option,
    // 三年级, chosen.
    w.Key(Qt::Key_F2);
    auto* list = qobject_cast<CInPlaceList*>(w.grid->Editor());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentText(), QStringLiteral("三年级"));
    EXPECT_TRUE(list->view()->isVisible());  // dropped at once
    // The dropped list is at most 200 pixels wide, though the fourth option's text is wider.
    EXPECT_LE(list->view()->window()->width(), 200);
    // The cell's edit window is the list's edit part.
    EXPECT_EQ(w.grid->CellAt(1, 2)->GetEditWnd(), static_cast<QWidget*>(list->EditPart()));
    // Return closes the list editor and stores the chosen option.
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.grid->Editor(), nullptr);
    EXPECT_EQ(w.grid->CellText(1, 2), QStringLiteral("三年级"));

    // No option matches: the text stays as it is.
    w.Click(2, 2);
    w.Key(Qt::Key_F2);
    list = qobject_cast<CInPlaceList*>(w.grid->Editor());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentText(), QStringLiteral("高三"));
}

TEST(GridMouse, DraggingADividerPastTheLeftEdgeHidesTheColumn)
{
    GridWindow w(5, 4, QSize(400, 300), 60, 20);
    // CellRect is dereferenced, so it must give a rectangle for header cell (0, 2).
    const QRect header = *w.grid->CellRect(0, 2);
    const QPoint divider(header.right(), header.center().y());
    // A press on the right edge of header (0, 2) starts column sizing.
    QTest::mousePress(w.grid->viewport(), Qt::LeftButton, {}, divider);
    EXPECT_EQ(w.grid->MouseMode(), CGridCtrl::MOUSE_SIZING_COL);
    // Dropping 20 pixels left of the column's left edge asks for a width below zero; it ends at 0,
    // which hides the column.
    QTest::mouseMove(w.grid->viewport(), QPoint(header.left() - 20, divider.y()));
    QTest::mouseRelease(w.grid->viewport(), Qt::LeftButton, {}, QPoint(header.left() - 20, divider.y()));
    EXPECT_EQ(w.grid->ColumnWidthAt(2), 0);

    // Double-clicking the divider where the hidden column sits does not show it again.
    const QRect next = *w.grid->CellRect(0, 3);
    // With column 2 at width 0, its right divider sits at column 3's left edge. A double click
    // there leaves the hidden column at 0.
    QTest::mouseDClick(w.grid->viewport(), Qt::LeftButton, {}, QPoint(next.left() + 1, next.center().y()));
    EXPECT_EQ(w.grid->ColumnWidthAt(2), 0);

    // Widening by drag.
    const QRect first = *w.grid->CellRect(0, 1);
    // Dragging column 1's right edge to 100 pixels past its left edge makes the column 100 wide.
    QTest::mousePress(w.grid->viewport(), Qt::LeftButton, {}, QPoint(first.right(), 5));
    QTest::mouseMove(w.grid->viewport(), QPoint(first.left() + 100, 5));
    QTest::mouseRelease(w.grid->viewport(), Qt::LeftButton, {}, QPoint(first.left() + 100, 5));
    EXPECT_EQ(w.grid->ColumnWidthAt(1), 100);
}

// Pictures of an open text editor and of a dropped combo list, for a person to look at.
TEST(GridPicture, OpenEditorAndDroppedComboList)
{
    GridWindow w(6, 4, QSize(360, 200), 100, 24);
    w.grid->SetCellText(1, 1, QStringLiteral("张三"));
    w.Click(1, 1);
    w.Key(Qt::Key_F2);
    ASSERT_NE(OpenEditor(*w.grid), nullptr);
    // insert puts 丰 at the caret, after 张三.
    OpenEditor(*w.grid)->insert(QStringLiteral("丰"));
    // Only the save must succeed; nothing compares the picture.
    ASSERT_TRUE(w.window->grab().save(QStringLiteral(TARNWELL_BINARY_DIR "/grid_editor.png")));
    w.Key(Qt::Key_Return);

    w.grid->ChangeCellClass(2, 2, &CGridCellCombo::Class);
    w.grid->SetCellText(2, 2, QStringLiteral("二"));
    static_cast<CGridCellCombo*>(w.grid->CellAt(2, 2))
        ->SetComboOptions({QStringLiteral("一年级"), QStringLiteral("二年级"), QStringLiteral("三年级"),
                           QStringLiteral("四年级"), QStringLiteral("五年级")});
    w.Click(2, 2);
    w.Key(Qt::Key_F2);
    auto* list = qobject_cast<CInPlaceList*>(w.grid->Editor());
    ASSERT_NE(list, nullptr);
    // The drop-down list's top-level window, which a grab of the main window leaves out.
    QWidget* popup = list->view()->window();
    ASSERT_TRUE(popup->isVisible());
    // The drop-down is a window of its own: lay it over the grid's picture where it shows.
    QImage picture = w.window->grab().toImage();
    QPainter painter(&picture);
    // Drawn at the popup's origin, mapped from global into window coordinates.
    painter.drawPixmap(w.window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    painter.end();
    ASSERT_TRUE(picture.save(QStringLiteral(TARNWELL_BINARY_DIR "/grid_combo.png")));
    // The list opened on 二年级, the first option starting with 二.
    EXPECT_EQ(list->currentText(), QStringLiteral("二年级"));
}

TEST(GridKeys, PagingHomeAndEndScrollAndMoveTheFocus)
{
    // 29 data rows of 20 pixels under a 20-pixel header in a 300-pixel view: a page is 14 rows,
    // and the view scrolls at most 300 pixels (15 rows).
    const struct {
        const char* name;
        CellPos from;
        int scrolled;  // vertical position before the key
        int key;
        Qt::KeyboardModifiers mods;
        CellPos to;
    } cases[] = {
        {"page down from the top", {1, 2}, 0, Qt::Key_PageDown, {}, {15, 2}},
        {"page down near the end moves as far as the view", {15, 2}, 280, Qt::Key_PageDown, {}, {16, 2}},
        {"page down at the end goes to the last row", {16, 2}, 300, Qt::Key_PageDown, {}, {29, 2}},
        {"page up", {29, 2}, 300, Qt::Key_PageUp, {}, {15, 2}},
        {"page up at the top goes to the first row", {5, 2}, 0, Qt::Key_PageUp, {}, {1, 2}},
        {"home", {5, 5}, 0, Qt::Key_Home, {}, {5, 1}},
        {"end", {5, 1}, 0, Qt::Key_End, {}, {5, 11}},
        {"ctrl+end", {5, 5}, 0, Qt::Key_End, Qt::ControlModifier, {29, 11}},
        {"ctrl+home", {29, 11}, 300, Qt::Key_Home, Qt::ControlModifier, {1, 1}},
    };
    // From row 1 at the top, a page of 14 rows lands on 15. At 280 only 20 pixels of scrolling
    // remain, so page down moves one row, to 16. At 300 the view cannot scroll, and page down goes
    // to the last row, 29. Page up from 29 moves 14 rows, to 15.
    for (const auto& c : cases) {
        // 30 rows and 12 columns make rows 1..29 and columns 1..11 the data, so End goes to column
        // 11 and Ctrl+End to (29, 11).
        GridWindow w(30, 12, QSize(800, 300), 60, 20);
        // The scroll position is set before the focus, matching each case's starting view.
        w.grid->verticalScrollBar()->setValue(c.scrolled);
        w.grid->SetFocusCellAt(c.from.row, c.from.col);
        w.Key(c.key, c.mods);
        EXPECT_EQ(w.grid->FocusCell(), c.to) << c.name << ": at " << w.grid->FocusCell().row << ","
                                             << w.grid->FocusCell().col;
        // Each target must end up in view and be the only selected cell.
        EXPECT_TRUE(w.grid->IsCellVisible(c.to.row, c.to.col)) << c.name;
        EXPECT_EQ(w.grid->SelectedBlock(), (CellBlock{c.to.row, c.to.col, c.to.row, c.to.col})) << c.name;
    }
}

TEST(GridMouse, ClicksDragsAndDoubleClicks)
{
    const struct {
        const char* name;
        std::function<void(const GridWindow&)> act;
        bool editorOpen;
        CellPos focus;
        CellBlock selected;  // minRow > maxRow: nothing selected
    } cases[] = {
        {"a press on the focus cell opens the editor on release",
         [](const GridWindow& w) {
             // The click makes (2, 2) the focus cell. A second press on it opens nothing until the
             // release.
             w.Click(2, 2);
             QTest::mousePress(w.grid->viewport(), Qt::LeftButton, {}, w.Centre(2, 2));
             EXPECT_EQ(w.grid->Editor(), nullptr);
             QTest::mouseRelease(w.grid->viewport(), Qt::LeftButton, {}, w.Centre(2, 2));
         },
         true, {2, 2}, {2, 2, 2, 2}},
        {"moving between press and release clears the selection instead",
         [](const GridWindow& w) {
             // The 5-pixel move between press and release ends with nothing selected and no focus
             // cell.
             w.Click(2, 2);
             QTest::mousePress(w.grid->viewport(), Qt::LeftButton, {}, w.Centre(2, 2));
             QTest::mouseMove(w.grid->viewport(), w.Centre(2, 2) + QPoint(5, 0));
             QTest::mouseRelease(w.grid->viewport(), Qt::LeftButton, {}, w.Centre(2, 2) + QPoint(5, 0));
         },
         false, {}, {6, 5, -1, -1}},
        {"a double click opens the editor",
         [](const GridWindow& w) {
             // What a double click delivers: press, release, press, double click, release.
             QWidget* v = w.grid->viewport();
             QTest::mousePress(v, Qt::LeftButton, {}, w.Centre(3, 3));
             QTest::mouseRelease(v, Qt::LeftButton, {}, w.Centre(3, 3));
             QTest::mousePress(v, Qt::LeftButton, {}, w.Centre(3, 3));
             QTest::mouseDClick(v, Qt::LeftButton, {}, w.Centre(3, 3));
             QTest::mouseRelease(v, Qt::LeftButton, {}, w.Centre(3, 3));
         },
         true, {3, 3}, {3, 3, 3, 3}},
        {"dragging selects a block",
         [](const GridWindow& w) {
             // Pressing (2, 1) and moving through (3, 2) to (4, 3) selects the block between them
             // and leaves the focus on the last cell.
             QTest::mousePress(w.grid->viewport(), Qt::LeftButton, {}, w.Centre(2, 1));
             QTest::mouseMove(w.grid->viewport(), w.Centre(3, 2));
             QTest::mouseMove(w.grid->viewport(), w.Centre(4, 3));
             QTest::mouseRelease(w.grid->viewport(), Qt::LeftButton, {}, w.Centre(4, 3));
         },
         false, {4, 3}, {2, 1, 4, 3}},
        {"shift+click stretches from the last click",
         [](const GridWindow& w) {
             // Shift+click stretches from (2, 2), the last plain click, to (5, 4).
             w.Click(2, 2);
             w.Click(5, 4, Qt::ShiftModifier);
         },
         false, {5, 4}, {2, 2, 5, 4}},
    };
    for (const auto& c : cases) {
        GridWindow w(6, 5);
        c.act(w);
        EXPECT_EQ(w.grid->Editor() != nullptr, c.editorOpen) << c.name;
        EXPECT_EQ(w.grid->FocusCell(), c.focus) << c.name;
        EXPECT_EQ(w.grid->SelectedBlock(), c.selected) << c.name;
        // When an editor is open, it shows the focus cell's text and holds the keyboard.
        if (auto* editor = OpenEditor(*w.grid)) {
            EXPECT_EQ(editor->text(), w.grid->CellText(c.focus.row, c.focus.col)) << c.name;
            EXPECT_EQ(QApplication::focusWidget(), editor) << c.name;
        }
    }
}

TEST(GridEdit, ChangingRowsOrColumnsEndsTheEditInItsCell)
{
    const struct {
        const char* name;
        std::function<void(CGridCtrl&)> change;
        int row;  // where the edited cell is afterwards
    } cases[] = {
        {"sort", [](CGridCtrl& g) { g.SortByColumn(1, false); }, 4},
        {"remove a row above", [](CGridCtrl& g) { g.RemoveRow(1); }, 1},
        {"delete rows from the menu",
         [](CGridCtrl& g) {
             g.SelectBlock(1, 1, 1, 3, false, true);
             g.OnContextCommand(ID_GRID_DELETE_ROWS);
         },
         1},
        {"more rows", [](CGridCtrl& g) { g.SetRows(8); }, 2},
        {"fewer columns", [](CGridCtrl& g) { g.SetColumns(3); }, 2},
        {"more columns", [](CGridCtrl& g) { g.SetColumns(6); }, 2},
        {"one fixed row more", [](CGridCtrl& g) { g.SetFixedRows(2); }, 2},
    };
    // Sorting column 1 descending orders rows "5,1" to "1,1", so the "2,1" row lands on row 4.
    // Removing row 1, or deleting it from the menu, moves row 2 up to row 1. The other changes
    // leave it on row 2.
    for (const auto& c : cases) {
        GridWindow w(6, 4);
        w.Click(2, 2);
        // Typing x opens the editor on (2, 2) with x not yet stored, and each change must store
        // it.
        w.Key(Qt::Key_X);
        ASSERT_NE(OpenEditor(*w.grid), nullptr) << c.name;
        c.change(*w.grid);
        EXPECT_EQ(w.grid->Editor(), nullptr) << c.name;
        EXPECT_EQ(w.grid->CellText(c.row, 2), QStringLiteral("x")) << c.name;
        // Column 1 still reads "2,1", so the stored x is in the row that was row 2.
        EXPECT_EQ(w.grid->CellText(c.row, 1), QStringLiteral("2,1")) << c.name;
        // The cell itself no longer counts as editing.
        EXPECT_FALSE(w.grid->CellAt(c.row, 2)->IsEditing()) << c.name;
        EXPECT_EQ(QApplication::focusWidget(), w.grid) << c.name;
        // The cell edits again where it went.
        w.grid->SetFocusCellAt(c.row, 2);
        w.Key(Qt::Key_F2);
        ASSERT_NE(OpenEditor(*w.grid), nullptr) << c.name;
        EXPECT_EQ(OpenEditor(*w.grid)->text(), QStringLiteral("x")) << c.name;
        w.Key(Qt::Key_Escape);
    }
}

TEST(GridEdit, EndingAnEditGivesTheKeyboardBackToTheGrid)
{
    GridWindow w(6, 4);
    // If focus left the grid when the editor closed, the B typed below would land in this edit.
    auto* other = new QLineEdit(w.window.get());  // next in the window's focus chain
    other->setGeometry(0, 0, 10, 10);
    other->show();
    w.grid->setFocus();
    w.Click(2, 2);
    w.Key(Qt::Key_A);
    ASSERT_NE(OpenEditor(*w.grid), nullptr);
    // StopEditing commits "a" and must hand the keyboard back to the grid.
    w.grid->StopEditing();
    EXPECT_EQ(w.grid->CellText(2, 2), QStringLiteral("a"));
    EXPECT_EQ(QApplication::focusWidget(), w.grid);
    w.Key(Qt::Key_B);
    ASSERT_NE(OpenEditor(*w.grid), nullptr);
    EXPECT_EQ(OpenEditor(*w.grid)->text(), QStringLiteral("b"));
    // B opened a new editor, and nothing reached the other edit.
    EXPECT_TRUE(other->text().isEmpty());
}

namespace {

// Three options: 三 matches the third and 一 the first.
const QStringList kGrades{QStringLiteral("一年级"), QStringLiteral("二年级"), QStringLiteral("三年级")};

CInPlaceList* OpenList(const CGridCtrl& grid)
{
    return qobject_cast<CInPlaceList*>(grid.Editor());
}

void MakeCombo(CGridCtrl& grid, int row, int col, const QString& text)
{
    grid.ChangeCellClass(row, col, &CGridCellCombo::Class);
    grid.SetCellText(row, col, text);
    // Clears the modified flag, so the checks see only what the combo edit marks.
    grid.SetCellState(row, col, grid.CellState(row, col) & ~CELL_MODIFIED);
    static_cast<CGridCellCombo*>(grid.CellAt(row, col))->SetComboOptions(kGrades);
}

}  // namespace

TEST(GridCombo, KeysWhileTheListIsDroppedEditTheText)
{
    const struct {
        const char* name;
        QString text;
        std::vector<int> keys;  // after F2, with the list dropped
        QString result;
        bool modified;
    } cases[] = {
        {"typed characters go to the text", QStringLiteral("高三"), {Qt::Key_X, Qt::Key_Return}, QStringLiteral("高三x"), true},
        {"backspace edits the text", QStringLiteral("高三"), {Qt::Key_Backspace, Qt::Key_Return}, QStringLiteral("高"), true},
        {"one Esc ends the edit and keeps the old text", QStringLiteral("三"), {Qt::Key_Escape}, QStringLiteral("三"), false},
        {"down then Enter picks from the list", QStringLiteral("一"), {Qt::Key_Down, Qt::Key_Return}, QStringLiteral("二年级"), true},
        {"an empty cell left with Enter stays empty", QString(), {Qt::Key_Return}, QString(), false},
        {"an empty cell left with Tab stays empty", QString(), {Qt::Key_Tab}, QString(), false},
    };
    for (const auto& c : cases) {
        GridWindow w(5, 4, QSize(400, 300), 80, 22);
        MakeCombo(*w.grid, 1, 2, c.text);
        w.Click(1, 2);
        w.Key(Qt::Key_F2);
        CInPlaceList* list = OpenList(*w.grid);
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_TRUE(list->view()->isVisible()) << c.name;
        // These keys are pressed while the list is dropped. Typed x and Backspace change the end
        // of the text, and one Esc ends the whole edit with the old text. Down from 一年级 then Enter
        // picks 二年级, and an empty cell left with Enter or Tab takes no option.
        for (int key : c.keys)
            w.Key(key);
        if (OpenList(*w.grid) == list)
            w.grid->StopEditing();  // Tab may have opened the next cell
        EXPECT_EQ(w.grid->CellText(1, 2), c.result) << c.name;
        EXPECT_EQ(bool(w.grid->CellState(1, 2) & CELL_MODIFIED), c.modified) << c.name;
        // No popup stays open after the edit ends.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.name;
    }
}

TEST(GridCombo, FirstKeysAndListWidth)
{
    GridWindow w(5, 4, QSize(500, 300), 80, 22);
    MakeCombo(*w.grid, 1, 2, QStringLiteral("三"));
    // Column 3 is 300 wide, wider than the 200-pixel cap on the list.
    w.grid->SetColumnWidthAt(3, 300);
    MakeCombo(*w.grid, 1, 3, QString());

    // Space typed on a combo cell is a character like any other: it replaces the text.
    w.Click(1, 2);
    w.Key(Qt::Key_Space);
    CInPlaceList* list = OpenList(*w.grid);
    ASSERT_NE(list, nullptr);
    // The list's text is the single space.
    EXPECT_EQ(list->currentText(), QStringLiteral(" "));
    w.Key(Qt::Key_Escape);
    // Escape keeps the old text.
    EXPECT_EQ(w.grid->CellText(1, 2), QStringLiteral("三"));

    // Tab arriving from the cell before selects the text and types nothing into it.
    w.Click(1, 1);
    // Typing A on (1, 1) opens its editor; Tab commits it and opens the combo at (1, 2).
    w.Key(Qt::Key_A);
    w.Key(Qt::Key_Tab);
    list = OpenList(*w.grid);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->EditPart(), nullptr);
    // The combo shows 三年级, the option matched by 三, wholly selected.
    EXPECT_EQ(list->EditPart()->selectedText(), QStringLiteral("三年级"));
    w.Key(Qt::Key_Escape);

    // A list dropped from a cell wider than 200 pixels is still at most 200 wide.
    w.Click(1, 3);
    w.Key(Qt::Key_F2);
    list = OpenList(*w.grid);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->view()->isVisible());
    EXPECT_LE(list->view()->window()->width(), 200);
    w.Key(Qt::Key_Escape);
    // Escape on an empty combo leaves it empty.
    EXPECT_EQ(w.grid->CellText(1, 3), QString());
}

TEST(GridMouse, DividersOfAScrolledGridSizeTheHeaders)
{
    const struct {
        const char* name;
        Qt::Orientation orientation;
    } cases[] = {{"column", Qt::Horizontal}, {"row", Qt::Vertical}};
    for (const auto& c : cases) {
        GridWindow w(40, 20, QSize(400, 300), 60, 20);
        const bool columns = c.orientation == Qt::Horizontal;
        // Scrolled so that the first data row or column shown is the sixth.
        if (columns)
            w.grid->horizontalScrollBar()->setValue(300);
        else
            w.grid->verticalScrollBar()->setValue(100);
        // Scrolling 300 pixels past columns 60 wide, or 100 pixels past rows 20 high, hides five
        // and shows the sixth first.
        ASSERT_EQ(columns ? w.grid->TopLeftNonFixedCell().col : w.grid->TopLeftNonFixedCell().row, 6) << c.name;
        // Just past the divider between the fixed header and the first one shown.
        const QPoint press = columns ? QPoint(61, 10) : QPoint(10, 21);
        // Column 0 is 60 wide and row 0 is 20 high. Dropping at 90 or 45 must size that header,
        // not the scrolled-off column or row before the sixth.
        const QPoint drop = columns ? QPoint(90, 10) : QPoint(10, 45);
        QTest::mousePress(w.grid->viewport(), Qt::LeftButton, {}, press);
        QTest::mouseMove(w.grid->viewport(), drop);
        QTest::mouseRelease(w.grid->viewport(), Qt::LeftButton, {}, drop);
        auto size = [&](int i) { return columns ? w.grid->ColumnWidthAt(i) : w.grid->RowHeightAt(i); };
        // The header becomes 90 or 45, and the following ones keep 60 or 20.
        EXPECT_EQ(size(0), columns ? 90 : 45) << c.name;
        for (int i = 1; i < 8; ++i)
            EXPECT_EQ(size(i), columns ? 60 : 20) << c.name << " " << i;
    }
}

TEST(GridMouse, DragScrollingStopsWhenTheGridLosesTheMouse)
{
    const struct {
        const char* name;
        std::function<void(GridWindow&, QWidget& otherWindow)> interrupt;
    } cases[] = {
        {"another control takes the focus",
         [](GridWindow& w, QWidget&) {
             auto* other = new QLineEdit(w.window.get());
             other->setGeometry(0, 0, 10, 10);
             other->show();
             other->setFocus();
         }},
        {"another window becomes active",
         [](GridWindow&, QWidget& otherWindow) {
             otherWindow.show();
             otherWindow.activateWindow();
             (void)QTest::qWaitForWindowActive(&otherWindow);
         }},
        {"the button is released elsewhere",
         [](GridWindow&, QWidget& otherWindow) {
             otherWindow.show();
             QTest::mouseRelease(&otherWindow, Qt::LeftButton, {}, QPoint(5, 5));
         }},
    };
    for (const auto& c : cases) {
        GridWindow w(200, 4);
        QWidget otherWindow;
        otherWindow.resize(50, 50);
        // A point 30 pixels below the viewport, where a held drag keeps scrolling down.
        const QPoint below(w.Centre(3, 2).x(), w.grid->viewport()->height() + 30);
        QTest::mousePress(w.grid->viewport(), Qt::LeftButton, {}, w.Centre(3, 2));
        QTest::mouseMove(w.grid->viewport(), below);
        // The wait lets the drag scroll run; the focus row passing 3 shows that it did.
        QTest::qWait(100);
        const int moving = w.grid->FocusCell().row;
        ASSERT_GT(moving, 3) << c.name << ": the drag does not scroll";
        c.interrupt(w, otherWindow);
        // A short wait lets the interruption take effect. Over the next 150 ms the focus row must
        // not move, and the mouse mode must be back to MOUSE_NOTHING.
        QTest::qWait(30);
        const int stopped = w.grid->FocusCell().row;
        QTest::qWait(150);
        EXPECT_EQ(w.grid->FocusCell().row, stopped) << c.name;
        EXPECT_EQ(w.grid->MouseMode(), CGridCtrl::MOUSE_NOTHING) << c.name;
        // Releases the button so no press is left over when the grid goes.
        QTest::mouseRelease(w.grid->viewport(), Qt::LeftButton, {}, below);
    }
}

TEST(GridMouse, WheelTravelBelowANotchAddsUp)
{
    // Three rows per notch of 120; rows are 20 pixels high.
    ASSERT_EQ(QApplication::wheelScrollLines(), 3);
    const struct {
        const char* name;
        std::vector<int> deltas;  // negative: towards the user, scrolling down
        int position;
    } cases[] = {
        {"one notch", {-120}, 60},
        {"four quarter notches", {-30, -30, -30, -30}, 60},
        {"fine steps of a touchpad", std::vector<int>(12, -10), 60},
        {"a third of a notch is one row", {-40}, 20},
        {"back and forth cancels", {-30, 30, -30, 30}, 0},
    };
    // A notch is 120 units for 3 rows of 20 pixels, which is 60 pixels. Four quarters or twelve
    // tenths add up to one notch, 40 is a third of a notch or one row (20), and opposite steps
    // cancel to 0.
    for (const auto& c : cases) {
        GridWindow w(60, 4);
        for (int delta : c.deltas) {
            // The event carries only an angle delta of (0, delta); its pixel delta is empty.
            QWheelEvent wheel(QPointF(50, 50), QPointF(w.grid->viewport()->mapToGlobal(QPoint(50, 50))), QPoint(),
                              QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(w.grid->viewport(), &wheel);
        }
        // ScrollPos is in pixels, so one notch reads 60.
        EXPECT_EQ(w.grid->ScrollPos(Qt::Vertical), c.position) << c.name;
    }
}
