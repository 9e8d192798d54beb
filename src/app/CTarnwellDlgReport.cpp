// The main window's data path: choosing a table, a township and a school, loading the rows,
// checking cells against their column types, and reporting. The work itself lives in
// workspace/; this file wires it to the window's lists, buttons and tasks.
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <cstdlib>

#include "app/AppTitle.h"
#include "app/CTarnwellDlg.h"
#include "app/CatalogLoad.h"
#include "app/UserRole.h"
#include "db/Session.h"
#include "grid/CGridCtrl.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"
#include "platform/UiThread.h"
#include "workspace/CCHECKDLG.h"
#include "workspace/core/ColumnTypes.h"
#include "workspace/GridChecks.h"
#include "workspace/GridLoading.h"
#include "workspace/ReportGrid.h"
#include "workspace/core/SchoolRows.h"

namespace app {

namespace {

using platform::Say;

// Returns the empty string whenever nothing is chosen (index -1), so every request below that
// reads a list through here sends an empty name rather than whatever text the list may still show.
QString ChosenText(const QComboBox* list)
{
    return list->currentIndex() >= 0 ? list->currentText() : QString();
}

}  // namespace

// Wires the lists, the report button and the grid's notifications to the handlers below; each call
// adds another set of connections, so running it twice would run every handler twice.
void CTarnwellDlg::ConnectReport()
{
    // Only the user's choices count, not the lists being filled.
    connect(m_tableList, &QComboBox::activated, this, &CTarnwellDlg::OnTableChosen);
    connect(m_townList, &QComboBox::activated, this, &CTarnwellDlg::OnTownChosen);
    connect(m_schoolList, &QComboBox::activated, this, &CTarnwellDlg::OnSchoolChosen);
    connect(m_reportButton, &QPushButton::clicked, this, &CTarnwellDlg::ReportData);
    // The grid's edit, paste and row-added notifications drive the cell checks and the unit-column
    // filling further down.
    connect(m_grid, &CGridCtrl::WM_GRID_EDITED, this, &CTarnwellDlg::WM_GRID_EDITED);
    connect(m_grid, &CGridCtrl::WM_GRID_PASTED, this, &CTarnwellDlg::WM_GRID_PASTED);
    connect(m_grid, &CGridCtrl::WM_GRID_ROWS_ADDED, this, &CTarnwellDlg::WM_GRID_ROWS_ADDED);
    // A freshly filled list has no table chosen until the user picks one.
    connect(this, &CTarnwellDlg::CatalogLoaded, this, [this] { m_tableList->setCurrentIndex(-1); });
}

QString CTarnwellDlg::ColumnTypeOf(int k) const
{
    // Looks up column k's type keyword in ColumnTypeMap under the chosen table's name; with no
    // table chosen the name passed is empty.
    return workspace::ColumnTypeOf(ColumnTypeMap, ChosenText(m_tableList), k);
}

QStringList CTarnwellDlg::GridColumnTypes() const
{
    // Three of the grid's columns are left out of the count of types asked for, clamped at zero: a
    // grid of 10 columns asks for 7 keywords, one of 2 columns asks for none.
    return workspace::ColumnTypesOf(ColumnTypeMap, ChosenText(m_tableList), std::max(m_grid->Columns() - 3, 0));
}

workspace::CCHECKDLG* CTarnwellDlg::ReportLogWindow()
{
    // Created on first use with this window as parent, then handed out again for as long as
    // m_reportLog still holds it, so the delete and upload paths write to the same window.
    if (!m_reportLog)
        m_reportLog = new workspace::CCHECKDLG(this);
    return m_reportLog;
}

// ---- Choosing ------------------------------------------------------------------------------

void CTarnwellDlg::OnTableChosen()
{
    // The controls are locked here and unlocked by LoadTable's finish step, which every path
    // through LoadTable reaches.
    LockControls(true);
    const int role = UserRole();
    // Administrators lose their school choice when the table changes, so the school passed below
    // is empty and no single school's rows are asked for.
    if (role == RoleCounty || role == RoleTownship)
        m_schoolList->setCurrentIndex(-1);
    m_tableList->setEnabled(false);
    // The unit list is asked for only while it is still empty: the county's township list, a
    // township's school list. For a school user the flag is computed from the school list, but
    // LoadTable ignores it for that role.
    const bool needUnitList = role == RoleCounty ? m_townList->count() == 0 : m_schoolList->count() == 0;
    LoadTable(ChosenText(m_tableList), ChosenText(m_townList), ChosenText(m_schoolList), needUnitList);
}

// TableLoadTask: the header row, then by role the township list, the school list or the rows.
// The task reads; what it read is applied here on the UI thread when it ends.
void CTarnwellDlg::LoadTable(const QString& table, const QString& town, const QString& school, bool needUnitList)
{
    const int role = UserRole();
    QPointer<CTarnwellDlg> self(this);
    // The finish step captures a QPointer because it can run after the window is gone; only the
    // county has its township list re-enabled.
    auto finish = [self, role] {
        if (!self)
            return;
        self->m_tableList->setEnabled(true);
        if (role == RoleCounty)
            self->m_townList->setEnabled(true);
        self->LockControls(false);
    };
    // The rows go before the empty-table check, so choosing no table leaves a grid with only its
    // fixed rows.
    m_grid->RemoveNonFixedRows();
    if (table.isEmpty()) {
        finish();
        return;
    }
    WM_TABLE_CHOSEN(table);
    // Until the new header has come, the list describes no grid: a report is refused meanwhile.
    ColumnNames.clear();

    workspace::TableLoadRequest request;
    request.table = table;
    request.town = town;
    request.school = school;
    // What else the task fetches: county needing its list gets Townships, a township needing its
    // list gets Schools, a school user always gets its own SchoolRows; otherwise extra keeps its
    // default. A county user whose township list is already filled fetches only the header.
    if (role == RoleCounty && needUnitList)
        request.extra = workspace::TableLoadExtra::Townships;
    else if (role == RoleTownship && needUnitList)
        request.extra = workspace::TableLoadExtra::Schools;
    else if (role == RoleSchool)
        request.extra = workspace::TableLoadExtra::SchoolRows;
    // The shared TableLoad is written by the task body and read by the completion lambda after the
    // task ends; settings are copied on the UI thread when the task is set up.
    auto load = std::make_shared<workspace::TableLoad>();
    platform::StartTask(
        QStringLiteral("table load"),
        [load, request, settings = db::Settings()](const platform::CancelToken& cancel) {
            *load = workspace::FetchTableLoad(settings, request, cancel);
        },
        [self, load, request, finish] {
            // A failed header leaves ColumnNames empty, so reporting stays refused; finish runs on
            // success and on failure alike.
            if (self && load->header.ok)
                self->ApplyTableLoad(request, *load);
            finish();
        });
}

void CTarnwellDlg::ApplyTableLoad(const workspace::TableLoadRequest& request,
                                  const workspace::TableLoad& load)
{
    // ColumnNames and the grid header come from the same field list, which is the pair
    // ColumnsMatchGrid compares before a report.
    ColumnNames = load.header.fieldNames;
    workspace::ShowTableHeader(*m_grid, load.header.fieldNames);
    switch (request.extra) {
    case workspace::TableLoadExtra::Townships:
        // Township names are appended without clearing, as they are only asked for while the list
        // is empty.
        m_townList->addItems(load.units.names);
        m_townList->setCurrentIndex(-1);
        break;
    case workspace::TableLoadExtra::Schools:
        if (!load.units.ok) {
            Say(QStringLiteral("学校列表加载失败，请检查网络."));
            break;
        }
        m_schoolList->addItems(load.units.names);
        m_schoolList->setCurrentIndex(-1);
        m_schoolList->setEnabled(true);
        break;
    case workspace::TableLoadExtra::SchoolRows:
        if (load.rows.status == workspace::SchoolRowSet::Loaded) {
            // The grid is sized one row beyond the data rows, the same extra row that makes Rows()
            // < 2 mean no data when reporting: 5 loaded rows set 6.
            WM_SET_GRID_ROWS(static_cast<int>(load.rows.rows.size()) + 1);
            workspace::FillSchoolRows(*m_grid, load.rows, request.town, request.school);
        }
        break;
    case workspace::TableLoadExtra::None:
        break;
    }
    m_grid->viewport()->update();
}

void CTarnwellDlg::OnTownChosen()
{
    // The list is enabled for the county administrator only.
    if (UserRole() != RoleCounty)
        std::exit(0);
    // The old township's schools are dropped before the new ones are fetched, so none of them can
    // stay chosen.
    m_schoolList->setCurrentIndex(-1);
    m_schoolList->clear();
    LockControls(true);
    // With no table chosen the township choice is undone and the controls are unlocked at once,
    // without starting a task.
    if (m_tableList->currentIndex() < 0) {
        m_townList->setCurrentIndex(-1);
        Say(QStringLiteral("请选择要上报的表."));
        LockControls(false);
        return;
    }
    m_townList->setEnabled(false);
    const QString town = ChosenText(m_townList);
    const db::ConnectionSettings settings = db::Settings();
    QPointer<CTarnwellDlg> self(this);
    // SchoolListTask. Without a session the controls stay locked but for the township list, so
    // choosing a township again retries.
    platform::StartTask(QStringLiteral("school list"), [self, town, settings](const platform::CancelToken&) {
        // The township list is enabled again before the session is opened, so it is usable even
        // when the open below fails.
        platform::RunOnUiThread([&] {
            if (self)
                self->m_townList->setEnabled(true);
        });
        // The task opens its own session from the settings copied on the UI thread and closes it
        // before it hands the names to the window.
        db::Session session(settings);
        if (!session.Open())
            return;
        const workspace::UnitNames schools = workspace::LoadSchoolList(session, town);
        session.Close();
        platform::RunOnUiThread([&] {
            // The QPointer is checked again because the window may have closed while the list was
            // being read.
            if (!self)
                return;
            self->m_schoolList->addItems(schools.names);
            self->m_schoolList->setCurrentIndex(-1);
            self->m_schoolList->setEnabled(true);
            self->LockControls(false);
        });
    });
}

void CTarnwellDlg::OnSchoolChosen()
{
    // The list is enabled for administrators only.
    if (UserRole() > RoleTownship)
        std::exit(0);
    LockControls(true);
    m_schoolList->setEnabled(false);
    // The choices are copied on the UI thread; the task works on these copies only, whatever the
    // lists show afterwards.
    const QString table = ChosenText(m_tableList);
    const QString town = ChosenText(m_townList);
    const QString school = ChosenText(m_schoolList);
    const db::ConnectionSettings settings = db::Settings();
    QPointer<CTarnwellDlg> self(this);
    // SchoolRowsTask.
    platform::StartTask(QStringLiteral("school rows"), [=](const platform::CancelToken&) {
        // The grid is emptied before the fetch, so a failed load never leaves the rows of the
        // previously chosen school on screen.
        platform::RunOnUiThread([&] {
            if (self)
                self->m_grid->RemoveNonFixedRows();
        });
        db::Session session(settings);
        if (session.Open()) {
            const workspace::SchoolRowSet rows = workspace::LoadSchoolRows(session, table, town, school);
            session.Close();
            platform::RunOnUiThread([&] {
                if (!self)
                    return;
                // With NoTown the school choice is undone. Only Loaded fills the grid, sized as in
                // ApplyTableLoad.
                if (rows.status == workspace::SchoolRowSet::NoTown)
                    self->m_schoolList->setCurrentIndex(-1);
                if (rows.status == workspace::SchoolRowSet::Loaded) {
                    self->WM_SET_GRID_ROWS(static_cast<int>(rows.rows.size()) + 1);
                    workspace::FillSchoolRows(*self->m_grid, rows, town, school);
                }
                // This runs only when the session opened; when the open fails, the school list
                // stays disabled while the step below unlocks the other controls.
                self->m_schoolList->setEnabled(true);
            });
        }
        // The unlock runs whether or not the session opened.
        platform::RunOnUiThread([&] {
            if (self)
                self->LockControls(false);
        });
    });
}

// ---- Messages of the grid and the table dialog --------------------------------------------

void CTarnwellDlg::WM_TABLES_CHANGED()
{
    // Read on a task, twice if the first reading fails; the list changes here once it is read.
    struct Reload {
        // Two readings are kept so that the completion step can look at both in order.
        Catalog first;
        Catalog second;
    };
    auto reload = std::make_shared<Reload>();
    QPointer<CTarnwellDlg> self(this);
    platform::StartTask(
        QStringLiteral("table list reload"),
        [reload, settings = db::Settings()](const platform::CancelToken& cancel) {
            // The second reading is made only when the first failed and the task was not
            // cancelled.
            reload->first = LoadTableList(settings);
            if (!reload->first.ok && !cancel.IsCancelled())
                reload->second = LoadTableList(settings);
        },
        [self, reload] {
            if (!self)
                return;
            // The first reading that succeeded replaces the list. A failed reading that has error
            // text clears the list and shows the text before the next is tried. Two failures
            // without text (no session opened) leave the list as it was.
            for (const Catalog* catalog : {&reload->first, &reload->second}) {
                if (catalog->ok) {
                    self->m_tableList->clear();
                    self->m_tableList->addItems(catalog->listed);
                    self->m_tableList->setCurrentIndex(-1);
                    return;
                }
                if (!catalog->error.isEmpty()) {
                    self->m_tableList->clear();
                    Say(catalog->error);
                }
            }
        });
}

void CTarnwellDlg::WM_GRID_ROWS_ADDED()
{
    // Only with a school chosen do new rows get the township and school written into their unit
    // columns.
    if (m_schoolList->currentIndex() < 0)
        return;
    workspace::FillUnitColumns(*m_grid, ChosenText(m_townList), ChosenText(m_schoolList));
}

void CTarnwellDlg::WM_GRID_EDITED()
{
    // After an edit only the focused cell is checked again, against the types of the grid's
    // columns.
    workspace::RecheckFocusCell(*m_grid, GridColumnTypes());
}

void CTarnwellDlg::WM_GRID_PASTED()
{
    // Queued behind the paste's own events, the whole-grid pass has the grid to itself.
    QPointer<CTarnwellDlg> self(this);
    // Posted to this object's event queue, the lambda runs after the current event handling has
    // returned.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                workspace::ApplyColumnTypes(*self->m_grid, self->GridColumnTypes());
        },
        Qt::QueuedConnection);
}

