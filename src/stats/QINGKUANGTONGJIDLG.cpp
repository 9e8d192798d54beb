/*
 * Tallies how often each distinct value appears in one column of the main grid, once, in the
 * constructor, and shows the result in a two-column name and count grid under the row-total and
 * count-sum labels. When ZeroRowListFor picks a list for the column and role, a task opens its own
 * database session and reads unit names. Back on the UI thread, AppendZeroRows adds them and only
 * the new tail is written to the grid. Header presses reach the grid's viewport, where the event
 * filter sorts by text or by number in place of the grid's own header sort.
 */
#include "stats/QINGKUANGTONGJIDLG.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "db/Session.h"
#include "grid/CGridCtrl.h"
#include "platform/TaskRunner.h"

namespace stats {

QINGKUANGTONGJIDLG::QINGKUANGTONGJIDLG(const CGridCtrl& mainGrid, int column, int role, const QString& town,
                                       QWidget* parent)
    : QDialog(parent)
    , m_column(column)
{
    setObjectName(QStringLiteral("QINGKUANGTONGJIDLG"));
    setWindowTitle(QStringLiteral("统计"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setWindowState(windowState() | Qt::WindowMaximized);
    resize(900, 700);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* band = new QWidget(this);
    band->setFixedHeight(60);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(10, 0, 10, 0);
    bandLayout->setSpacing(40);
    m_totalRows = new QLabel(band);
    m_totalRows->setObjectName(QStringLiteral("totalRows"));
    m_countSum = new QLabel(band);
    m_countSum->setObjectName(QStringLiteral("countSum"));
    bandLayout->addWidget(m_totalRows);
    bandLayout->addWidget(m_countSum);
    bandLayout->addStretch(1);
    layout->addWidget(band);
    m_grid = new CGridCtrl(this);
    m_grid->setObjectName(QStringLiteral("pivotGrid"));
    m_grid->setAccessibleName(QStringLiteral("统计结果"));
    layout->addWidget(m_grid, 1);

    CreateGrid();
    QStringList values;
    // Rows() includes header row 0, hence the minus one; std::max keeps the reserve at 0 for a
    // grid with no rows.
    values.reserve(std::max(mainGrid.Rows() - 1, 0));
    // A column the grid does not have (-1: nothing selected yet) reads as the empty text.
    for (int r = 1; r < mainGrid.Rows(); ++r)
        values << mainGrid.CellText(r, column);
    // The tally is taken only here; later changes to the main grid do not reach this window.
    m_rows = CountDistinctValues(values);
    ShowRows(0);
    ShowLabels();

    const ZeroRowList list = ZeroRowListFor(column, role);
    // With no list, no task starts: ZeroRowsPending stays false and ZeroRowsEnded is never
    // emitted.
    if (list != ZeroRowList::None)
        LoadZeroRows(list, town);
}

void QINGKUANGTONGJIDLG::CreateGrid()
{
    CGridCtrl& g = *m_grid;
    g.SetEditable(true);
    g.SetGridLineColor(GridRgb(0, 0, 0));
    // A header click sorts, the counts as numbers (as text 10 and 100 would come before 9):
    // the window sorts itself instead of leaving it to the grid.
    g.SetSortOnHeaderClick(false);
    // Header presses arrive at the viewport, not the grid widget, so the filter goes there.
    g.viewport()->installEventFilter(this);
    // Sets height 25 on all four default cells: fixed or not, by row and by column.
    for (int fixedRow = 0; fixedRow < 2; ++fixedRow)
        for (int fixedCol = 0; fixedCol < 2; ++fixedCol)
            g.DefaultCellFor(fixedRow != 0, fixedCol != 0)->SetHeight(25);
    g.SetColumns(2);
    g.SetRows(1);
    g.SetFixedRows(1);
    g.SetFixedColumns(0);
    g.SetColumnWidthAt(0, 300);
    g.SetColumnWidthAt(1, 120);
    g.SetCellText(0, 0, QStringLiteral("名称"));
    g.SetCellText(0, 1, QStringLiteral("计数"));
}

void QINGKUANGTONGJIDLG::ShowRows(size_t from)
{
    CGridCtrl& g = *m_grid;
    // The grid gets one row per entry plus the header. Rows before `from` are not rewritten, so
    // whatever order the user sorted them into stays.
    g.SetRows(int(m_rows.size()) + 1);
    for (size_t i = from; i < m_rows.size(); ++i) {
        g.SetCellText(int(i) + 1, 0, m_rows[i].name);
        g.SetCellText(int(i) + 1, 1, QString::number(m_rows[i].count));
    }
    g.UpdateScrollBars();
    g.viewport()->update();
}

void QINGKUANGTONGJIDLG::ShowLabels()
{
    m_totalRows->setText(TotalRowsLabel(m_rows));
    m_countSum->setText(CountSumLabel(m_rows));
}

void QINGKUANGTONGJIDLG::LoadZeroRows(ZeroRowList list, const QString& town)
{
    m_zeroRowsPending = true;
    QPointer<QINGKUANGTONGJIDLG> self(this);
    // Settings are read on the UI thread; the task opens its session from this copy.
    const db::ConnectionSettings settings = db::Settings();
    // The shared holder carries the names from the task, which fills it, to the finish step, which
    // reads it.
    auto names = std::make_shared<ZeroRowNames>();
    platform::StartTask(
        [settings, list, town, names] {
            db::Session session(settings);
            // When the session does not open, `names` stays as default-constructed.
            if (session.Open())
                *names = LoadZeroRowNames(session, list, town);
        },
        [self, names] {
            if (!self)
                return;
            self->m_zeroRowsPending = false;
            if (names->ok) {
                // Rows the user sorted stay where they are; the units without rows go below.
                const size_t before = self->m_rows.size();
                AppendZeroRows(self->m_rows, names->names);
                self->ShowRows(before);
            }
            // Labels are refreshed and ZeroRowsEnded is emitted whether or not the names were
            // read.
            self->ShowLabels();
            emit self->ZeroRowsEnded();
        });
}

bool QINGKUANGTONGJIDLG::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const CellPos cell = m_grid->CellFromPoint(mouse->position().toPoint());
        // A press on a column's border resizes it instead.
        if (mouse->button() == Qt::LeftButton && cell.row == 0 && cell.col >= 0 &&
            m_grid->MouseMode() != CGridCtrl::MOUSE_OVER_COL_DIVIDE)
            SortByColumn(cell.col);
    }
    // The press goes on to the grid, so selection and column resizing still work.
    return QDialog::eventFilter(watched, event);
}

void QINGKUANGTONGJIDLG::SortByColumn(int col)
{
    CGridCtrl& g = *m_grid;
    // Ascending unless this column is already sorted ascending. Clicking column 1 three times
    // gives ascending, descending, ascending.
    const bool ascending = !(col == g.SortColumn() && g.SortAscending());
    g.SortWithCompare(col == 1 ? &CGridCtrl::CompareCellNumber : &CGridCtrl::CompareCellText, col, ascending);
    g.viewport()->update();
}

void QINGKUANGTONGJIDLG::keyPressEvent(QKeyEvent* event)
{
    // Enter does not close the window; Escape does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting swallows Enter before QDialog's default-button handling can close the window.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace stats
