// The grid's storage rules, layout arithmetic, scrolling and its picture.
#include <QFile>
#include <functional>
#include <new>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "grid/CGridCellCombo.h"
#include "grid/CGridCtrl.h"
#include "grid/CTitleTip.h"
#include "support/ScriptedPrompter.h"

using namespace grid;

using gridtest::GridWindow;

namespace {

// Builds a grid with no window. The fixed counts are set last, so the header states checked below
// come from those calls acting on cells that already exist.
std::unique_ptr<CGridCtrl> MakeGrid(int rows, int cols, int fixedRows = 1, int fixedCols = 1)
{
    auto grid = std::make_unique<CGridCtrl>();
    grid->SetRows(rows);
    grid->SetColumns(cols);
    grid->SetFixedRows(fixedRows);
    grid->SetFixedColumns(fixedCols);
    return grid;
}

}  // namespace

TEST(GridModel, FixedRowsAndColumnsCarryTheirStateBits)
{
    auto grid = MakeGrid(5, 5);
    const struct {
        int row, col;
        uint32_t state;
    } cases[] = {{0, 0, 0x70}, {0, 3, 0x30}, {3, 0, 0x50}, {3, 3, 0x00}};
    for (const auto& c : cases)
        EXPECT_EQ(grid->CellState(c.row, c.col), c.state) << c.row << "," << c.col;

    // Cells made later by the factory take their bits from the counts of that moment.
    grid->SetColumns(6);
    // Column 5 is created while one row is fixed, so its row-0 cell gets the header bits and its
    // row-2 cell gets none.
    EXPECT_EQ(grid->CellState(0, 5), 0x30u);
    EXPECT_EQ(grid->CellState(2, 5), 0u);

    // Growing the fixed rows beyond the row count grows the grid first.
    auto small = MakeGrid(1, 3, 0, 0);
    // One row exists but two are asked to be fixed. The call still succeeds, adds row 1 as a fixed
    // row, and leaves out the fixed-column bit because no column is fixed.
    EXPECT_TRUE(small->SetFixedRows(2));
    EXPECT_EQ(small->Rows(), 2);
    EXPECT_EQ(small->CellState(1, 1), CELL_FIXED | CELL_FIXEDROW);
}

TEST(GridModel, ShrinkingFixedRowsResetsColoursButKeepsTexts)
{
    auto grid = MakeGrid(4, 3);
    grid->SetCellText(0, 2, QStringLiteral("姓名"));
    grid->CellAt(0, 2)->SetBackClr(GridRgb(255, 0, 0));
    grid->CellAt(0, 0)->SetBackClr(GridRgb(0, 255, 0));
    // With no fixed rows, row 0 becomes a data row. The text stays, but the header colour is
    // dropped back to COLOR_DEFAULT.
    ASSERT_TRUE(grid->SetFixedRows(0));
    EXPECT_EQ(grid->CellText(0, 2), QStringLiteral("姓名"));
    EXPECT_EQ(grid->CellAt(0, 2)->GetBackClr(), COLOR_DEFAULT);
    EXPECT_EQ(grid->CellState(0, 2) & (CELL_FIXED | CELL_FIXEDROW), 0u);
    // In a fixed column the cell stays fixed (as a column header) and keeps its colour.
    EXPECT_EQ(grid->CellState(0, 0) & (CELL_FIXED | CELL_FIXEDCOL | CELL_FIXEDROW), CELL_FIXED | CELL_FIXEDCOL);
    EXPECT_EQ(grid->CellAt(0, 0)->GetBackClr(), GridRgb(0, 255, 0));
}

