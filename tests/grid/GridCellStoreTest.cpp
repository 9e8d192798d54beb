// The grid's dense cell store on its own, without widgets.
#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <thread>

#include "GridTestSupport.h"
#include "gridstore/GridCellStore.h"

using namespace grid;

namespace {

// A store of rows × cols whose cell (r, c) holds "r,c".
void Fill(GridCellStore& store, int rows, int cols)
{
    // Columns go in before rows here, as in every test of this file. An ASSERT_TRUE in this void
    // helper returns only from Fill, so after a failed append the calling test keeps running on a
    // store its later checks will show to be wrong.
    ASSERT_TRUE(store.AppendColumns(cols));
    ASSERT_TRUE(store.AppendRows(rows));
    // Each cell gets its own "row,col" text, so after rows move or go each text still tells where
    // it was filled; for example, a row reading "4,0|4,1" started as row 4.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            store.SetText(r, c, QStringLiteral("%1,%2").arg(r).arg(c));
}

// Every text, row by row, "|" between cells and "/" between rows.
QString Texts(const GridCellStore& store)
{
    // Empty fields keep their separators: two rows of three empty cells come out as "||/||", so a
    // lost or extra cell changes the string.
    QStringList rows;
    for (int r = 0; r < store.Rows(); ++r) {
        QStringList row;
        for (int c = 0; c < store.Columns(); ++c)
            row << store.Text(r, c);
        rows << row.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char('/'));
}

// Only backClr differs from a default CellAttributes, so a non-default color makes the cell differ
// from a fresh one.
CellAttributes Back(GridColor color)
{
    CellAttributes a;
    a.backClr = color;
    return a;
}

}  // namespace

// Fresh cells read as empty text, state 0 and default attributes. Writes just outside each edge
// must be dropped, and reads there must give the fresh values.
TEST(GridCellStore, NewCellsAreFreshAndOutOfRangeIsHarmless)
{
    GridCellStore store;
    ASSERT_TRUE(store.AppendColumns(3));
    ASSERT_TRUE(store.AppendRows(2));
    EXPECT_EQ(store.Rows(), 2);
    EXPECT_EQ(store.Columns(), 3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(store.Text(r, c).isEmpty());
            EXPECT_EQ(store.State(r, c), 0u);
            EXPECT_EQ(store.Attributes(r, c), CellAttributes{});
        }
    // With 2 rows and 3 columns, row 2, column -1, column 3 and row -1 each lie one step outside a
    // different edge.
    store.SetText(2, 0, QStringLiteral("x"));
    store.SetText(0, -1, QStringLiteral("x"));
    store.SetState(0, 3, CELL_SELECTED);
    store.SetAttributes(-1, 0, Back(0xFF));
    // Two rows of three empty texts, so none of the out-of-range writes reached a cell.
    EXPECT_EQ(Texts(store), QStringLiteral("||/||"));
    EXPECT_EQ(store.State(0, 3), 0u);
    EXPECT_EQ(store.Attributes(-1, 0), CellAttributes{});
    // A count of zero shows that the dropped SetAttributes left no attribute record behind either.
    int records = 0;
    store.ForEachAttributed([&](int, int, const CellAttributes&) { ++records; });
    EXPECT_EQ(records, 0);
}