// ---- Reporting -----------------------------------------------------------------------------

void CTarnwellDlg::ReportData()
{
    // The controls are locked first; every early return below unlocks them again.
    LockControls(true);
    if (m_tableList->currentIndex() < 0) {
        Say(QStringLiteral("请选择要上报的表."));
        LockControls(false);
        return;
    }
    // Both a township and a school must be chosen, so a county user has to narrow the choice down
    // to one school before reporting.
    if (m_townList->currentIndex() < 0 || m_schoolList->currentIndex() < 0) {
        Say(QStringLiteral("乡镇或学校没有选择."));
        LockControls(false);
        return;
    }
    if (!workspace::ColumnsMatchGrid(*m_grid, ColumnNames)) {
        // The statement names grid column c after ColumnNames[c]: with a list that does not
        // describe the grid (a table load that did not finish), values would land in the wrong
        // columns or the old rows would go and nothing come in their place.
        Say(QStringLiteral("表格的列与所选的表不一致,请重新选择表后再上报."));
        LockControls(false);
        return;
    }
    // The report button is switched off apart from LockControls; it is switched on again on each
    // return that starts no task, and otherwise when the task ends.
    m_reportButton->setEnabled(false);
    if (!platform::Prompts().AskYesNo(QStringLiteral("温馨提示"),
                                      QStringLiteral("上报数据将删除已报的数据\n点\"是\"上报,\"否\"取消操作."),
                                      platform::PromptIcon::Information)) {
        m_reportButton->setEnabled(true);
        LockControls(false);
        return;
    }
    workspace::ReportRequest request;
    // The indexes were checked above, so currentText here is the chosen item's text.
    request.table = m_tableList->currentText();
    request.town = m_townList->currentText();
    request.school = m_schoolList->currentText();
    request.columnNames = ColumnNames;
    workspace::CCHECKDLG* log = ReportLogWindow();
    log->showNormal();

    // The grid is cleaned before its rows are counted; if fewer than two rows remain, the report
    // turns into a delete of what was reported before.
    workspace::CleanGridForReport(*m_grid);
    m_grid->viewport()->update();
    if (m_grid->Rows() < 2) {
        // From here DeleteOnlyReport takes over unlocking the controls and the button.
        DeleteOnlyReport(request);
        return;
    }
    // The checks run in this order: column types, duplicate IDs, then cells that have no GBK form.
    // ShowMarkedCells returns how many cells were marked, and the upload starts only when it
    // returns zero.
    const QStringList keywords = GridColumnTypes();
    workspace::ApplyColumnTypes(*m_grid, keywords);
    workspace::MarkDuplicateIds(*m_grid, keywords);
    const QStringList unsendable = workspace::MarkCellsWithoutGbkForm(*m_grid, ColumnNames, keywords);
    if (workspace::ShowMarkedCells(*m_grid) == 0) {
        // The task builds its statement from this snapshot, whatever happens to the grid meanwhile.
        log->AppendReportLine(QStringLiteral("程序开始上报表格数据..."));
        StartUpload(std::move(request), m_grid->TextSnapshot());
        return;
    }
    Say(QStringLiteral("上报数据失败,请看说明!"));
    log->AppendReportLine(QStringLiteral("【数据上报失败,请检查错误.】"));
    log->AppendReportLine(QStringLiteral("【红色为数据错误,绿色为号码重复】"));
    log->AppendReportLine(QStringLiteral("【提醒:身份证号码不能为空.】"));
    // The lines MarkCellsWithoutGbkForm returned go to the log after the general failure lines.
    for (const QString& line : unsendable)
        log->AppendReportLine(line);
    m_reportButton->setEnabled(true);
    LockControls(false);
}