TEST(GridModel, DefaultsResolveByCategory)
{
    auto grid = MakeGrid(3, 3);
    CGridCellBase* header = grid->CellAt(0, 1);
    CGridCellBase* data = grid->CellAt(1, 1);
    // The first argument tells whether the cell is in a fixed row and the second whether it is in
    // a fixed column. The four calls cover header, corner, row label and data cell.
    EXPECT_EQ(header->GetDefaultCell(), grid->DefaultCellFor(true, false));
    EXPECT_EQ(grid->CellAt(0, 0)->GetDefaultCell(), grid->DefaultCellFor(true, true));
    EXPECT_EQ(grid->CellAt(1, 0)->GetDefaultCell(), grid->DefaultCellFor(false, true));
    EXPECT_EQ(data->GetDefaultCell(), grid->DefaultCellFor(false, false));
    // Every factory-made cell carries an explicit format; margin and font come from the default.
    EXPECT_EQ(data->GetFormat(), 0x8824u);
    EXPECT_EQ(data->GetMargin(), grid->DefaultCellFor(false, false)->GetMargin());
    EXPECT_TRUE(data->IsDefaultFont());
    QFont bold = data->GetFontObject();
    bold.setBold(true);
    data->SetFont(&bold);
    EXPECT_FALSE(data->IsDefaultFont());
    EXPECT_TRUE(grid->CellAt(1, 2)->IsDefaultFont());
}

TEST(GridModel, SetRowsZeroThenFiveGivesFreshUnfixedCells)
{
    auto grid = MakeGrid(4, 3);
    grid->SetCellText(2, 2, QStringLiteral("x"));
    // Emptying the rows also drops the fixed row count to 0. Rows added afterwards are therefore
    // plain, empty and unmarked, while column 0 stays a fixed column.
    ASSERT_TRUE(grid->SetRows(0));
    EXPECT_EQ(grid->FixedRows(), 0);
    ASSERT_TRUE(grid->SetRows(5));
    EXPECT_EQ(grid->Rows(), 5);
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(grid->CellText(r, 2), QString());
        EXPECT_EQ(grid->CellState(r, 2), 0u);
    }
    EXPECT_EQ(grid->CellState(0, 0), CELL_FIXED | CELL_FIXEDCOL);
}

TEST(GridModel, RemovingRowsMovesOrClearsTheFocusCell)
{
    auto grid = MakeGrid(8, 3);
    grid->SetFocusCellAt(5, 1);
    // Focus is on row 5. Removing row 2 moves it to row 4, and the CELL_FOCUSED bit moves with it.
    ASSERT_TRUE(grid->RemoveRow(2));
    EXPECT_EQ(grid->FocusCell(), (CellPos{4, 1}));
    EXPECT_TRUE(grid->CellState(4, 1) & CELL_FOCUSED);
    ASSERT_TRUE(grid->RemoveRow(4));
    // Removing the focused row itself leaves no focus cell at all. That makes 6 rows, so index 6
    // is out of range and RemoveRow refuses it.
    EXPECT_EQ(grid->FocusCell(), CellPos{});
    EXPECT_EQ(grid->Rows(), 6);
    EXPECT_FALSE(grid->RemoveRow(6));

    // Several at once end where one-by-one removal would.
    for (int r = 1; r < 6; ++r)
        grid->SetCellText(r, 1, QString::number(r));
    grid->SetFocusCellAt(5, 1);
    grid->SelectBlock(1, 1, 2, 2, false, true);
    // The indexes are not in order, and all three lie above the focus on row 5. Rows "1", "2" and
    // "4" go, leaving "3" and "5" on rows 1 and 2, and the focus moves from 5 to 2. The selected
    // block covered only rows 1 and 2, so nothing stays selected.
    ASSERT_TRUE(grid->RemoveRows({4, 1, 2}));
    EXPECT_EQ(grid->Rows(), 3);
    EXPECT_EQ(grid->CellText(1, 1), QStringLiteral("3"));
    EXPECT_EQ(grid->CellText(2, 1), QStringLiteral("5"));
    EXPECT_EQ(grid->FocusCell(), (CellPos{2, 1}));
    EXPECT_EQ(grid->SelectedCount(), 0);
}

