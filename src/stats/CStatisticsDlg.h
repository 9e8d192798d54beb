#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "gridstore/GridCellStore.h"
#include "stats/core/CategoryCount.h"
#include "workspace/core/ExportResult.h"

class CGridCtrl;
class QAction;
class QComboBox;
class QLabel;
class QMenuBar;
class QPushButton;
class QSplitter;

namespace stats {

class StatisticsChart;

// The seven-category table: for every school account, how many rows of the main window's grid
// fall into each category of need and grade, with a bar chart of the townships' totals under
// it. Modeless; the main window makes it once and afterwards only shows it, so the school rows
// and the positions of the category and grade columns stay as found at creation. Closing hides
// it and drops a running count. UI thread only.
class CStatisticsDlg : public QDialog {
    Q_OBJECT
public:
    // Control and command ids of the window.
    enum { IDC_COUNT = 1016, IDC_KIND_LIST = 1009, ID_EXPORT_EXCEL = 32811, ID_EXPORT_CSV = 32813, ID_PRINT = 32812 };

    // `mainGrid` is read, never changed, and must outlive the window. `columnTypeOf` gives the
    // keyword of main-grid data column k (from 1); it is asked only here. Looks for the
    // category and grade columns and, when there is a category column, loads the school
    // accounts on a task.
    CStatisticsDlg(const CGridCtrl& mainGrid, const std::function<QString(int)>& columnTypeOf,
                   QWidget* parent = nullptr);
    ~CStatisticsDlg() override;

    CGridCtrl* StatisticsGrid() const { return m_grid; }
    StatisticsChart* Chart() const { return m_chart; }
    QPushButton* CountButton() const { return m_countButton; }
    QAction* Command(int id) const;
    int CategoryColumn() const { return m_categoryColumn; }
    int GradeColumn() const { return m_gradeColumn; }
    bool SchoolsLoaded() const { return m_schoolsLoaded; }
    bool Counting() const { return m_countCancel != nullptr; }

    // Button 1016: copies the texts of both grids and counts them on a task. Refused while the
    // main window is locked.
    void StartCount();
    // The main window's control lock: while a task fills (or reports) its grid, a count would
    // read half a table, so the count button stays off.
    void SetMainWindowLocked(bool locked);
    bool MainWindowLocked() const { return m_mainWindowLocked; }
    // The file menu.
    void ExportExcel();
    void ExportCsv();
    void PrintTable();

    // Where the exports put the chart: the exported file's name with ".png" in place of its suffix
    // ("_统计图.png" when that suffix is ".png" itself). An existing file there is replaced only
    // when the user answers Yes.
    static QString ChartPathFor(const QString& exportedPath);

    // Called on the count's task once it has counted, before the result goes back to the UI
    // thread (tests hold the task there).
    void SetCountObserver(std::function<void()> observer) { m_countObserver = std::move(observer); }

signals:
    // The school rows are in (`ok`) or could not be read.
    void SchoolsLoadEnded(bool ok);
    // A count ended: `written` when its numbers reached the table, false when it was dropped.
    void CountEnded(bool written);

public slots:
    // Closing: a running count is dropped (nothing of it is written) and the window hides.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateGrid();
    void FindColumns(const std::function<QString(int)>& columnTypeOf);
    void LoadSchools();
    void ApplySchools(const std::vector<UnitName>& schools);
    // The count's input from snapshots of the statistics grid and the main grid; any thread.
    static CountInput CountInputOf(const grid::GridTextSnapshot& stats, const grid::GridTextSnapshot& main,
                                   int gradeColumn, int categoryColumn);
    void ApplyCount(const std::vector<UnitName>& schools, const std::vector<int>& counts);
    void CancelCount();
    // No count, school load or main-window task is under way.
    bool CountAllowed() const;
    // Saves the chart beside an exported file; says so when it cannot.
    void SaveChartBeside(const QString& exportedPath);
    void ExportEnded(const QString& path, const workspace::ExportResult& result);

    const CGridCtrl& m_mainGrid;
    CGridCtrl* m_grid = nullptr;
    StatisticsChart* m_chart = nullptr;
    QSplitter* m_splitter = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QPushButton* m_countButton = nullptr;
    QLabel* m_kindLabel = nullptr;
    QComboBox* m_kindList = nullptr;
    QAction* m_exportExcel = nullptr;
    QAction* m_exportCsv = nullptr;
    QAction* m_print = nullptr;

    int m_categoryColumn = -1;
    int m_gradeColumn = -1;
    bool m_schoolsLoaded = false;
    bool m_loadingSchools = false;
    bool m_mainWindowLocked = false;
    std::shared_ptr<std::atomic<bool>> m_countCancel;  // set while a count runs
    std::function<void()> m_countObserver;
};

}  // namespace stats
