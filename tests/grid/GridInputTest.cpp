// Moving through the grid, selecting, editing and resizing, driven by keys and clicks.
#include <QAbstractItemView>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPainter>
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

QLineEdit* OpenEditor(const CGridCtrl& grid)
{
    return qobject_cast<QLineEdit*>(grid.Editor());
}

}  // namespace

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
    for (const auto& e : edges) {
        w.grid->SetFocusCellAt(e.from.row, e.from.col);
        w.Key(e.key);
        EXPECT_EQ(w.grid->FocusCell(), e.from);
    }
    EXPECT_EQ(changing.count(), 0);
    EXPECT_EQ(changed.count(), 0);

    w.Key(Qt::Key_Down);
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{4, 1}));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<GridNotify>().row, 4);
}

TEST(GridKeys, TabWrapsToTheNextVisibleRowAndStopsAtTheEnd)
{
    GridWindow w(6, 4);
    w.grid->SetRowHeightAt(3, 0);
    w.grid->SetFocusCellAt(2, 3);
    w.Key(Qt::Key_Tab);
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{4, 1}));
    w.Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{2, 3}));
    w.grid->SetFocusCellAt(5, 3);
    w.Key(Qt::Key_Tab);
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{5, 3}));
    EXPECT_EQ(QApplication::focusWidget(), w.grid);
}

TEST(GridKeys, ShiftExtendsAndAPlainMoveCollapses)
{
    GridWindow w(10, 4);
    w.Click(2, 2);
    for (int i = 0; i < 3; ++i)
        w.Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{5, 2}));
    EXPECT_EQ(w.grid->SelectedBlock(), (CellBlock{2, 2, 5, 2}));
    EXPECT_EQ(w.grid->SelectedCount(), 4);
    w.Key(Qt::Key_Down);
    EXPECT_EQ(w.grid->FocusCell(), (CellPos{6, 2}));
    EXPECT_EQ(w.grid->SelectedBlock(), (CellBlock{6, 2, 6, 2}));
}

TEST(GridMouse, CtrlClickAddsAndRemovesCells)
{
    GridWindow w(8, 5);
    w.Click(2, 1);
    w.Click(4, 3, Qt::ControlModifier);
    EXPECT_TRUE(w.grid->CellState(2, 1) & CELL_SELECTED);
    EXPECT_TRUE(w.grid->CellState(4, 3) & CELL_SELECTED);
    EXPECT_EQ(w.grid->SelectedCount(), 2);
    w.Click(2, 1, Qt::ControlModifier);
    EXPECT_FALSE(w.grid->CellState(2, 1) & CELL_SELECTED);
    EXPECT_EQ(w.grid->SelectedCount(), 1);

    // A header click selects the whole column below the headers.
    w.Click(0, 2);
    EXPECT_EQ(w.grid->SelectedBlock(), (CellBlock{1, 2, 7, 2}));
    EXPECT_EQ(w.grid->FocusCell(), CellPos{});
}

TEST(GridEdit, TypingReplacesAndEscapeKeepsTheOldText)
{
    GridWindow w(5, 4);
    w.grid->SetCellText(2, 2, QStringLiteral("12"));
    w.grid->SetCellState(2, 2, 0);
    QSignalSpy edited(w.grid, &CGridCtrl::WM_GRID_EDITED);
    w.Click(2, 2);

    w.Key(Qt::Key_5);
    QLineEdit* editor = OpenEditor(*w.grid);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("5"));
    w.Key(Qt::Key_Escape);
    EXPECT_EQ(w.grid->Editor(), nullptr);
    EXPECT_EQ(w.grid->CellText(2, 2), QStringLiteral("12"));
    EXPECT_FALSE(w.grid->CellState(2, 2) & CELL_MODIFIED);
    EXPECT_EQ(edited.count(), 1);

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
    EXPECT_EQ(edited.count(), 3);
}