TEST(GridModel, TextChangesEndTheSortOrderOfTheirColumnOnly)
{
    auto grid = MakeGrid(4, 4);
    grid->SortByColumn(2, true);
    ASSERT_EQ(grid->SortColumn(), 2);
    // Column 3 is not the sort column, so the sort order stays. Editing column 2 ends it (-1) and
    // marks both the cell and the grid modified.
    grid->SetCellText(1, 3, QStringLiteral("a"));
    EXPECT_EQ(grid->SortColumn(), 2);
    grid->SetCellText(1, 2, QStringLiteral("b"));
    EXPECT_EQ(grid->SortColumn(), -1);
    EXPECT_TRUE(grid->CellState(1, 2) & CELL_MODIFIED);
    EXPECT_TRUE(grid->IsModified());
}

TEST(GridModel, OutOfRangeAccessChangesNothing)
{
    auto grid = MakeGrid(3, 3);
    EXPECT_EQ(grid->CellText(-1, 0), QString());
    EXPECT_EQ(grid->CellText(0, 3), QString());
    EXPECT_EQ(grid->CellAt(3, 0), nullptr);
    EXPECT_FALSE(grid->SetCellText(0, 3, QStringLiteral("x")));
    EXPECT_FALSE(grid->SetCellState(-1, 1, CELL_SELECTED));
    EXPECT_EQ(grid->CellState(9, 9), 0u);
    // Sizes of rows or columns that do not exist come back as -1.
    EXPECT_EQ(grid->RowHeightAt(3), -1);
    EXPECT_EQ(grid->ColumnWidthAt(-1), -1);
    EXPECT_FALSE(grid->SetColumnWidthAt(3, 10));
    // Row 1 exists, but a negative height is still refused.
    EXPECT_FALSE(grid->SetRowHeightAt(1, -1));
    EXPECT_FALSE(grid->ApplyItem(GridItem{.row = 5, .col = 0, .mask = ITEM_TEXT}));
    EXPECT_FALSE(grid->ChangeCellClass(0, 7, &CGridCellCombo::Class));
    EXPECT_EQ(grid->SelectedCount(), 0);
}

TEST(GridModel, ApplyItemMarksFirstThenSetsFieldsInOrder)
{
    auto grid = MakeGrid(3, 3);
    GridItem item;
    item.row = 1;
    item.col = 1;
    item.mask = ITEM_TEXT | ITEM_STATE | ITEM_BACKCOLOR | ITEM_FORMAT;
    item.text = QStringLiteral("张三");
    item.state = CELL_SELECTED | CELL_READONLY;  // replaces the modified mark set just before
    item.backClr = GridRgb(255, 0, 0);
    item.format = DT_CENTER;
    // ApplyItem marks the cell modified before writing the state. The final state therefore lacks
    // CELL_MODIFIED, yet IsModified stays true.
    ASSERT_TRUE(grid->ApplyItem(item));
    EXPECT_EQ(grid->CellText(1, 1), QStringLiteral("张三"));
    EXPECT_EQ(grid->CellState(1, 1), CELL_SELECTED | CELL_READONLY);
    EXPECT_EQ(grid->SelectedCount(), 1);  // the selected set follows the state
    EXPECT_EQ(grid->CellAt(1, 1)->GetBackClr(), GridRgb(255, 0, 0));
    EXPECT_EQ(grid->CellAt(1, 1)->GetFormat(), DT_CENTER);
    EXPECT_TRUE(grid->IsModified());
}

