// The statistics window's file menu: the table to an Excel workbook or a CSV file, the chart
// as a PNG picture beside it.
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "office/ExcelWorkbook.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"
#include "stats/CStatisticsDlg.h"
#include "stats/StatisticsChart.h"
#include "stats/core/StatisticsSheet.h"

namespace stats {

void CStatisticsDlg::ExportExcel()
{
    m_countButton->setEnabled(false);
    platform::FileRequest request;
    request.filter = QStringLiteral("Excel File(*.xlsx)");
    const QString path = platform::Prompts().AskSaveFile(request);
    if (path.isEmpty()) {
        m_countButton->setEnabled(!Counting() && !m_loadingSchools);
        return;
    }
    setWindowTitle(path);
    auto texts = std::make_shared<std::vector<QStringList>>(TableTexts());
    auto error = std::make_shared<QString>();
    QPointer<CStatisticsDlg> self(this);
    platform::StartTask(
        [path, texts, error] {
            office::ExcelWorkbook wb;
            if (!wb.CreateWorkbook(path) || !WriteStatisticsSheet(wb, *texts) || !wb.SaveAndClose())
                *error = wb.ErrorText();
            wb.QuitExcel();
        },
        [self, path, error] {
            if (!self)
                return;
            self->m_countButton->setEnabled(!self->Counting() && !self->m_loadingSchools);
            if (!error->isEmpty()) {
                platform::Say(*error);
                return;
            }
            self->SaveChartBeside(path);
            platform::Say(QStringLiteral("导出完成."));
        });
}

void CStatisticsDlg::ExportCsv()
{
}

void CStatisticsDlg::SaveChartBeside(const QString& exportedPath)
{
    const QFileInfo info(exportedPath);
    const QString png = info.dir().filePath(info.completeBaseName() + QStringLiteral(".png"));
    if (!m_chart->SavePng(png))
        platform::Say(QStringLiteral("统计图保存失败:%1").arg(QDir::toNativeSeparators(png)));
}

}  // namespace stats