// Each step rewrites one cell of row 0 with a text that is longer, shorter or empty, and the
// expected string is the whole row after that step. The neighbouring cells must keep their texts
// whatever room the changed one needs.
TEST(GridCellStore, TextsOfARowChangeOneCellAtATime)
{
    GridCellStore store;
    Fill(store, 2, 4);
    const struct {
        int col;
        QString text;
        QString row;
    } steps[] = {
        {1, QStringLiteral("长一些的文字"), QStringLiteral("0,0|长一些的文字|0,2|0,3")},
        {1, QString(), QStringLiteral("0,0||0,2|0,3")},
        {3, QStringLiteral("末"), QStringLiteral("0,0||0,2|末")},
        {0, QString(300, QLatin1Char('a')), QString(300, QLatin1Char('a')) + QStringLiteral("||0,2|末")},
        {0, QStringLiteral("b"), QStringLiteral("b||0,2|末")},
    };
    for (const auto& step : steps) {
        store.SetText(0, step.col, step.text);
        QStringList row;
        for (int c = 0; c < 4; ++c)
            row << store.Text(0, c);
        EXPECT_EQ(row.join(QLatin1Char('|')), step.row) << step.col;
    }
    // section(..., 1) keeps everything after the first "/", which is row 1, and none of the row-0
    // steps may touch it.
    EXPECT_EQ(Texts(store).section(QLatin1Char('/'), 1), QStringLiteral("1,0|1,1|1,2|1,3"));
    // A text taken from the same row, which the change moves.
    store.SetText(1, 0, store.Text(1, 3) + QString(200, QLatin1Char('z')));
    // TextView(1, 0) refers to the text held in the store's own row 1, the row SetText is about to
    // rewrite. The expected "1,3" plus 200 'z' shows that the whole text still arrives in cell (1,
    // 1).
    store.SetText(1, 1, store.TextView(1, 0));
    EXPECT_EQ(store.Text(1, 1), QStringLiteral("1,3") + QString(200, QLatin1Char('z')));
    // Both cells go back to Fill's texts, so the SetRowTexts check below compares against an
    // untouched row.
    store.SetText(1, 0, QStringLiteral("1,0"));
    store.SetText(1, 1, QStringLiteral("1,1"));

    // The QString array owns the characters, so the views built on it stay valid through the whole
    // SetRowTexts call.
    const QString texts[] = {QStringLiteral("甲"), QStringLiteral("乙")};
    const QStringView views[] = {texts[0], texts[1]};
    // Two views written from column 1 of row 1 land in columns 1 and 2, giving "1,0|甲|乙|1,3";
    // columns 0 and 3 keep their texts.
    store.SetRowTexts(1, 1, views, 2);
    EXPECT_EQ(Texts(store).section(QLatin1Char('/'), 1), QStringLiteral("1,0|甲|乙|1,3"));
}

// A cell holds an attribute record only while its attributes, or the state bits kept in the
// record, differ from a fresh cell's. It loses the record when they are set back.
TEST(GridCellStore, AttributesAreKeptOnlyWhileTheyDiffer)
{
    GridCellStore store;
    Fill(store, 3, 3);
    // The record can be made in three ways: whole attributes here, an in-place change through a
    // callback, and a state carrying bits that belong to the record.
    store.SetAttributes(1, 2, Back(GridRgb(255, 0, 0)));
    store.ChangeAttributes(1, 0, [](CellAttributes& a) { a.font = 3; a.data = 42; });
    store.SetState(2, 2, CELL_MODIFIED | 0x10000u);  // high bits live in the record
    EXPECT_EQ(store.Attributes(1, 2).backClr, GridRgb(255, 0, 0));
    EXPECT_EQ(store.Attributes(1, 0).data, 42);
    EXPECT_EQ(store.State(2, 2), CELL_MODIFIED | 0x10000u);
    // Cell (1, 1) was never touched, so it reads back exactly the default attributes.
    EXPECT_EQ(store.Attributes(1, 1), CellAttributes{});
    std::vector<std::pair<int, int>> seen;
    store.ForEachAttributed([&](int r, int c, const CellAttributes&) { seen.emplace_back(r, c); });
    // The expected list is in row-then-column order, so the check also fixes the order in which
    // ForEachAttributed visits the records.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 0}, {1, 2}, {2, 2}}));

    // Back to the fresh values: the records go.
    store.SetAttributes(1, 2, CellAttributes{});
    // Zeroing the changed fields through the callback returns the cell to default attributes. That
    // must drop its record just as the whole-struct reset above does.
    store.ChangeAttributes(1, 0, [](CellAttributes& a) { a.font = 0; a.data = 0; });
    // Without the high bit the state needs no record, yet CELL_MODIFIED alone still reads back, as
    // the checks below show.
    store.SetState(2, 2, CELL_MODIFIED);
    seen.clear();
    store.ForEachAttributed([&](int r, int c, const CellAttributes&) { seen.emplace_back(r, c); });
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(store.State(2, 2), CELL_MODIFIED);
    // Making and dropping records leaves every text as Fill wrote it.
    EXPECT_EQ(Texts(store), QStringLiteral("0,0|0,1|0,2/1,0|1,1|1,2/2,0|2,1|2,2"));
}

