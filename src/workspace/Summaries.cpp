#include "workspace/Summaries.h"

#include <QPointer>
#include <memory>

#include "grid/CGridCellBase.h"
#include "grid/CGridCtrl.h"
#include "platform/UiThread.h"

namespace workspace {

void BeginSummary(CGridCtrl& grid)
{
    grid.SetAllowDraw(false);
    grid.RemoveNonFixedRows();
}

void GrowSummary(CGridCtrl& grid, int rows)
{
    grid.SetRows(rows + 1);
}

void ApplySummary(CGridCtrl& grid, const SummaryRows& rows, bool readOnlyUnits,
                  const std::function<void(int)>& setRows)
{
    if (!rows.started)
        return;
    if (rows.status != SummaryRows::Loaded) {
        grid.RemoveNonFixedRows();
        grid.SetAllowDraw(true);
        grid.viewport()->update();
        return;
    }
    const int n = rows.rowCount;
    const int fields = rows.fieldCount;
    const int width = std::max(fields - 1, 0);
    setRows(n + 1);
    const int cols = grid.Columns();
    const int filled = std::min(n, grid.Rows() - 1);
    // Fresh cells, no selection: texts go straight in, each cell marked as changed.
    grid.MarkModified(-1, -1);
    // Each row goes in whole: one block of texts per row, sized to fit.
    const int count = std::min(std::max(fields, 1), cols);
    std::vector<QStringView> views(static_cast<size_t>(std::max(count, 1)));
    for (int k = 1; k <= filled; ++k) {
        const QString* row = rows.texts.data() + static_cast<size_t>(k - 1) * static_cast<size_t>(width);
        const QString number = QString::number(k);
        views[0] = number;
        for (int j = 1; j < count; ++j)
            views[static_cast<size_t>(j)] = row[j - 1];
        grid.FillRow(k, 0, views.data(), count, grid::CELL_MODIFIED);
        for (int j = 1; readOnlyUnits && j <= 2 && j < count; ++j)
            grid.SetCellState(k, j, grid.CellState(k, j) | grid::CELL_READONLY);
    }
    grid.SetAllowDraw(true);
    grid.viewport()->update();
}

platform::CancelToken StartSummaryLoad(CGridCtrl* grid, const db::ConnectionSettings& settings,
                                       const SummaryRequest& request, std::function<void(int)> setRows,
                                       std::function<void(const SummaryRows&)> done, SummaryProgress observer)
{
    QPointer<CGridCtrl> target(grid);
    auto rows = std::make_shared<SummaryRows>();
    const bool readOnlyUnits = request.kind == SummaryKind::Town;
    return platform::StartTask(
        QStringLiteral("summary"),
        [target, settings, request, rows, observer](const platform::CancelToken& cancel) {
            // The UI thread clears and grows the grid while this task decodes: neither waits.
            *rows = FetchSummary(settings, request, cancel, [&](int n) {
                platform::PostToUiThread([target, n] {
                    if (!target)
                        return;
                    if (n == 0)
                        BeginSummary(*target);
                    else
                        GrowSummary(*target, n);
                });
                if (observer)
                    observer(n);
            });
        },
        [target, rows, readOnlyUnits, setRows = std::move(setRows), done = std::move(done)] {
            if (target)
                ApplySummary(*target, *rows, readOnlyUnits, setRows);
            if (done)
                done(*rows);
        });
}

}  // namespace workspace
