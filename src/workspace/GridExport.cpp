/*
 * Runs grid exports on a background task behind a progress dialog. RunExportTask shares an
 * ExportState between the task and the dialog: the task's progress callback stores done and total
 * and answers false once Cancel has set the flag. A timer on the UI thread polls those numbers,
 * and the finish callback deletes the dialog before passing the result on. Each export captures a
 * text snapshot of the grid on the UI thread and does its copying and writing inside the task.
 */
#include "workspace/GridExport.h"

#include <QDate>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>

#include "grid/CGridCtrl.h"
#include "gridstore/GridCellStore.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"
#include "workspace/core/AmountMerge.h"
#include "workspace/core/CsvExport.h"
#include "workspace/core/WorkbookExport.h"

namespace workspace {

namespace {

// Guards g_observer, which can be set on one thread while a task's progress callback reads it on
// another.
std::mutex g_observerMutex;
std::function<void(qint64, qint64)> g_observer;

// What the writing thread and the dialog share.
struct ExportState {
    // The task writes these counters and the flag, and the timer on the UI thread reads them, so
    // they are atomic.
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> cancelled{false};
    ExportResult result;
};

}  // namespace

void SetExportProgressObserver(std::function<void(qint64, qint64)> observer)
{
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}

std::vector<QStringList> SnapshotRowTexts(const grid::GridTextSnapshot& snapshot, int firstColumn, int firstRow)
{
    std::vector<QStringList> rows;
    const int columns = snapshot.Columns();
    // A negative firstRow or firstColumn counts from 0; one past the end gives an empty list or
    // empty rows.
    rows.reserve(size_t(std::max(0, snapshot.Rows() - firstRow)));
    for (int r = std::max(firstRow, 0); r < snapshot.Rows(); ++r) {
        QStringList row;
        row.reserve(std::max(0, columns - firstColumn));
        for (int c = std::max(firstColumn, 0); c < columns; ++c)
            row.append(snapshot.Text(r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<QStringList> GridRowTexts(const CGridCtrl& grid, int firstColumn, int firstRow)
{
    return SnapshotRowTexts(grid.TextSnapshot(), firstColumn, firstRow);
}

void RunExportTask(QWidget* parent, ExportWork work, ExportDone done)
{
    // Shared by the task and by every lambda, so it lives until the last of them is gone.
    auto state = std::make_shared<ExportState>();
    auto* dialog = new QProgressDialog(parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("导出"));
    dialog->setLabelText(QStringLiteral("正在导出..."));
    dialog->setCancelButtonText(QStringLiteral("取消"));
    // Auto close and auto reset are off, so reaching the maximum neither hides nor rewinds the
    // dialog while the file is being saved.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(300);
    // The range 0 to 0 shows a busy bar until the first total arrives; the dialog appears only if
    // the work lasts past 300 ms.
    dialog->setRange(0, 0);
    dialog->setValue(0);
    QObject::connect(dialog, &QProgressDialog::canceled, dialog, [state, dialog] {
        // Only the flag is set here: the task sees it at its next progress report, and the timer
        // stops overwriting the cancelling label.
        state->cancelled = true;
        dialog->setLabelText(QStringLiteral("正在取消..."));
    });
    // The dialog follows the writing thread by polling: a hundred thousand rows would otherwise
    // queue a hundred thousand updates.
    auto* timer = new QTimer(dialog);
    QObject::connect(timer, &QTimer::timeout, dialog, [state, dialog] {
        if (state->cancelled)
            return;
        const qint64 total = state->total;
        const qint64 done = state->done;
        if (total <= 0)
            return;
        // QProgressDialog takes int values, so totals over a million are divided by 1000:
        // 2,500,000 rows give a maximum of 2500.
        const int scale = total > 1000000 ? 1000 : 1;
        dialog->setMaximum(int(total / scale));
        // Done is clamped to total; once it reaches total, the label says the file is being saved.
        dialog->setValue(int(std::min(done, total) / scale));
        dialog->setLabelText(done >= total ? QStringLiteral("正在保存文件...")
                                           : QStringLiteral("正在导出第:%1条数据.").arg(done));
    });
    timer->start(100);

    // The guard turns null if the dialog was destroyed with its parent, so the finish callback
    // never deletes it a second time.
    QPointer<QProgressDialog> guard(dialog);
    platform::StartTask(
        [state, work = std::move(work)] {
            const ExportProgressFn progress = [state](qint64 done, qint64 total) {
                state->done = done;
                state->total = total;
                // The observer is copied under the lock and called outside it, so a slow observer
                // does not hold up SetExportProgressObserver.
                std::function<void(qint64, qint64)> observer;
                {
                    std::lock_guard lock(g_observerMutex);
                    observer = g_observer;
                }
                if (observer)
                    observer(done, total);
                return !state->cancelled.load();
            };
            state->result = work(progress);
        },
        [state, guard, done = std::move(done)] {
            // Gone before the outcome is shown. Merely hidden, its show timer could still bring it
            // back over the box that follows, and a deferred delete would wait for that box.
            delete guard.data();
            if (done)
                done(state->result);
        });
}

void ExportGridToExcel(QWidget* parent, const CGridCtrl& grid, const QString& title,
                       const std::vector<bool>& textColumns, const QString& path, ExportDone done)
{
    // The task copies the texts from a snapshot: the window does not wait for a big grid.
    RunExportTask(
        parent,
        [snapshot = grid.TextSnapshot(), title, textColumns, path](const ExportProgressFn& progress) {
            std::vector<TableSheet> sheets(1);
            TableSheet& sheet = sheets.front();
            sheet.name = QStringLiteral("sheet1");
            sheet.title = title;
            // Column 0 is left out; the first snapshot row becomes the header and the rest become
            // data rows. An empty snapshot gives a sheet with no header.
            std::vector<QStringList> rows = SnapshotRowTexts(snapshot, 1);
            if (!rows.empty()) {
                sheet.header = rows.front();
                rows.erase(rows.begin());
            }
            sheet.rows = std::move(rows);
            sheet.textColumns = textColumns;
            return WriteTableWorkbook(path, sheets, progress);
        },
        std::move(done));
}

ExportResult WriteSnapshotCsv(const QString& path, const grid::GridTextSnapshot& snapshot, int firstColumn,
                              const ExportProgressFn& progress)
{
    const int columns = snapshot.Columns();
    const int first = std::max(firstColumn, 0);
    // The snapshot holds the characters while the line encodes them: no copy per cell.
    std::vector<QStringView> fields(size_t(std::max(columns - first, 0)));
    return WriteCsvLines(
        path, snapshot.Rows(),
        [&](qint64 r, CsvLineBuilder& line) {
            // Every line reuses the one buffer of views, sized once to the number of columns from
            // first.
            snapshot.RowTextViews(int(r), first, int(fields.size()), fields.data());
            line.AddLine(fields.data(), qsizetype(fields.size()));
        },
        progress);
}

QString AskCsvExportPath()
{
    platform::FileRequest request;
    request.filter = QStringLiteral("CSV (*.csv)");
    request.proposedName = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    request.defaultSuffix = QStringLiteral("csv");
    const QString chosen = platform::Prompts().AskSaveFile(request);
    // A cancelled dialog gives an empty path, which is returned as it is, without a suffix.
    return chosen.isEmpty() ? QString() : WithCsvSuffix(chosen);
}

void ExportGridToCsv(QWidget* parent, const CGridCtrl& grid, int firstColumn, const QString& path, ExportDone done)
{
    // The task encodes from a snapshot, straight into the file: the window does not wait for it.
    RunExportTask(
        parent,
        [snapshot = grid.TextSnapshot(), firstColumn, path](const ExportProgressFn& progress) {
            return WriteSnapshotCsv(path, snapshot, firstColumn, progress);
        },
        std::move(done));
}

void ExportAmountMerge(QWidget* parent, const CGridCtrl& grid, const QString& title, int idColumn,
                       int amountColumn, const QString& path, ExportDone done)
{
    const int gridRows = grid.Rows();
    RunExportTask(
        parent,
        [snapshot = grid.TextSnapshot(), title, idColumn, amountColumn, gridRows, path](
            const ExportProgressFn& progress) {
            // The data rows keep column 0, so idColumn and amountColumn index grid columns; the
            // header starts at column 1, matching the rows once their first field is removed.
            std::vector<QStringList> rows = SnapshotRowTexts(snapshot, 0, 1);
            const QStringList header =
                snapshot.Rows() > 0 ? SnapshotRowTexts(snapshot, 1).front() : QStringList();
            AmountMergeResult merged = MergeAmountRows(rows, idColumn, amountColumn);
            rows.clear();
            // A failed merge ends the task as Failed with the merge's error, and
            // WriteTableWorkbook is never called.
            if (!merged.Ok()) {
                ExportResult refused;
                refused.outcome = ExportOutcome::Failed;
                refused.error = merged.error;
                return refused;
            }
            auto sheetOf = [&](const QString& name, std::vector<QStringList>& records) {
                TableSheet sheet;
                sheet.name = name;
                sheet.title = title;
                sheet.header = header;
                sheet.rows.reserve(records.size());
                for (QStringList& record : records) {
                    if (!record.isEmpty())
                        record.removeFirst();  // column 0, the row number, is not written
                    sheet.rows.push_back(std::move(record));
                }
                // The records were moved out, so each list of the merge result is emptied as its
                // sheet is built.
                records.clear();
                // Every header column is text except the amount column, whose sheet index is
                // amountColumn − 1 (grid column 5 is index 4); it stays text when it lies outside
                // 1 to the header size.
                sheet.textColumns.assign(size_t(header.size()), true);
                if (amountColumn >= 1 && amountColumn <= header.size())
                    sheet.textColumns[size_t(amountColumn - 1)] = false;
                sheet.borderLastRow = gridRows + 1;
                return sheet;
            };
            std::vector<TableSheet> sheets;
            sheets.push_back(sheetOf(QStringLiteral("金额合并的数据"), merged.mergedRows));
            sheets.push_back(sheetOf(QStringLiteral("分离出的数据"), merged.splitRows));
            return WriteTableWorkbook(path, sheets, progress);
        },
        std::move(done));
}

}  // namespace workspace
