// The main window's tools: summaries, find, the selection's sum, header sorting and the
// duplicate filter. The work itself lives in workspace/.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>

#include "app/CTarnwellDlg.h"
#include "app/RoleRules.h"
#include "grid/CGridCtrl.h"
#include "platform/Prompter.h"
#include "workspace/GridTools.h"
#include "workspace/Summaries.h"

namespace app {

void CTarnwellDlg::ConnectTools()
{
    connect(m_townSummaryButton, &QPushButton::clicked, this, &CTarnwellDlg::OnTownSummary);
    connect(m_countySummaryButton, &QPushButton::clicked, this, &CTarnwellDlg::OnCountySummary);
    connect(m_findButton, &QPushButton::clicked, this, &CTarnwellDlg::OnFind);
    connect(m_grid, &CGridCtrl::GN_SELCHANGING, this, &CTarnwellDlg::OnSelectionChanging);
    connect(m_grid, &CGridCtrl::GN_SELCHANGED, this, &CTarnwellDlg::OnSelectionChanged);
    // The actions are looked up by command id; an id with no action leaves its command
    // unconnected.
    if (QAction* a = m_commands.value(ID_HEADER_SORT))
        connect(a, &QAction::triggered, this, &CTarnwellDlg::OnToggleHeaderSort);
    if (QAction* a = m_commands.value(ID_COLUMN_DUPLICATES))
        connect(a, &QAction::triggered, this, &CTarnwellDlg::OnKeepDuplicateRows);
}

void CTarnwellDlg::OnTownSummary()
{
    // A township summary always drops the school choice first.
    m_schoolList->setCurrentIndex(-1);
    workspace::SummaryRequest request;
    request.kind = workspace::SummaryKind::Town;
    request.table = m_tableList->currentIndex() >= 0 ? m_tableList->currentText() : QString();
    request.town = m_townList->currentIndex() >= 0 ? m_townList->currentText() : QString();
    StartSummary(request, m_townSummaryButton);
}

void CTarnwellDlg::OnCountySummary()
{
    workspace::SummaryRequest request;
    request.kind = workspace::SummaryKind::County;
    request.table = m_tableList->currentIndex() >= 0 ? m_tableList->currentText() : QString();
    // A county summary drops the school choice only when a table is chosen.
    if (!request.table.isEmpty())
        m_schoolList->setCurrentIndex(-1);
    StartSummary(request, m_countySummaryButton);
}

void CTarnwellDlg::StartSummary(const workspace::SummaryRequest& request, QPushButton* button)
{
    // The controls stay locked, and the button off, until the summary's task has ended. Rows
    // streaming in would overwrite edits and the grid tools would work on half a summary: the
    // grid, the find controls and the menu take no input meanwhile.
    LockControls(true);
    button->setEnabled(false);
    // Editing is ended and focus noted before the grid is disabled, because a disabled widget
    // loses focus; the end callback gives focus back only if the grid had it.
    m_grid->StopEditing();
    const bool gridHadFocus = m_grid->hasFocus();
    SetGridInputEnabled(false);
    QPointer<CTarnwellDlg> self(this);
    QPointer<QPushButton> pressed(button);
    workspace::StartSummaryLoad(
        m_grid, db::Settings(), request,
        [self](int rows) {
            if (self)
                self->WM_SET_GRID_ROWS(rows);
        },
        [self, pressed, gridHadFocus](const workspace::SummaryRows& rows) {
            if (!self)
                return;
            self->SetGridInputEnabled(true);
            if (gridHadFocus)
                self->m_grid->setFocus();
            const QString message = workspace::SummaryMessage(rows);
            // A message is shown only when SummaryMessage returns one.
            if (!message.isEmpty())
                platform::Say(message);
            // The pressed button is guarded on its own, since it can be destroyed apart from the
            // window.
            if (pressed)
                pressed->setEnabled(true);
            self->LockControls(false);
        },
        m_summaryObserver);
}

void CTarnwellDlg::SetGridInputEnabled(bool enabled)
{
    // Besides the grid, this covers the find field, the find button and the whole menu bar, which
    // LockControls is not shown to touch.
    m_grid->setEnabled(enabled);
    m_findEdit->setEnabled(enabled);
    m_findButton->setEnabled(enabled);
    menuBar()->setEnabled(enabled);
}

void CTarnwellDlg::OnFind()
{
    workspace::FindRows(*m_grid, m_findEdit->text());
}

void CTarnwellDlg::OnToggleHeaderSort()
{
    workspace::ToggleHeaderSort(*m_grid, m_commands.value(ID_HEADER_SORT));
}

void CTarnwellDlg::OnKeepDuplicateRows()
{
    workspace::KeepDuplicateRows(*m_grid);
}

void CTarnwellDlg::OnSelectionChanging(const GridNotify& notify)
{
    // The anchor comes from the notice sent before the selection changes and the end from the one
    // sent after; together they give the rectangle that is summed.
    SelectionAnchor = CellPos{notify.row, notify.col};
}

void CTarnwellDlg::OnSelectionChanged(const GridNotify& notify)
{
    SelectionEnd = CellPos{notify.row, notify.col};
    const workspace::SelectionSum sum = workspace::UpdateSelectionSum(*m_grid, SelectionAnchor, SelectionEnd);
    // Panes 2 and 3 of the status bar show the count and the sum of the selected cells.
    m_panes.at(2)->setText(workspace::CountPaneText(sum.count));
    m_panes.at(3)->setText(workspace::SumPaneText(sum.sum));
}

}  // namespace app