TEST(GridEdit, CtrlArrowLeavesTheEditorAndOpensTheNextCell)
{
    GridWindow w(5, 4);
    w.grid->SetCellText(2, 2, QStringLiteral("12"));
    w.Click(2, 2);
    w.Key(Qt::Key_F2);
    QLineEdit* editor = OpenEditor(*w.grid);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->cursorPosition(), 2);
    EXPECT_FALSE(editor->hasSelectedText());
    w.Key(Qt::Key_Left);  // opened by F2: arrows move the caret
    EXPECT_EQ(editor->cursorPosition(), 1);
    EXPECT_EQ(w.grid->Editor(), editor);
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
    QObject::connect(w.grid, &CGridCtrl::GN_ENDEDIT, [](GridNotify& n) { n.result = -1; });
    QObject::connect(w.grid, &CGridCtrl::GN_BEGINEDIT, [](GridNotify& n) {
        if (n.col == 2)
            n.result = -1;
    });
    w.Click(1, 1);
    w.Key(Qt::Key_X);
    w.Key(Qt::Key_Return);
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
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("张"));
    QApplication::sendEvent(w.grid, &commit);
    QLineEdit* editor = OpenEditor(*w.grid);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("张"));
    EXPECT_TRUE(editor->accessibleDescription().contains(QStringLiteral("2")));
    w.Key(Qt::Key_Return);
    EXPECT_EQ(w.grid->CellText(2, 2), QStringLiteral("张"));
}

TEST(GridEdit, ComboCellOpensOnTheFirstMatchingOption)
{
    GridWindow w(5, 4, QSize(400, 300), 80, 22);
    const QStringList grades{QStringLiteral("一年级"), QStringLiteral("二年级"), QStringLiteral("三年级"),
                             QStringLiteral("三年级（下）这个选项的文字长得超过两百像素宽度")};
    for (const auto& [row, text] : {std::pair{1, QStringLiteral("三")}, std::pair{2, QStringLiteral("高三")}}) {
        w.grid->ChangeCellClass(row, 2, &CGridCellCombo::Class);
        w.grid->SetCellText(row, 2, text);
        static_cast<CGridCellCombo*>(w.grid->CellAt(row, 2))->SetComboOptions(grades);
    }
    w.Click(1, 2);
    w.Key(Qt::Key_F2);
    auto* list = qobject_cast<CInPlaceList*>(w.grid->Editor());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentText(), QStringLiteral("三年级"));
    EXPECT_TRUE(list->view()->isVisible());  // dropped at once
    EXPECT_LE(list->view()->window()->width(), 200);
    EXPECT_EQ(w.grid->CellAt(1, 2)->GetEditWnd(), static_cast<QWidget*>(list->EditPart()));
    w.Key(Qt::Key_Escape);  // closes the drop-down
    if (w.grid->Editor())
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
    const QRect header = *w.grid->CellRect(0, 2);
    const QPoint divider(header.right(), header.center().y());
    QTest::mousePress(w.grid->viewport(), Qt::LeftButton, {}, divider);
    EXPECT_EQ(w.grid->MouseMode(), CGridCtrl::MOUSE_SIZING_COL);
    QTest::mouseMove(w.grid->viewport(), QPoint(header.left() - 20, divider.y()));
    QTest::mouseRelease(w.grid->viewport(), Qt::LeftButton, {}, QPoint(header.left() - 20, divider.y()));
    EXPECT_EQ(w.grid->ColumnWidthAt(2), 0);

    // Double-clicking the divider where the hidden column sits does not show it again.
    const QRect next = *w.grid->CellRect(0, 3);
    QTest::mouseDClick(w.grid->viewport(), Qt::LeftButton, {}, QPoint(next.left() + 1, next.center().y()));
    EXPECT_EQ(w.grid->ColumnWidthAt(2), 0);

    // Widening by drag.
    const QRect first = *w.grid->CellRect(0, 1);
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
    OpenEditor(*w.grid)->insert(QStringLiteral("丰"));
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
    QWidget* popup = list->view()->window();
    ASSERT_TRUE(popup->isVisible());
    // The drop-down is a window of its own: lay it over the grid's picture where it shows.
    QImage picture = w.window->grab().toImage();
    QPainter painter(&picture);
    painter.drawPixmap(w.window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    painter.end();
    ASSERT_TRUE(picture.save(QStringLiteral(TARNWELL_BINARY_DIR "/grid_combo.png")));
    EXPECT_EQ(list->currentText(), QStringLiteral("二年级"));
}
