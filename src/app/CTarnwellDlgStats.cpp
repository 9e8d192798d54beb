// The main window's side of the statistics commands: the menu commands and what they open.
#include <QAction>
#include <QComboBox>
#include <cstdlib>

#include "app/CTarnwellDlg.h"
#include "app/RoleRules.h"
#include "app/UserRole.h"
#include "platform/Prompter.h"
#include "grid/CGridCtrl.h"
#include "stats/CStatisticsDlg.h"
#include "stats/QINGKUANGTONGJIDLG.h"

namespace app {

void CTarnwellDlg::ConnectStats()
{
    if (QAction* command = Command(ID_STATISTICS))
        connect(command, &QAction::triggered, this, &CTarnwellDlg::OnStatistics);
    connect(m_grid, &CGridCtrl::WM_GRID_PIVOT, this, &CTarnwellDlg::WM_GRID_PIVOT);
}

void CTarnwellDlg::OnStatistics()
{
    // Only the county administrator's menu offers it; refusing keeps the grid's unsaved rows.
    if (UserRole() != RoleCounty) {
        platform::Say(QStringLiteral("只有县级管理用户才能进行七类学生统计."));
        return;
    }
    // Made once: what it found at its first opening (schools, column positions) stays.
    if (!m_statisticsDlg) {
        m_statisticsDlg = new stats::CStatisticsDlg(*m_grid, [this](int k) { return ColumnTypeOf(k); }, this);
        m_statisticsDlg->SetMainWindowLocked(m_controlsLocked);
        m_statisticsDlg->showMaximized();
    } else {
        m_statisticsDlg->show();
    }
    m_statisticsDlg->raise();
    m_statisticsDlg->activateWindow();
}

stats::QINGKUANGTONGJIDLG* CTarnwellDlg::PivotWindow() const
{
    return m_pivotDlg.data();
}

void CTarnwellDlg::WM_GRID_PIVOT()
{
    const QString town = m_townList->currentIndex() >= 0 ? m_townList->currentText() : QString();
    auto* dialog = new stats::QINGKUANGTONGJIDLG(*m_grid, SelectionAnchor.col, UserRole(), town, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_pivotDlg = dialog;
    // Modal to the main window, which it reads; made afresh each time and gone when closed.
    dialog->open();
}

}  // namespace app
