#include "workspace/Summaries.h"

#include <QPointer>
#include <QSemaphore>
#include <atomic>
#include <memory>

#include "grid/CGridCellBase.h"
#include "grid/CGridCtrl.h"
#include "platform/UiThread.h"

namespace workspace {

namespace {

// Batches read and not yet in the grid, at most.
constexpr int kBatchesWaiting = 2;

// What the reading task and the UI thread share while rows come.
struct SummaryFeed {
    QSemaphore room{kBatchesWaiting};
    std::atomic<bool> refused{false};  // the grid is gone or could not take a batch
};

}  // namespace

void BeginSummary(CGridCtrl& grid)
{
    grid.SetAllowDraw(false);
    grid.RemoveNonFixedRows();
    // Fresh cells, no selection: texts go straight in, the grid counts as changed.
    grid.MarkModified(-1, -1);
}

bool FillSummaryBatch(CGridCtrl& grid, const SummaryBatch& batch, bool readOnlyUnits)
{
    if (!grid.SetRows(std::max(grid.Rows(), batch.firstRow + batch.rowCount + 1)))
        return false;
    // Each row goes in whole: one block of texts per row, sized to fit.
    const int count = std::min(batch.width + 1, grid.Columns());
    if (count <= 0)
        return true;
    std::vector<QStringView> views(static_cast<size_t>(count));
    for (int i = 0; i < batch.rowCount; ++i) {
        const int k = batch.firstRow + i + 1;
        const QString number = QString::number(k);
        views[0] = number;
        for (int j = 1; j < count; ++j)
            views[size_t(j)] = batch.Field(i, j - 1);
        grid.FillRow(k, 0, views.data(), count, grid::CELL_MODIFIED);
        for (int j = 1; readOnlyUnits && j <= 2 && j < count; ++j)
            grid.SetCellState(k, j, grid.CellState(k, j) | grid::CELL_READONLY);
    }
    return true;
}

void ApplySummary(CGridCtrl& grid, const SummaryRows& rows, const std::function<void(int)>& setRows)
{
    if (!rows.started)
        return;
    if (rows.status != SummaryRows::Loaded)
        grid.RemoveNonFixedRows();
    else
        setRows(rows.rowCount + 1);
    grid.SetAllowDraw(true);
    grid.viewport()->update();
}

platform::CancelToken StartSummaryLoad(CGridCtrl* grid, const db::ConnectionSettings& settings,
                                       const SummaryRequest& request, std::function<void(int)> setRows,
                                       std::function<void(const SummaryRows&)> done, SummaryProgress observer)
{
    QPointer<CGridCtrl> target(grid);
    auto rows = std::make_shared<SummaryRows>();
    auto feed = std::make_shared<SummaryFeed>();
    const bool readOnlyUnits = request.kind == SummaryKind::Town;
    return platform::StartTask(
        QStringLiteral("summary"),
        [target, settings, request, rows, feed, readOnlyUnits,
         observer](const platform::CancelToken& cancel) {
            auto toGrid = [&](SummaryBatch&& batch) {
                // The UI thread fills the grid while this task reads on; it is at most a
                // couple of batches behind, or the rows would pile up in memory.
                while (!feed->room.tryAcquire(1, 20))
                    if (cancel.IsCancelled() || feed->refused)
                        return false;
                if (feed->refused) {
                    feed->room.release();
                    return false;
                }
                auto shared = std::make_shared<const SummaryBatch>(std::move(batch));
                platform::PostToUiThread([target, feed, shared, readOnlyUnits] {
                    if (!feed->refused && (!target || !FillSummaryBatch(*target, *shared, readOnlyUnits)))
                        feed->refused = true;
                    feed->room.release();
                });
                return true;
            };
            *rows = FetchSummary(settings, request, cancel, toGrid, [&](int n) {
                if (n == 0)
                    platform::PostToUiThread([target] {
                        if (target)
                            BeginSummary(*target);
                    });
                if (observer)
                    observer(n);
            });
        },
        [target, rows, feed, setRows = std::move(setRows), done = std::move(done)] {
            // A batch the grid could not take leaves the summary incomplete.
            if (feed->refused && rows->status == SummaryRows::Loaded)
                rows->status = SummaryRows::Cancelled;
            if (target)
                ApplySummary(*target, *rows, setRows);
            if (done)
                done(*rows);
        });
}

}  // namespace workspace
