#pragma once

#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "grid/GridTypes.h"
#include "gridstore/GridCellStore.h"
#include "workspace/Summaries.h"
#include "workspace/core/ExportResult.h"
#include "workspace/core/ReportUpload.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class CGridCtrl;

namespace platform {
class ManualResetEvent;
}

namespace workspace {
class CCHECKDLG;
struct TableLoad;
struct TableLoadRequest;
}

namespace stats {
class CStatisticsDlg;
class QINGKUANGTONGJIDLG;
}

namespace app {

// The main window: the grid, the three lists, the data buttons, the menu and the status bar,
// and the state the data commands share.
class CTarnwellDlg : public QMainWindow {
    Q_OBJECT
public:
    explicit CTarnwellDlg(QWidget* parent = nullptr);
    ~CTarnwellDlg() override;

    // Builds the controls and the grid, sizes the window to the screen's work area and, unless
    // `runLogin` is false, runs the login dialog modally.
    void Initialise(bool runLogin = true);

    CGridCtrl* Grid() const { return m_grid; }
    QComboBox* TableList() const { return m_tableList; }
    QComboBox* TownList() const { return m_townList; }
    QComboBox* SchoolList() const { return m_schoolList; }
    QPushButton* ReportButton() const { return m_reportButton; }
    QPushButton* TownSummaryButton() const { return m_townSummaryButton; }
    QPushButton* CountySummaryButton() const { return m_countySummaryButton; }
    QLineEdit* FindEdit() const { return m_findEdit; }
    QPushButton* FindButton() const { return m_findButton; }
    QLabel* StatusPane(int i) const { return m_panes.value(i); }
    QWidget* Client() const { return m_client; }
    QWidget* ControlById(int id) const { return m_controls.value(id); }
    // The menu command with `id`, or nullptr once removed.
    QAction* Command(int id) const;
    QMenu* Popup(int index) const;

    // Disables (lock) or enables the controls a running task must keep the user from.
    void LockControls(bool lock);
    // Starts the ten-second countdown on the report button.
    void StartCountdown();
    void OnCountdownTick();
    int CountdownTicks() const { return m_countdownTicks; }
    bool CountdownRunning() const { return m_countdown.isActive(); }

    // What closing says while a task runs (the window then stays open).
    static QString TasksRunningText();

    // How long the role setup waits before applying the role.
    void SetRoleDelayMs(int ms) { m_roleDelayMs = ms; }

    // Shared state of the data commands.
    QStringList ColumnNames;
    QStringList TableNames;
    QMap<QString, QStringList> ColumnTypeMap;
    CellPos SelectionAnchor{-1, -1};
    CellPos SelectionEnd{-1, -1};
    QSize ReferenceClientSize;

signals:
    // Emitted when the catalogue load has ended (`ok` false: the table list stays disabled).
    void CatalogLoaded(bool ok);
    void RoleApplied();

public slots:
    void WM_LOGIN_DONE();
    void WM_TABLE_CHOSEN(const QString& table);
    void WM_SET_GRID_ROWS(int rows);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    // Tools of the window: summaries, find, selection sum, header sorting, duplicate filter.
    void OnTownSummary();
    void OnCountySummary();
    void OnFind();
    void OnToggleHeaderSort();
    void OnKeepDuplicateRows();
    void OnSelectionChanging(const GridNotify& notify);
    void OnSelectionChanged(const GridNotify& notify);

    // ---- Choosing a table, township and school; checks and reporting (CTarnwellDlgReport.cpp) ----
public:
    // The keyword of data column `k` (from 1) of the chosen table; empty when unknown.
    QString ColumnTypeOf(int k) const;
    // The keywords of the grid's data columns, column 3 first.
    QStringList GridColumnTypes() const;
    // The report log window, made on first use.
    workspace::CCHECKDLG* ReportLogWindow();
    // Called between the steps of every upload (tests cut the connection there).
    void SetUploadObserver(workspace::UploadObserver observer) { m_uploadObserver = std::move(observer); }
    // Called on a summary's task as its rows come (tests cut the connection there).
    void SetSummaryObserver(workspace::SummaryProgress observer) { m_summaryObserver = std::move(observer); }

public slots:
    void OnTableChosen();
    void OnTownChosen();
    void OnSchoolChosen();
    void WM_TABLES_CHANGED();
    void WM_GRID_ROWS_ADDED();
    void WM_GRID_EDITED();
    void WM_GRID_PASTED();
    void ReportData();

private:
    void ConnectReport();
    void LoadTable(const QString& table, const QString& town, const QString& school, bool needUnitList);
    void ApplyTableLoad(const workspace::TableLoadRequest& request, const workspace::TableLoad& load);
    void DeleteOnlyReport(const workspace::ReportRequest& request);
    // The task fills `request.rows` from `snapshot` itself, so the window does not wait for it.
    void StartUpload(workspace::ReportRequest request, grid::GridTextSnapshot snapshot);