// Moving, removing and truncating rows must take each row's texts, states and attribute records
// with it. Each object pointer of a removed row goes to the callback.
TEST(GridCellStore, RowsCarryTheirTextsStatesAndAttributesWhenTheyMoveOrGo)
{
    GridCellStore store;
    Fill(store, 5, 2);
    // Only the addresses of objectA and objectB matter. They are two distinct pointers stored in
    // the object field and looked for afterwards.
    int objectA = 0;
    int objectB = 0;
    store.SetAttributes(1, 1, Back(1));
    store.SetState(1, 0, CELL_MODIFIED);
    store.ChangeAttributes(3, 0, [&](CellAttributes& a) { a.object = &objectA; });
    store.ChangeAttributes(4, 1, [&](CellAttributes& a) { a.object = &objectB; });

    // The list names the old rows for positions 1 onward: position 1 takes old row 4, position 2
    // takes old row 3, and so on, as the expected texts show.
    store.PermuteRows(1, {4, 3, 2, 1});  // rows 1..4 reversed
    EXPECT_EQ(Texts(store), QStringLiteral("0,0|0,1/4,0|4,1/3,0|3,1/2,0|2,1/1,0|1,1"));
    // Old row 1 is the last entry of the list, so its back color and modified state now sit on row
    // 4.
    EXPECT_EQ(store.Attributes(4, 1).backClr, 1u);
    EXPECT_EQ(store.State(4, 0), CELL_MODIFIED);
    // objectA was on old row 3, second in the list, so it is now on row 2; objectB went from old
    // row 4 to row 1.
    EXPECT_EQ(store.Attributes(2, 0).object, &objectA);
    EXPECT_EQ(store.Attributes(1, 1).object, &objectB);
    // Row 1 now holds old row 4, which had no state, so the modified flag did not stay behind at
    // its old index.
    EXPECT_EQ(store.State(1, 0), 0u);

    std::vector<void*> dropped;
    // The mask has one entry per row, and a nonzero entry removes that row. Rows 1 and 3 go; after
    // the permutation they hold old rows 4 and 2, leaving old rows 0, 3 and 1.
    store.RemoveRows({0, 1, 0, 1, 0}, [&](void* o) { dropped.push_back(o); });
    EXPECT_EQ(Texts(store), QStringLiteral("0,0|0,1/3,0|3,1/1,0|1,1"));
    // Only the removed row that held an object pointer reports it, which is old row 4 with
    // objectB; old row 2 had none.
    EXPECT_EQ(dropped, (std::vector<void*>{&objectB}));
    // Old row 1 moved from position 4 to position 2, taking its back color and state with it.
    EXPECT_EQ(store.Attributes(2, 1).backClr, 1u);
    EXPECT_EQ(store.State(2, 0), CELL_MODIFIED);
    EXPECT_EQ(store.Attributes(1, 0).object, &objectA);

    dropped.clear();
    // Keeping one row drops row 1, which is old row 3 and carries objectA, so objectA is reported.
    store.TruncateRows(1, [&](void* o) { dropped.push_back(o); });
    EXPECT_EQ(Texts(store), QStringLiteral("0,0|0,1"));
    EXPECT_EQ(dropped, (std::vector<void*>{&objectA}));
}

// Growing columns runs an init callback for the new cells, and shrinking drops the cells together
// with their records.
TEST(GridCellStore, ColumnsGrowWithInitAndShrinkWithTheirCells)
{
    GridCellStore store;
    Fill(store, 2, 3);
    store.SetAttributes(0, 2, Back(7));
    store.SetState(1, 2, CELL_SELECTED);
    // The callback receives the row and column of each new cell. Row 0 gets a fixed state, and
    // each new cell's data is its column index, so (1, 3) reads 3.
    ASSERT_TRUE(store.AppendColumns(2, [](int row, int col, CellInit& init) {
        init.state = row == 0 ? CELL_FIXED | CELL_FIXEDROW : 0;
        init.attributes.data = col;
    }));
    // The new columns start with empty text, seen as two trailing separators on each row.
    EXPECT_EQ(Texts(store), QStringLiteral("0,0|0,1|0,2||/1,0|1,1|1,2||"));
    EXPECT_EQ(store.State(0, 4), CELL_FIXED | CELL_FIXEDROW);
    // Growing leaves the states of existing cells as they were.
    EXPECT_EQ(store.State(1, 2), CELL_SELECTED);
    EXPECT_EQ(store.Attributes(1, 3).data, 3);
    store.SetText(1, 4, QStringLiteral("新"));
    EXPECT_EQ(Texts(store), QStringLiteral("0,0|0,1|0,2||/1,0|1,1|1,2||新"));

    // Truncating to 2 columns drops columns 2 to 4. That removes the record at (0, 2), the
    // selected state at (1, 2) and the data records the callback made.
    store.TruncateColumns(2);
    EXPECT_EQ(Texts(store), QStringLiteral("0,0|0,1/1,0|1,1"));
    // A count of zero shows the records went with their columns rather than merely falling out of
    // range.
    int records = 0;
    store.ForEachAttributed([&](int, int, const CellAttributes&) { ++records; });
    EXPECT_EQ(records, 0);
    ASSERT_TRUE(store.AppendColumns(1));  // a column that comes back comes back empty
    EXPECT_EQ(Texts(store), QStringLiteral("0,0|0,1|/1,0|1,1|"));
    // Cell (1, 2) was selected before the truncation; the column that comes back has a fresh
    // state.
    EXPECT_EQ(store.State(1, 2), 0u);
}

