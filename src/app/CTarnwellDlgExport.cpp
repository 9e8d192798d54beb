// The main window's side of export, printing and the amount merge: the menu commands and what
// they open. The files are written by workspace/ routines on tasks.
#include <QAction>
#include <QComboBox>
#include <QPointer>

#include "app/CTarnwellDlg.h"
#include "app/RoleRules.h"
#include "grid/CGridCtrl.h"
#include "platform/Prompter.h"
#include "workspace/GridExport.h"
#include "workspace/INPUTDLG.h"
#include "workspace/core/CsvExport.h"
#include "workspace/core/WorkbookExport.h"

namespace app {

namespace {

using platform::Say;

// The save dialog offers only .xlsx files, and the default suffix matches.
const QString kExcelFilter = QStringLiteral("Excel File (*.xlsx)");

}  // namespace

void CTarnwellDlg::ConnectExport()
{
    // Every command whose id is still in m_commands is connected to its slot, and a missing id is
    // skipped, so this must run after CreateMenu.
    const std::pair<int, void (CTarnwellDlg::*)()> commands[] = {
        {ID_EXPORT_EXCEL, &CTarnwellDlg::ExportToExcel},
        {ID_EXPORT_CSV, &CTarnwellDlg::ExportToCsv},
        {ID_PRINT, &CTarnwellDlg::PrintTable},
        {ID_AMOUNT_MERGE, &CTarnwellDlg::MergeAmounts},
    };
    for (const auto& [id, slot] : commands)
        if (QAction* a = m_commands.value(id))
            connect(a, &QAction::triggered, this, slot);
}

void CTarnwellDlg::ReportExport(const QString& path, const workspace::ExportResult& result)
{
    // A cancelled export says nothing.
    switch (result.outcome) {
    case workspace::ExportOutcome::Done:
        Say(QStringLiteral("导出完成."));
        break;
    case workspace::ExportOutcome::Cancelled:
        break;
    case workspace::ExportOutcome::Failed:
        // notCreated chooses the "file could not be created" message; otherwise the message says
        // the file was not saved. Both show the path and the error.
        if (result.notCreated)
            Say(QStringLiteral("文件创建失败!\n%1\n%2").arg(path, result.error));
        else
            Say(QStringLiteral("导出失败，文件“%1”没有保存:\n%2").arg(path, result.error));
        break;
    }
}

QString CTarnwellDlg::AskWorkbookPath()
{
    platform::FileRequest request;
    request.filter = kExcelFilter;
    request.defaultSuffix = QStringLiteral("xlsx");
    const QString path = platform::Prompts().AskSaveFile(request);
    // The chosen path also becomes the window title; cancelling leaves the title as it was.
    if (!path.isEmpty())
        setWindowTitle(path);
    return path;
}

std::function<void(const workspace::ExportResult&)> CTarnwellDlg::ExportEnded(const QString& path)
{
    QPointer<CTarnwellDlg> self(this);
    // The callback holds a QPointer, so an export that ends after the window is destroyed shows
    // nothing.
    return [self, path](const workspace::ExportResult& result) {
        if (self)
            self->ReportExport(path, result);
    };
}

void CTarnwellDlg::ExportToExcel()
{
    // Needs a chosen table, because the table name is written into the workbook.
    if (m_tableList->currentIndex() < 0) {
        Say(QStringLiteral("请选择表."));
        return;
    }
    const QString table = m_tableList->currentText();
    const QString path = AskWorkbookPath();
    if (path.isEmpty())
        return;
    // Leaves out the fixed row-number column and never goes below 0; a 12-column grid exports 11.
    const int columns = std::max(m_grid->Columns() - 1, 0);
    workspace::ExportGridToExcel(this, *m_grid, table, workspace::ExportTextColumns(GridColumnTypes(), columns),
                                 path, ExportEnded(path));
}

void CTarnwellDlg::ExportToCsv()
{
    const QString path = workspace::AskCsvExportPath();
    if (path.isEmpty())
        return;
    // Column 1 is the first exported column, which skips the row numbers; no table has to be
    // chosen.
    workspace::ExportGridToCsv(this, *m_grid, 1, path, ExportEnded(path));
}

void CTarnwellDlg::PrintTable()
{
    if (m_tableList->currentIndex() < 0) {
        Say(QStringLiteral("请选择表."));
        return;
    }
    // The chosen table's name is the print title.
    m_grid->PrintGrid(m_tableList->currentText());
}

void CTarnwellDlg::MergeAmounts()
{
    if (m_tableList->currentIndex() < 0) {
        Say(QStringLiteral("请选择表."));
        return;
    }
    workspace::INPUTDLG dialog(m_grid->Columns(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Both columns are stored as soon as the dialog is accepted, even if the save path is then
    // cancelled.
    IdColumn = dialog.IdColumn();
    AmountColumn = dialog.AmountColumn();
    const QString table = m_tableList->currentText();
    const QString path = AskWorkbookPath();
    if (path.isEmpty())
        return;
    workspace::ExportAmountMerge(this, *m_grid, table, IdColumn, AmountColumn, path, ExportEnded(path));
}

}  // namespace app