TEST(GridModel, ChangeCellClassKeepsTextAndAttributes)
{
    auto grid = MakeGrid(3, 3);
    grid->SetCellText(1, 2, QStringLiteral("三年级"));
    grid->CellAt(1, 2)->SetBackClr(GridRgb(255, 0, 0));
    grid->SetCellState(1, 2, CELL_SELECTED | CELL_MODIFIED);
    // Replaces the cell object with one of the combo class, carrying over its text, colour, state
    // and grid. Because the state comes along, the selected count stays 1. A null class is
    // refused.
    ASSERT_TRUE(grid->ChangeCellClass(1, 2, &CGridCellCombo::Class));
    auto* combo = dynamic_cast<CGridCellCombo*>(grid->CellAt(1, 2));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetText(), QStringLiteral("三年级"));
    EXPECT_EQ(combo->GetBackClr(), GridRgb(255, 0, 0));
    EXPECT_EQ(combo->GetState(), CELL_SELECTED | CELL_MODIFIED);
    EXPECT_EQ(combo->GetGrid(), grid.get());
    EXPECT_EQ(grid->SelectedCount(), 1);
    EXPECT_FALSE(grid->ChangeCellClass(1, 2, nullptr));
}

TEST(GridModel, CellObjectsFollowTheirRowsAndSnapshotsKeepTheirTexts)
{
    auto grid = MakeGrid(5, 3);
    const QString names[] = {QString(), QStringLiteral("丁"), QStringLiteral("甲"), QStringLiteral("丙"),
                             QStringLiteral("乙")};
    for (int r = 1; r < 5; ++r)
        grid->SetCellText(r, 1, names[r]);
    ASSERT_TRUE(grid->ChangeCellClass(2, 2, &CGridCellCombo::Class));  // on the "甲" row
    auto* combo = dynamic_cast<CGridCellCombo*>(grid->CellAt(2, 2));
    ASSERT_NE(combo, nullptr);
    combo->SetText(QStringLiteral("三年级"));
    combo->SetComboOptions({QStringLiteral("三年级")});
    grid->CellAt(4, 2)->SetBackClr(GridRgb(255, 0, 0));  // on the "乙" row
    // The snapshot holds copies of the texts, so the sort and removal below do not touch it.
    const GridTextSnapshot before = grid->TextSnapshot();

    grid->SortByColumn(1, true);  // GBK order: 丙 丁 甲 乙
    const int comboRow = 3;
    EXPECT_EQ(grid->CellText(comboRow, 1), QStringLiteral("甲"));
    // Sorting moves cell objects, not texts. The combo pointer now sits on row 3 with the 甲 row,
    // and row 2 holds an ordinary cell.
    EXPECT_EQ(grid->CellAt(comboRow, 2), combo);
    EXPECT_EQ(combo->GetText(), QStringLiteral("三年级"));
    combo->SetText(QStringLiteral("四年级"));  // writes to the row it stands in now
    EXPECT_EQ(grid->CellText(comboRow, 2), QStringLiteral("四年级"));
    // 乙 sorts last, so the red cell stays on row 4.
    EXPECT_EQ(grid->CellAt(4, 2)->GetBackClr(), GridRgb(255, 0, 0));
    EXPECT_EQ(dynamic_cast<CGridCellCombo*>(grid->CellAt(2, 2)), nullptr);

    ASSERT_TRUE(grid->RemoveRow(1));
    // Removing row 1 (丙) shifts every row up by one. The combo goes to row 2 and the red cell to
    // row 3.
    EXPECT_EQ(grid->CellAt(comboRow - 1, 2), combo);
    EXPECT_EQ(combo->GetText(), QStringLiteral("四年级"));
    EXPECT_EQ(grid->CellAt(3, 2)->GetBackClr(), GridRgb(255, 0, 0));

    // The snapshot taken before all this still shows the grid as it was.
    for (int r = 1; r < 5; ++r)
        EXPECT_EQ(before.Text(r, 1), names[r]) << r;
    EXPECT_EQ(before.Text(2, 2), QStringLiteral("三年级"));
    EXPECT_EQ(before.Rows(), 5);
}

TEST(GridModel, FittingSkipsHiddenColumns)
{
    auto grid = MakeGrid(3, 3);
    grid->SetCellText(1, 1, QStringLiteral("一段很长很长的文字"));
    grid->SetColumnWidthAt(2, 0);
    // A column of width 0 cannot be fitted, and the call leaves its width at 0.
    EXPECT_FALSE(grid->FitColumn(2));
    EXPECT_EQ(grid->ColumnWidthAt(2), 0);
    ASSERT_TRUE(grid->FitColumn(1));
    EXPECT_GT(grid->ColumnWidthAt(1), QFontMetrics(grid->CellAt(1, 1)->GetFontObject())
                                          .horizontalAdvance(grid->CellText(1, 1)));
}

