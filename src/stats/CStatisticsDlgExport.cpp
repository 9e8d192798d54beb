// The statistics window's file menu: the table to an Excel workbook or a CSV file, through the
// same routines as the main window's exports, and the chart as a PNG picture beside the file.
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "grid/CGridCtrl.h"
#include "platform/Prompter.h"
#include "stats/CStatisticsDlg.h"
#include "stats/StatisticsChart.h"
#include "stats/core/StatisticsSheet.h"
#include "workspace/GridExport.h"
#include "workspace/core/CsvExport.h"
#include "workspace/core/WorkbookExport.h"

namespace stats {

using platform::Say;
using workspace::ExportOutcome;
using workspace::ExportResult;

void CStatisticsDlg::ExportExcel()
{
    // The count button goes off before the save prompt, so no count can start while a path is
    // asked or the export runs. A cancelled prompt turns it back on below; otherwise ExportEnded
    // does, through CountAllowed.
    m_countButton->setEnabled(false);
    platform::FileRequest request;
    request.filter = QStringLiteral("Excel File (*.xlsx)");
    request.defaultSuffix = QStringLiteral("xlsx");
    const QString path = platform::Prompts().AskSaveFile(request);
    if (path.isEmpty()) {
        m_countButton->setEnabled(CountAllowed());
        return;
    }
    setWindowTitle(path);
    QPointer<CStatisticsDlg> self(this);
    workspace::RunExportTask(
        this,
        [path, snapshot = m_grid->TextSnapshot()](const workspace::ExportProgressFn& progress) {
            const std::vector<QStringList> texts = workspace::SnapshotRowTexts(snapshot, 0);
            return workspace::SaveWorkbookFile(
                path, [&](office::ExcelWorkbook& wb) { return WriteStatisticsSheet(wb, texts, progress); });
        },
        [self, path](const ExportResult& result) {
            // The window may be gone when the task ends; the QPointer is then null and the result
            // is dropped.
            if (self)
                self->ExportEnded(path, result);
        });
}

void CStatisticsDlg::ExportCsv()
{
    // Unlike the Excel export, the button goes off only after a path is chosen, so a cancelled
    // prompt leaves it as it was.
    const QString path = workspace::AskCsvExportPath();
    if (path.isEmpty())
        return;
    m_countButton->setEnabled(false);
    QPointer<CStatisticsDlg> self(this);
    workspace::ExportGridToCsv(this, *m_grid, 0, path, [self, path](const ExportResult& result) {
        if (self)
            self->ExportEnded(path, result);
    });
}

void CStatisticsDlg::ExportEnded(const QString& path, const ExportResult& result)
{
    m_countButton->setEnabled(CountAllowed());
    switch (result.outcome) {
    case ExportOutcome::Done:
        // Only a finished export gets a chart beside it. A cancelled one shows no message and
        // saves no picture.
        SaveChartBeside(path);
        Say(QStringLiteral("导出完成."));
        break;
    case ExportOutcome::Cancelled:
        break;
    case ExportOutcome::Failed:
        // notCreated separates a file that could not be created from one that failed while being
        // written.
        if (result.notCreated)
            Say(QStringLiteral("文件创建失败!\n%1\n%2").arg(path, result.error));
        else
            Say(QStringLiteral("导出失败，文件“%1”没有保存:\n%2").arg(path, result.error));
        break;
    }
}

QString CStatisticsDlg::ChartPathFor(const QString& exportedPath)
{
    const QFileInfo info(exportedPath);
    // A file exported under a picture's name keeps it.
    const bool png = info.suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    // completeBaseName drops only the last suffix: "D:/out/a.b.xlsx" gives "D:/out/a.b.png", and
    // "D:/out/t.PNG" gives "D:/out/t_统计图.png".
    return info.dir().filePath(info.completeBaseName() + (png ? QStringLiteral("_统计图.png") : QStringLiteral(".png")));
}

void CStatisticsDlg::SaveChartBeside(const QString& exportedPath)
{
    const QString png = ChartPathFor(exportedPath);
    // The name may be a photo's or an earlier chart's: replaced only when the user says so.
    if (QFileInfo::exists(png) &&
        !platform::Prompts().AskYesNo(platform::MessageCaption(),
                                      QStringLiteral("统计图文件“%1”已存在, 要替换它吗?").arg(QDir::toNativeSeparators(png)),
                                      platform::PromptIcon::Question))
        return;
    // A failed picture leaves the exported file in place; only a message follows.
    if (!m_chart->SavePng(png))
        Say(QStringLiteral("统计图保存失败:%1").arg(QDir::toNativeSeparators(png)));
}

}  // namespace stats