void CTarnwellDlg::DeleteOnlyReport(const workspace::ReportRequest& request)
{
    // Declining the question unlocks everything and deletes nothing.
    workspace::CCHECKDLG* log = ReportLogWindow();
    log->AppendReportLine(QStringLiteral("你没填写任何数据哦."));
    if (!platform::Prompts().AskYesNo(QStringLiteral("温馨提示"),
                                      QStringLiteral("是否想删除已上报的数据\n点\"是\"删除,\"否\"取消操作."),
                                      platform::PromptIcon::Information)) {
        m_reportButton->setEnabled(true);
        LockControls(false);
        return;
    }
    // The delete runs on a task like the upload; the controls stay locked until it ends.
    QPointer<CTarnwellDlg> self(this);
    // The log is held through a QPointer: if the log window is gone, the delete does not run.
    QPointer<workspace::CCHECKDLG> guardedLog(log);
    platform::StartTask(
        QStringLiteral("delete report"),
        [guardedLog, request, settings = db::Settings()](const platform::CancelToken&) {
            db::Session session(settings);
            // If the session does not open, nothing is deleted; the completion lambda still
            // re-enables the button and unlocks.
            if (session.Open() && guardedLog)
                workspace::DeleteReportedRows(session, request, *guardedLog);
        },
        [self] {
            if (!self)
                return;
            self->m_reportButton->setEnabled(true);
            self->LockControls(false);
        });
}