TEST(GridLayout, ScrollRangeOfAHundredPixelHighGrid)
{
    // One fixed row of 20 and ten data rows of 20 in a client area 100 pixels high.
    GridWindow w(11, 3, QSize(300, 100), 60, 20);
    EXPECT_EQ(w.grid->viewport()->height(), 100);
    // There are 11 rows of 20, 220 in all, and the fixed row takes 20. That leaves 200 scrollable
    // pixels, which gives a maximum of 200-1=199. The page is the 100-pixel client area minus the
    // 20-pixel header, so 80.
    EXPECT_EQ(w.grid->ScrollMaximum(Qt::Vertical), 199);
    EXPECT_EQ(w.grid->ScrollPage(Qt::Vertical), 80);
    EXPECT_EQ(w.grid->ScrollMaximum(Qt::Horizontal), 0);
    const CellBlock visible = w.grid->VisibleNonFixedBlock();
    EXPECT_EQ(visible.minRow, 1);
    // Data rows start at y 20, 40, 60 and 80. Row 5 would start at y 100, just outside the client
    // area.
    EXPECT_EQ(visible.maxRow, 4);  // four data rows start inside the client area
    EXPECT_FALSE(w.grid->IsCellVisible(5, 1));

    // Scrolling to the end shows the last rows.
    w.grid->ScrollBy(Qt::Vertical, 3);
    EXPECT_EQ(w.grid->TopLeftNonFixedCell().row, 7);
    EXPECT_TRUE(w.grid->IsCellVisible(10, 1));
    // Once row 7 is at the top, row 6 lies scrolled out above it, so it has no rectangle.
    EXPECT_FALSE(w.grid->CellRect(6, 1).has_value());
}

TEST(GridLayout, HiddenRowsAndColumnsTakeNoRoom)
{
    GridWindow w(30, 6, QSize(300, 200), 50, 20);
    w.grid->SetColumnWidthAt(2, 0);
    w.grid->SetRowHeightAt(1, 0);
    const QRect c1 = *w.grid->CellRect(3, 1);
    const QRect c3 = *w.grid->CellRect(3, 3);
    // QRect::right() is left+width-1, so +1 is the first pixel after column 1.
    EXPECT_EQ(c3.left(), c1.right() + 1);  // the neighbours touch
    EXPECT_EQ(w.grid->CellRect(3, 2)->width(), 0);
    // Column 2 has zero width, so it catches no point. One pixel past column 1 is already in
    // column 3.
    EXPECT_EQ(w.grid->CellFromPoint(QPoint(c1.right() + 2, c1.center().y())), (CellPos{3, 3}));
    // The header fills y 0 to 19. Hidden row 1 adds nothing, so row 2 starts at 20.
    EXPECT_EQ(w.grid->CellRect(2, 1)->top(), 20);  // row 1 is hidden: row 2 follows the header

    // A line down from the top skips the hidden row and scrolls by the next one's height.
    w.grid->SetRowHeightAt(2, 35);
    w.grid->ScrollBy(Qt::Vertical, 1);
    // The position grows by 35, which is row 2's own height. Hidden row 1 is passed over and
    // counts as nothing.
    EXPECT_EQ(w.grid->ScrollPos(Qt::Vertical), 35);
    EXPECT_EQ(w.grid->TopLeftNonFixedCell().row, 3);

    // EnsureCellVisible brings a far cell in.
    w.grid->EnsureCellVisible(29, 5);
    EXPECT_TRUE(w.grid->IsCellVisible(29, 5));
    EXPECT_TRUE(w.grid->CellRect(29, 5)->bottom() < w.grid->viewport()->height());
}