// A snapshot keeps the texts it had when taken, through every kind of later change. It can also be
// read from another thread while the store is written.
TEST(GridCellStore, SnapshotsStayAsTheyWereWhileTheStoreChanges)
{
    GridCellStore store;
    Fill(store, 4, 3);
    // The changes below cover a text edit, a permutation, a removal, growth and column truncation,
    // and each must leave this snapshot as it was.
    const GridTextSnapshot before = store.Snapshot();
    store.SetText(1, 1, QStringLiteral("改过的"));
    store.PermuteRows(1, {3, 2, 1});
    store.RemoveRows({1, 0, 0, 0});
    ASSERT_TRUE(store.AppendRows(2));
    store.TruncateColumns(1);
    store.SetText(0, 0, QStringLiteral("首"));
    ASSERT_EQ(before.Rows(), 4);
    ASSERT_EQ(before.Columns(), 3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(before.Text(r, c), QStringLiteral("%1,%2").arg(r).arg(c));
    // Row 4 lies past the snapshot's 4 rows, and reading there gives a null QString.
    EXPECT_EQ(before.Text(4, 0), QString());
    // Reversing rows 1..3 gives rows 0, 3, 2, 1, and removing row 0 leaves 3, 2, 1. Two empty rows
    // follow, then one column remains, and row 0's text becomes 首. The edited text at (1, 1) went
    // with column 1.
    EXPECT_EQ(Texts(store), QStringLiteral("首/2,0/1,0//"));

    // Another thread reads a snapshot while this one keeps writing.
    GridCellStore big;
    Fill(big, 2000, 5);
    const GridTextSnapshot frozen = big.Snapshot();
    // The reader thread counts mismatches here; the main thread reads the count only after join.
    std::atomic<int> wrong{0};
    // The reader makes 20 passes over column 4 of every snapshot row, comparing with Fill's text.
    // Meanwhile this thread overwrites exactly that column and then removes rows.
    std::thread reader([&] {
        for (int pass = 0; pass < 20; ++pass)
            for (int r = 0; r < frozen.Rows(); ++r)
                if (frozen.TextView(r, 4) != QStringLiteral("%1,4").arg(r))
                    ++wrong;
    });
    for (int r = 0; r < 2000; ++r)
        big.SetText(r, 4, QStringLiteral("x"));
    big.RemoveRows(std::vector<char>(1000, 1));
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    // The store itself shows the writes: row 0's column 4 reads "x".
    EXPECT_EQ(big.Text(0, 4), QStringLiteral("x"));
}

// A grow whose init callback throws must return false and leave rows, columns, texts, records and
// states as they were.
TEST(GridCellStore, RunningOutOfMemoryWhileGrowingChangesNothing)
{
    GridCellStore store;
    Fill(store, 3, 2);
    store.SetAttributes(1, 1, Back(5));
    store.SetState(2, 0, CELL_MODIFIED);
    const QString texts = Texts(store);
    // left counts the init calls still allowed to succeed.
    int left = 0;
    const auto runsOut = [&](int, int, CellInit& init) {
        // Post-decrement: with left at 4, the first four calls fill in values and the fifth
        // throws. That is partway through the 8 new cells of 4 rows by 2 columns, or the 9 of 3
        // columns by 3 rows.
        if (left-- <= 0)
            throw std::bad_alloc();
        init.attributes.data = 9;
        init.state = CELL_FIXED;
    };
    const struct {
        const char* name;
        std::function<bool()> grow;
    } cases[] = {
        {"rows", [&] { return store.AppendRows(4, runsOut); }},
        {"columns", [&] { return store.AppendColumns(3, runsOut); }},
    };
    for (const auto& c : cases) {
        // Reset for each case, so both grows fail at the same call.
        left = 4;
        EXPECT_FALSE(c.grow()) << c.name;
        EXPECT_EQ(store.Rows(), 3) << c.name;
        EXPECT_EQ(store.Columns(), 2) << c.name;
        EXPECT_EQ(Texts(store), texts) << c.name;
        std::vector<std::pair<int, int>> seen;
        store.ForEachAttributed([&](int r, int col, const CellAttributes&) { seen.emplace_back(r, col); });
        // Only the record set before the grow remains; no data-9 record from the calls that
        // succeeded survives.
        EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}})) << c.name;
        EXPECT_EQ(store.State(2, 0), CELL_MODIFIED) << c.name;
        // Cell (0, 0) kept no CELL_FIXED state from the failed init.
        EXPECT_EQ(store.State(0, 0), 0u) << c.name;
    }
    // With 100 calls allowed, one new row of 2 columns succeeds, and the callback's values stay.
    left = 100;
    EXPECT_TRUE(store.AppendRows(1, runsOut));
    EXPECT_EQ(store.Attributes(3, 1).data, 9);
}