// UploadTask: one transaction on a session of its own; the controls stay locked until it ends.
void CTarnwellDlg::StartUpload(workspace::ReportRequest request, grid::GridTextSnapshot snapshot)
{
    QPointer<CTarnwellDlg> self(this);
    QPointer<workspace::CCHECKDLG> log(ReportLogWindow());
    // The role, the settings and the observer are read on the UI thread and copied into the task.
    const int role = UserRole();
    const db::ConnectionSettings settings = db::Settings();
    workspace::UploadOptions options;
    options.observer = m_uploadObserver;
    auto upload = [self, log, role, settings, options, request = std::move(request),
                   snapshot = std::move(snapshot)](const platform::CancelToken&) mutable {
        // The report rows are built from the snapshot on the task's thread, not from the live
        // grid.
        request.rows = workspace::ReportRowsOf(snapshot);
        db::Session session(settings);
        bool reported = false;
        // The upload runs only with an open session and a living log window; reported is true only
        // for the Reported outcome.
        if (session.Open() && log) {
            const workspace::UploadResult result = workspace::UploadReport(session, request, *log, options);
            reported = result.outcome == workspace::UploadOutcome::Reported;
        }
        session.Close();
        platform::RunOnUiThread([&] {
            if (!self)
                return;
            // A school user whose upload was reported goes on to StartCountdown with the controls
            // still locked; any other role or outcome re-enables the button and unlocks.
            if (reported && role == RoleSchool) {
                self->StartCountdown();
                return;
            }
            self->m_reportButton->setEnabled(true);
            self->LockControls(false);
        });
    };
    platform::StartTask(QStringLiteral("upload"), std::move(upload));
}

}  // namespace app
