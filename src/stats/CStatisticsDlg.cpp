/*
 * Shows counts of seven student categories by school and grade, with a chart of township totals.
 * The constructor builds the menu, count button, grid and chart, finds the category and grade
 * columns of the main grid, and starts loading the school list. Both the school load and the count
 * run through platform::StartTask as a work lambda and a completion lambda; each completion holds
 * a QPointer and does nothing once the dialog is gone. Whether the count button is enabled is
 * always recomputed by CountAllowed. A count is stopped through a shared atomic flag, set by
 * CancelCount, reject and the destructor, and a cancelled count's numbers are never written.
 */
#include "stats/CStatisticsDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "db/Session.h"
#include "grid/CGridCtrl.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"
#include "stats/StatisticsChart.h"
#include "stats/core/SchoolAccounts.h"

namespace stats {

namespace {

constexpr int kBandHeight = 60;
constexpr int kInitialRows = 10;

}  // namespace

CStatisticsDlg::CStatisticsDlg(const CGridCtrl& mainGrid, const std::function<QString(int)>& columnTypeOf,
                               QWidget* parent)
    : QDialog(parent)
    , m_mainGrid(mainGrid)
{
    setObjectName(QStringLiteral("CStatisticsDlg"));
    setWindowTitle(QStringLiteral("七类学生统计表"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setWindowOpacity(240.0 / 255.0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_menuBar = new QMenuBar(this);
    QMenu* file = m_menuBar->addMenu(QStringLiteral("文件菜单"));
    m_exportExcel = file->addAction(QStringLiteral("导出excl"));
    m_exportCsv = file->addAction(QStringLiteral("导出csv"));
    m_print = file->addAction(QStringLiteral("打印表格"));
    layout->setMenuBar(m_menuBar);
    connect(m_exportExcel, &QAction::triggered, this, &CStatisticsDlg::ExportExcel);
    connect(m_exportCsv, &QAction::triggered, this, &CStatisticsDlg::ExportCsv);
    connect(m_print, &QAction::triggered, this, &CStatisticsDlg::PrintTable);

    auto* band = new QWidget(this);
    band->setFixedHeight(kBandHeight);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(10, 0, 10, 0);
    m_countButton = new QPushButton(QStringLiteral("七类数据分年级统计"), band);
    m_countButton->setObjectName(QStringLiteral("countButton"));
    m_countButton->setAutoDefault(false);
    m_countButton->setMinimumHeight(32);
    // The kind list was never filled; it stays, hidden, because printing depends on it.
    m_kindLabel = new QLabel(QStringLiteral("请选择统计类型:"), band);
    m_kindList = new QComboBox(band);
    m_kindLabel->hide();
    m_kindList->hide();
    bandLayout->addWidget(m_kindLabel);
    bandLayout->addWidget(m_kindList);
    bandLayout->addWidget(m_countButton);
    bandLayout->addStretch(1);
    layout->addWidget(band);
    connect(m_countButton, &QPushButton::clicked, this, &CStatisticsDlg::StartCount);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setChildrenCollapsible(false);
    m_grid = new CGridCtrl(m_splitter);
    m_grid->setObjectName(QStringLiteral("statisticsGrid"));
    m_grid->setAccessibleName(QStringLiteral("七类学生统计表格"));
    m_chart = new StatisticsChart(m_splitter);
    // Tall enough for the seven legend entries beside the bars.
    m_chart->setMinimumHeight(300);
    m_splitter->addWidget(m_grid);
    m_splitter->addWidget(m_chart);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    layout->addWidget(m_splitter, 1);
    resize(1200, 800);

    CreateGrid();
    FindColumns(columnTypeOf);
    // Without a category column no school list is loaded and the grid keeps only its header rows.
    if (m_categoryColumn < 0) {
        platform::Say(QStringLiteral("汇总表中不存在贫困学生类型列."));
        return;
    }
    LoadSchools();
}

CStatisticsDlg::~CStatisticsDlg()
{
    // The worker holds its own reference to the flag, so setting it here reaches a count still
    // running after the dialog is gone.
    if (m_countCancel)
        m_countCancel->store(true);
}

QAction* CStatisticsDlg::Command(int id) const
{
    switch (id) {
    case ID_EXPORT_EXCEL:
        return m_exportExcel;
    case ID_EXPORT_CSV:
        return m_exportCsv;
    case ID_PRINT:
        return m_print;
    default:
        return nullptr;
    }
}

void CStatisticsDlg::CreateGrid()
{
    CGridCtrl& g = *m_grid;
    g.SetEditable(true);
    g.SetGridLineColor(GridRgb(0, 0, 0));
    g.SetTitleTipsEnabled(false);
    // Sets the default cell size for each of the four fixed and non-fixed row and column
    // combinations.
    for (int fixedRow = 0; fixedRow < 2; ++fixedRow)
        for (int fixedCol = 0; fixedCol < 2; ++fixedCol) {
            g.DefaultCellFor(fixedRow != 0, fixedCol != 0)->SetHeight(25);
            g.DefaultCellFor(fixedRow != 0, fixedCol != 0)->SetWidth(75);
        }
    g.SetRows(kInitialRows);
    g.SetColumns(kStatsColumns);
    // Rows 0 and 1 hold the category and grade headers, columns 0 and 1 the township and school.
    g.SetFixedRows(2);
    g.SetFixedColumns(2);
    for (int r = 0; r < kInitialRows; ++r)
        g.SetRowHeightAt(r, r == 0 ? 40 : 25);
    for (int c = 0; c < kStatsColumns; ++c)
        g.SetColumnWidthAt(c, 75);
    // CountInputOf reads these two header rows back, so they are what the count goes by.
    for (int c = kFirstCountColumn; c < kStatsColumns; ++c) {
        g.SetCellText(0, c, CategoryOfColumn(c));
        g.SetCellText(1, c, GradeOfColumn(c));
    }
    g.SetCellText(1, 0, QStringLiteral("乡镇"));
    g.SetCellText(1, 1, QStringLiteral("学校"));
    g.UpdateScrollBars();
}

void CStatisticsDlg::FindColumns(const std::function<QString(int)>& columnTypeOf)
{
    // When a type occurs in several columns the last one wins.
    for (int j = 3; j < m_mainGrid.Columns(); ++j) {
        const QString keyword = columnTypeOf ? columnTypeOf(j - 2) : QString();
        if (keyword == QStringLiteral("贫困类型"))
            m_categoryColumn = j;
        else if (keyword == QStringLiteral("年级"))
            m_gradeColumn = j;
    }
}

void CStatisticsDlg::LoadSchools()
{
    // A second call while loading or after loading does nothing.
    if (m_schoolsLoaded || m_loadingSchools)
        return;
    m_loadingSchools = true;
    m_countButton->setEnabled(false);
    QPointer<CStatisticsDlg> self(this);
    // The worker opens its own session from a copy of the settings.
    const db::ConnectionSettings settings = db::Settings();
    auto result = std::make_shared<SchoolAccounts>();
    platform::StartTask(
        [settings, result] {
            db::Session session(settings);
            if (!session.Open())
                return;
            *result = LoadSchoolAccounts(session);
            if (!result->ok)
                platform::Say(result->error);
        },
        [self, result] {
            if (!self)
                return;
            self->m_loadingSchools = false;
            if (result->ok)
                self->ApplySchools(result->schools);
            // Recomputed rather than set to true: a count or a main-window lock may have begun
            // meanwhile.
            self->m_countButton->setEnabled(self->CountAllowed());
            emit self->SchoolsLoadEnded(result->ok);
        });
}

void CStatisticsDlg::ApplySchools(const std::vector<UnitName>& schools)
{
    CGridCtrl& g = *m_grid;
    // School s goes into row kFirstSchoolRow + s, with its township in column 0 and name in column
    // 1.
    const int rows = int(schools.size()) + kFirstSchoolRow;
    g.SetRows(rows);
    for (int r = kFirstSchoolRow; r < rows; ++r) {
        const UnitName& unit = schools[size_t(r - kFirstSchoolRow)];
        g.SetRowHeightAt(r, 25);
        g.SetCellText(r, 0, unit.town);
        g.SetCellText(r, 1, unit.school);
    }
    m_schoolsLoaded = true;
    g.FitAllColumns();
    for (int c = 0; c < g.Columns(); ++c)
        g.SetColumnWidthAt(c, g.ColumnWidthAt(c) + 5);
    g.UpdateScrollBars();
    g.viewport()->update();
}

CountInput CStatisticsDlg::CountInputOf(const grid::GridTextSnapshot& g, const grid::GridTextSnapshot& main,
                                        int gradeColumn, int categoryColumn)
{
    CountInput input;
    // One category and one grade per count column, in column order, from header rows 0 and 1.
    for (int c = kFirstCountColumn; c < kStatsColumns; ++c) {
        input.categories << g.Text(0, c);
        input.grades << g.Text(1, c);
    }
    input.schools.reserve(size_t(std::max(g.Rows() - kFirstSchoolRow, 0)));
    for (int r = kFirstSchoolRow; r < g.Rows(); ++r)
        input.schools.push_back({g.Text(r, 0), g.Text(r, 1)});

    input.rows.reserve(size_t(std::max(main.Rows() - 1, 0)));
    // The text of a column the grid no longer has (or of -1) is the empty text.
    for (int r = 1; r < main.Rows(); ++r)
        input.rows.push_back({main.Text(r, 1), main.Text(r, 2), main.Text(r, gradeColumn),
                              main.Text(r, categoryColumn)});
    return input;
}

bool CStatisticsDlg::CountAllowed() const
{
    return !Counting() && !m_loadingSchools && !m_mainWindowLocked;
}

void CStatisticsDlg::SetMainWindowLocked(bool locked)
{
    m_mainWindowLocked = locked;
    // A lock or unlock takes effect on the button at once.
    m_countButton->setEnabled(CountAllowed());
}

void CStatisticsDlg::StartCount()
{
    if (Counting() || m_mainWindowLocked)
        return;
    m_countButton->setEnabled(false);
    // The task copies what it counts from snapshots: the window does not wait for a big grid.
    auto input = std::make_shared<CountInput>();
    auto result = std::make_shared<CountResult>();
    // A fresh flag for each count, so a count cancelled earlier keeps its own set flag and its
    // late completion is still dropped.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_countCancel = cancel;
    QPointer<CStatisticsDlg> self(this);
    platform::StartTask(
        [input, result, cancel, observer = m_countObserver, stats = m_grid->TextSnapshot(),
         main = m_mainGrid.TextSnapshot(), grade = m_gradeColumn, category = m_categoryColumn] {
            *input = CountInputOf(stats, main, grade, category);
            *result = CountCategories(*input, cancel.get());
            if (observer)
                observer();
        },
        [self, input, result, cancel] {
            // A count dropped by closing has already been ended; its numbers are never written.
            if (!self || cancel->load() || result->cancelled)
                return;
            // With the handle cleared, a later CancelCount finds no count and emits nothing.
            self->m_countCancel.reset();
            self->ApplyCount(input->schools, result->counts);
        });
}

void CStatisticsDlg::ApplyCount(const std::vector<UnitName>& schools, const std::vector<int>& counts)
{
    CGridCtrl& g = *m_grid;
    for (size_t s = 0; s < schools.size(); ++s) {
        const int row = kFirstSchoolRow + int(s);
        // The grid may now have fewer school rows than the snapshot had; those beyond it are
        // dropped.
        if (row >= g.Rows())
            break;
        for (int c = 0; c < kCountColumns; ++c)
            g.SetCellText(row, kFirstCountColumn + c, CountText(counts[s * size_t(kCountColumns) + size_t(c)]));
    }
    g.viewport()->update();
    m_chart->SetTotals(TotalsByTownship(schools, counts));
    platform::Say(QStringLiteral("统计完成."));
    m_countButton->setEnabled(CountAllowed());
    emit CountEnded(true);
}

void CStatisticsDlg::CancelCount()
{
    // With no count running there is nothing to cancel and no CountEnded is emitted.
    if (!m_countCancel)
        return;
    m_countCancel->store(true);
    m_countCancel.reset();
    m_countButton->setEnabled(CountAllowed());
    emit CountEnded(false);
}

void CStatisticsDlg::reject()
{
    // A running count is stopped before the dialog closes, so its numbers are not applied
    // afterwards.
    CancelCount();
    QDialog::reject();
}

void CStatisticsDlg::keyPressEvent(QKeyEvent* event)
{
    // Neither key closes the window or presses its button.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Accepting the event keeps QDialog from handling it, so Escape never reaches reject and
        // Enter never triggers a default button.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CStatisticsDlg::PrintTable()
{
    // Printing needs a kind chosen in the kind list, which offers none.
    platform::Say(QStringLiteral("此表不支持打印."));
}

}  // namespace stats