// Renders a small grid with every kind of cell appearance for a person to look at.
TEST(GridPicture, RendersHeadersColoursFocusSelectionAndChineseText)
{
    GridWindow w(8, 6, QSize(520, 200), 80, 24);
    CGridCtrl& g = *w.grid;
    const QStringList headers{QStringLiteral("序号"), QStringLiteral("姓名"), QStringLiteral("隐藏"),
                              QStringLiteral("身份证号"), QStringLiteral("年级"), QStringLiteral("备注")};
    for (int c = 0; c < 6; ++c)
        g.SetCellText(0, c, headers[c]);
    for (int r = 1; r < 8; ++r) {
        g.SetCellText(r, 0, QString::number(r));
        g.CellAt(r, 0)->SetTextClr(GridRgb(0, 0, 255));
    }
    g.SetColumnWidthAt(2, 0);
    g.SetColumnWidthAt(3, 140);
    g.SetCellText(1, 1, QStringLiteral("张三"));
    g.SetCellText(2, 1, QStringLiteral("李四 & 王五"));
    // Texts written after this sort land on whatever rows it left. The checks below therefore go
    // by row number and do not depend on which names ended up where.
    g.SortByColumn(1, true);
    g.SetCellText(1, 3, QStringLiteral("44030419800101001X"));
    g.CellAt(1, 3)->SetBackClr(GridRgb(255, 0, 0));
    g.SetCellText(2, 3, QStringLiteral("440304198001010028"));
    g.CellAt(2, 3)->SetBackClr(GridRgb(0, 255, 0));
    g.SetCellText(3, 5, QStringLiteral("这是一段放不下的很长的备注文字"));
    g.ChangeCellClass(4, 4, &CGridCellCombo::Class);
    g.SetCellText(4, 4, QStringLiteral("三年级"));
    // Selects rows 5 to 6 and columns 3 to 4. Cell (5,4), sampled below, lies inside the block.
    g.SelectBlock(5, 3, 6, 4, true, true);
    g.SetFocusCellAt(3, 1);
    const QImage image = g.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The image is written to the build directory so a person can look at it. Saving must succeed.
    const QString path = QStringLiteral(TARNWELL_BINARY_DIR "/grid_picture.png");
    ASSERT_TRUE(image.save(path));
    // The red and green cells are painted in their colours.
    EXPECT_EQ(image.pixelColor(g.CellRect(1, 3)->center() + QPoint(60, 0)), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(g.CellRect(2, 3)->center() + QPoint(60, 0)), QColor(0, 255, 0));
    // The selected cells are painted in the highlight colour.
    EXPECT_EQ(image.pixelColor(g.CellRect(5, 4)->center() + QPoint(30, 0)),
              g.palette().color(QPalette::Highlight));
}