// PrepareRow builds rows into a batch outside the store, and Commit puts them all in at once.
// Until then the store and its snapshots stay as they are.
TEST(GridCellStore, PreparedRowsGoInTogetherOrNotAtAll)
{
    GridCellStore store;
    Fill(store, 4, 3);
    store.SetText(2, 2, QString());
    // Taken before any row is prepared; after the commit it must still read the old texts.
    const GridTextSnapshot before = store.Snapshot();
    const QString texts = Texts(store);
    // Each ColumnText pairs a column with its new text. Columns a row does not name keep their
    // texts; for example, row 1 keeps "1,1".
    const ColumnText row1[] = {{0, QStringLiteral("甲")}, {2, QStringLiteral("一段长得多的文字")}};
    const ColumnText row2[] = {{1, QString()}, {2, QStringLiteral("丙")}};
    const ColumnText row3[] = {{0, QStringLiteral("丁")}};

    // Memory runs out at the third row: nothing goes in, and the rows made so far are freed.
    {
        // This batch ends with the block and is never committed, so none of its rows reach the
        // store.
        GridTextBatch batch;
        const gridtest::AllocationBudget budget(2);
        store.PrepareRow(batch, 1, row1, 2);
        store.PrepareRow(batch, 2, row2, 2);
        EXPECT_THROW(store.PrepareRow(batch, 3, row3, 1), std::bad_alloc);
        // The throw left the store's texts as they were.
        EXPECT_EQ(Texts(store), texts);
    }

    GridTextBatch batch;
    store.PrepareRow(batch, 1, row1, 2);
    store.PrepareRow(batch, 2, row2, 2);
    store.PrepareRow(batch, 3, row3, 1);
    EXPECT_EQ(Texts(store), texts);  // prepared, not yet in
    // Commit puts the three rows in together and leaves the batch empty.
    store.Commit(batch);
    EXPECT_TRUE(batch.IsEmpty());
    // Row 2 shows an empty text written over "2,1" and 丙 over the text emptied earlier.
    EXPECT_EQ(Texts(store), QStringLiteral("0,0|0,1|0,2/甲|1,1|一段长得多的文字/2,0||丙/丁|3,1|3,2"));
    // The snapshot taken before the commit still reads the old text of a committed cell.
    EXPECT_EQ(before.Text(1, 2), QStringLiteral("1,2"));

    // A committed row is the store's own like any other: edits and reserved room work on it.
    store.SetText(1, 1, QStringLiteral("乙乙乙乙乙乙乙乙乙乙乙乙"));
    // Row 3 gets room for 40 characters ahead of time. The longer text written next under a budget
    // of no allocations must still go in, as the final check shows.
    store.ReserveText(3, 40);
    {
        const gridtest::AllocationBudget none(0);
        store.SetText(3, 2, QStringLiteral("预留的空间里放得下的一段文字"));
    }
    EXPECT_EQ(Texts(store), QStringLiteral("0,0|0,1|0,2/甲|乙乙乙乙乙乙乙乙乙乙乙乙|一段长得多的文字/2,0||丙/"
                                           "丁|3,1|预留的空间里放得下的一段文字"));
}