    workspace::CCHECKDLG* m_reportLog = nullptr;
    workspace::UploadObserver m_uploadObserver;
    workspace::SummaryProgress m_summaryObserver;
    // ---- end of the report block ----

    // ---- the table administration and hiding/restoring commands (CTarnwellDlgTables.cpp) ----
public slots:
    // Menu command 32771: the table management dialog, run modally.
    void OpenTablesDialog();

private:
    void ConnectTables();
    // ---- end of tables ----

    // ---- the account commands (CTarnwellDlgAccounts.cpp) ----
public slots:
    // Opens the account dialog modally for the role of this run.
    void OnAccounts();

private:
    void ConnectAccounts();
    QAction* m_accountsAlso = nullptr;  // command 32773, outside the menu
    // ---- end of accounts ----

    // ---- export, printing and the amount merge (CTarnwellDlgExport.cpp) ----
public:
    // The grid columns the last amount merge was asked for; -1 until the first one.
    int32_t IdColumn = -1;
    int32_t AmountColumn = -1;

public slots:
    // The grid as shown, columns 1 to the last, to a workbook / a CSV file; the work runs on a
    // task behind a progress dialog that can cancel it.
    void ExportToExcel();
    void ExportToCsv();
    // Prints the grid under the chosen table's name, the pages previewed first.
    void PrintTable();
    // Asks for the ID and amount columns and writes the household merge of the grid's rows.
    void MergeAmounts();

private:
    void ConnectExport();
    // Tells how an export ended: "导出完成." when done, the reason when it failed.
    void ReportExport(const QString& path, const workspace::ExportResult& result);
    // Asks where a workbook goes and shows the path in the caption; empty when cancelled.
    QString AskWorkbookPath();
    // What an export to `path` calls when it has ended: ReportExport, while the window lives.
    std::function<void(const workspace::ExportResult&)> ExportEnded(const QString& path);
    // ---- end of export ----

    // ---- the statistics commands (CTarnwellDlgStats.cpp) ----
public:
    // The seven-category window once command 32809 has made it, else nullptr.
    stats::CStatisticsDlg* StatisticsWindow() const { return m_statisticsDlg; }
    // The situation statistics of the open pivot window, else nullptr.
    stats::QINGKUANGTONGJIDLG* PivotWindow() const;

public slots:
    // Command 32809: makes the seven-category window on first use, then shows it.
    void OnStatistics();
    // The grid's "列数据透视": counts the values of the selection anchor's column.
    void WM_GRID_PIVOT();

private:
    void ConnectStats();

    stats::CStatisticsDlg* m_statisticsDlg = nullptr;
    bool m_controlsLocked = false;  // the last LockControls, handed to the statistics window
    QPointer<stats::QINGKUANGTONGJIDLG> m_pivotDlg;
    // ---- end of stats ----

    // ---- the registry import and comparison (CTarnwellDlgRegistry.cpp) ----
private:
    void ConnectRegistry();
    // ---- end of registry ----

    // ---- the notice (CTarnwellDlgNotice.cpp) ----
public slots:
    // Menu command 32807: the notice window, run modally.
    void OpenNoticeDialog();

private:
    void ConnectNotice();
    // ---- end of notice ----

private:
    void ConnectTools();
    void StartSummary(const workspace::SummaryRequest& request, QPushButton* button);
    // Takes or gives back the grid, the find controls and the menu while a load fills the grid.
    void SetGridInputEnabled(bool enabled);
    void CreateControls();
    void CreateGrid();
    void CreateMenu();
    void CreateStatusBar(int clientWidth);
    void ProportionalLayout();
    void KeepTopRowReadable();
    void ApplyRole();
    void RemoveCommand(int id);
    QAction* AddCommand(QMenu* menu, int id, const QString& text, bool separatorBefore);

    QWidget* m_client = nullptr;
    CGridCtrl* m_grid = nullptr;
    QLabel* m_banner = nullptr;
    QComboBox* m_tableList = nullptr;
    QComboBox* m_townList = nullptr;
    QComboBox* m_schoolList = nullptr;
    QPushButton* m_reportButton = nullptr;
    QPushButton* m_townSummaryButton = nullptr;
    QPushButton* m_countySummaryButton = nullptr;
    QLineEdit* m_findEdit = nullptr;
    QPushButton* m_findButton = nullptr;
    QHash<int, QWidget*> m_controls;
    QHash<int, QAction*> m_commands;
    QList<QMenu*> m_popups;
    QList<QLabel*> m_panes;
    QTimer m_countdown;
    int m_countdownTicks = 0;
    int m_roleDelayMs = 3000;
    std::shared_ptr<platform::ManualResetEvent> m_roleReady;
    bool m_initialised = false;
};

}  // namespace app
