#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "stats/core/PivotCount.h"

class CGridCtrl;
class QLabel;

namespace stats {

// The situation statistics: how often each distinct value occurs in one column of the main
// window's grid, counted once while the window opens. An administrator pivoting the township
// or school column also sees the units without rows, with the count 0; their names are read on
// a task and appended when they arrive. UI thread only.
class QINGKUANGTONGJIDLG : public QDialog {
    Q_OBJECT
public:
    enum { IDC_TOTAL_ROWS = 1025, IDC_COUNT_SUM = 1031 };

    // Counts column `column` (-1: none selected, every row then counts as the empty value) of
    // `mainGrid`'s data rows. `role` (0 county, 1 township) and the chosen township `town`
    // decide the units without rows.
    QINGKUANGTONGJIDLG(const CGridCtrl& mainGrid, int column, int role, const QString& town,
                       QWidget* parent = nullptr);

    int PivotColumn() const { return m_column; }
    CGridCtrl* ResultGrid() const { return m_grid; }
    QLabel* TotalRowsText() const { return m_totalRows; }
    QLabel* CountSumText() const { return m_countSum; }
    // True while the names of the units without rows are being read.
    bool ZeroRowsPending() const { return m_zeroRowsPending; }

    // A header click's sort: the names by their GBK bytes, the counts as numbers; a second click
    // on the same column reverses it.
    void SortByColumn(int col);

signals:
    // The units without rows were read and appended (or could not be read).
    void ZeroRowsEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateGrid();
    void ShowRows(size_t from);
    void ShowLabels();
    void LoadZeroRows(ZeroRowList list, const QString& town);

    int m_column = -1;
    std::vector<PivotRow> m_rows;
    CGridCtrl* m_grid = nullptr;
    QLabel* m_totalRows = nullptr;
    QLabel* m_countSum = nullptr;
    bool m_zeroRowsPending = false;
};

}  // namespace stats