namespace {

// The pixels of `image` that differ from `background`, cut to their bounding box.
QImage Ink(const QImage& image, const QColor& background)
{
    // The box grows by one pixel for each pixel unlike the background. If no pixel differs, the
    // box stays empty and the copy is a null image, which the caller asserts against.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background)
                box |= QRect(x, y, 1, 1);
    // Both crops end in the same format before they are compared.
    return image.copy(box).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// The grid puts a cell's text together from glyphs it keeps per character: it must look exactly
// as the toolkit draws the same text, Chinese, digits and full-width punctuation alike.
TEST(GridPicture, CellTextsLookAsTheToolkitDrawsThem)
{
    const QString texts[] = {QStringLiteral("张三12"), QStringLiteral("440304198001010028"),
                             QStringLiteral("（全角）、。"), QStringLiteral("李四 & 王五")};
    for (const QString& text : texts) {
        // Each text gets a fresh window with a 240-pixel column, wide enough for the longest text.
        GridWindow w(3, 3, QSize(800, 100), 240, 24);
        w.grid->SetCellText(1, 1, text);
        const QRect cell = *w.grid->CellRect(1, 1);
        // The grab is inset from the cell's edges, so only the inside of the cell is compared.
        const QImage painted = w.grid->viewport()->grab(cell.adjusted(1, 1, -2, -2)).toImage();
        const QColor back = w.grid->palette().color(QPalette::Base);
        QImage drawn(painted.size(), QImage::Format_RGB32);
        drawn.fill(back);
        {
            QPainter painter(&drawn);
            painter.setFont(w.grid->CellAt(1, 1)->GetFontObject());
            painter.setPen(w.grid->palette().color(QPalette::Text));
            // The start point does not have to match the grid's: Ink crops both images to their
            // ink, so only the glyph shapes and their spacing are compared.
            painter.drawText(QPoint(4, 18), text);
        }
        // A null crop would mean the grid drew no text at all, which is why it is checked first.
        const QImage ours = Ink(painted, back);
        ASSERT_FALSE(ours.isNull()) << text.toStdString();
        EXPECT_EQ(ours, Ink(drawn, back)) << text.toStdString();
    }
}

TEST(GridLayout, TitleTipShowsOnlyForCutOffTexts)
{
    GridWindow w(4, 3, QSize(300, 120), 60, 20);
    w.grid->SetCellText(1, 1, QStringLiteral("一段放不下的很长的文字"));
    w.grid->SetCellText(2, 1, QStringLiteral("短"));
    // Cell (1,1) holds text too long for its 60-pixel column, so hovering over it shows the tip
    // with the full text.
    QTest::mouseMove(w.grid->viewport(), w.Centre(1, 1));
    auto* tip = w.grid->viewport()->findChild<CTitleTip*>();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->Text(), QStringLiteral("一段放不下的很长的文字"));
    QTest::mouseMove(w.grid->viewport(), w.Centre(2, 1));
    EXPECT_FALSE(tip->isVisible());
    w.grid->SetTitleTipsEnabled(false);
    QTest::mouseMove(w.grid->viewport(), w.Centre(1, 1));
    EXPECT_FALSE(tip->isVisible());
}

TEST(GridModel, NewFixedColumnsLeaveNoFocusMarkBehind)
{
    GridWindow w(5, 5);
    w.Click(2, 1);
    ASSERT_TRUE(w.grid->CellState(2, 1) & CELL_FOCUSED);
    // Column 1 becomes fixed, so the focus on (2,1) is dropped and no cell keeps the focus mark.
    ASSERT_TRUE(w.grid->SetFixedColumns(2));
    EXPECT_EQ(w.grid->FocusCell(), CellPos{});
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_FALSE(w.grid->CellState(r, c) & CELL_FOCUSED) << r << "," << c;
}

namespace {

// A cell class whose factory runs out of memory after a number of cells.
int g_cellsLeft = 0;

CGridCellBase* CreateUntilMemoryRunsOut()
{
    // The check uses the value before the decrement. With 7, seven calls make cells, and the
    // eighth and every one after it throws.
    if (g_cellsLeft-- <= 0)
        throw std::bad_alloc();
    return CGridCell::Create();
}

// Pairs a class name with the throwing factory. SetDefaultCellClass uses it to make every new
// cell.
const GridCellClass kRunsOut{"RunsOut", &CreateUntilMemoryRunsOut};

}  // namespace

TEST(GridModel, RunningOutOfMemoryWhileGrowingLeavesTheGridAsItWas)
{
    // prompts.Texts() later gives the messages shown during each case, and Clear() empties them
    // between cases.
    platform::ScriptedPrompter prompts;
    // The checks below show GridWindow's default sizes of 60 by 20, and show that it fills cell
    // (4,3) with "4,3".
    GridWindow w(5, 4);
    w.grid->SetDefaultCellClass(&kRunsOut);
    const struct {
        const char* name;
        std::function<bool(CGridCtrl&)> grow;
    } cases[] = {
        {"rows", [](CGridCtrl& g) { return g.SetRows(50); }},
        {"columns", [](CGridCtrl& g) { return g.SetColumns(9); }},
        {"fixed columns beyond the count", [](CGridCtrl& g) { return g.SetFixedColumns(7); }},
    };
    for (const auto& c : cases) {
        prompts.Clear();
        // Seven cells are fewer than any growth needs: 45 new rows of 4 cells, 5 new columns of 5
        // cells, or 3 new columns of 5 cells to reach 7 fixed columns.
        g_cellsLeft = 7;  // runs out part of the way
        EXPECT_FALSE(c.grow(*w.grid)) << c.name;
        EXPECT_EQ(w.grid->Rows(), 5) << c.name;
        EXPECT_EQ(w.grid->Columns(), 4) << c.name;
        EXPECT_EQ(w.grid->FixedColumns(), 1) << c.name;
        // Unchanged totals show that no partly added row or column width was left behind.
        EXPECT_EQ(w.grid->TotalColumnWidth(), 4 * 60) << c.name;
        EXPECT_EQ(w.grid->TotalRowHeight(), 5 * 20) << c.name;
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 4; ++col)
                ASSERT_NE(w.grid->CellAt(r, col), nullptr) << c.name << " " << r << "," << col;
        EXPECT_EQ(w.grid->CellText(4, 3), QStringLiteral("4,3")) << c.name;
        // Each failure shows exactly one out-of-memory prompt.
        EXPECT_EQ(prompts.Texts(), QStringList{QStringLiteral("内存不足。")}) << c.name;
    }
    // With memory again, the same calls work.
    w.grid->SetDefaultCellClass(&CGridCell::Class);
    EXPECT_TRUE(w.grid->SetRows(50));
    EXPECT_TRUE(w.grid->SetColumns(9));
    EXPECT_NE(w.grid->CellAt(49, 8), nullptr);
}

TEST(GridLayout, HeightsSetInAnyOrderKeepPositionsRight)
{
    GridWindow w(60, 3, QSize(300, 400));
    // Heights changed far down first, then near the top, then in the middle: every position
    // must still be the sum of the heights above it.
    const std::pair<int, int> heights[] = {{50, 5}, {2, 33}, {49, 0}, {30, 41}, {1, 7}, {0, 26}};
    for (const auto& [row, height] : heights) {
        ASSERT_TRUE(w.grid->SetRowHeightAt(row, height));
        int top = 0;
        for (int r = 0; r < 60; ++r) {
            // Only a few sample rows are checked. A row scrolled out of view has no rectangle and
            // is skipped, but its height still counts toward top.
            if (r == 0 || r == 1 || r == 2 || r == 10 || r == 30 || r == 55) {
                const auto rect = w.grid->CellRect(r, 1);
                if (rect) {
                    EXPECT_EQ(rect->top(), top) << "row " << r << " after setting row " << row;
                    EXPECT_EQ(rect->height(), w.grid->RowHeightAt(r));
                }
            }
            top += w.grid->RowHeightAt(r);
        }
        EXPECT_EQ(w.grid->TotalRowHeight(), top);
        // This is the same rule as the 199 above: total height minus the fixed height, minus 1.
        EXPECT_EQ(w.grid->ScrollMaximum(Qt::Vertical), top - w.grid->FixedRowHeight() - 1);
    }
    // Scrolled down, the rows below the top one still sit where their heights put them.
    w.grid->EnsureCellVisible(55, 1);
    const CellPos topLeft = w.grid->TopLeftNonFixedCell();
    const auto first = w.grid->CellRect(topLeft.row, 1);
    const auto later = w.grid->CellRect(topLeft.row + 3, 1);
    ASSERT_TRUE(first && later);
    int between = 0;
    for (int r = topLeft.row; r < topLeft.row + 3; ++r)
        between += w.grid->RowHeightAt(r);
    // With the grid scrolled, the distance between the top row and the row three below it is still
    // the sum of the three heights in between.
    EXPECT_EQ(later->top() - first->top(), between);
}
