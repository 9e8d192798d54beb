#pragma once

#include <functional>

#include "platform/TaskRunner.h"
#include "workspace/core/SummaryRows.h"

class CGridCtrl;

namespace workspace {

// The grid side of a township or county summary; the rows are read by FetchSummary on a task.
// All of these run on the UI thread.

// Once the statement has been accepted: the grid stops drawing and loses its data rows.
void BeginSummary(CGridCtrl& grid);

// Puts a batch of rows into the grid as they come, growing it to hold them: row numbers in
// column 0, fields from column 1, every cell marked as changed and, with `readOnlyUnits`,
// township and school read-only. False when the grid could not grow (out of memory).
bool FillSummaryBatch(CGridCtrl& grid, const SummaryBatch& batch, bool readOnlyUnits);

// Ends a summary that began: a summary that did not load (the stream broke off, it was
// cancelled, or the grid ran out of memory) leaves no data rows, so that a part of it never
// passes for the whole; a loaded one hands the row count to the window with `setRows`. The grid
// draws again.
void ApplySummary(CGridCtrl& grid, const SummaryRows& rows, const std::function<void(int)>& setRows);

// The whole load as the window runs it: FetchSummary on a task of its own, each batch of rows
// put into the grid on the UI thread while the task reads the next (at most two batches wait,
// so memory stays that of the grid), then ApplySummary and `done` (on the UI thread; it shows
// SummaryMessage and releases what the caller locked). `observer`, if given, is called on the
// task with the fetch's progress. The grid is filled only while it exists. Returns the task's
// token.
platform::CancelToken StartSummaryLoad(CGridCtrl* grid, const db::ConnectionSettings& settings,
                                       const SummaryRequest& request, std::function<void(int)> setRows,
                                       std::function<void(const SummaryRows&)> done,
                                       SummaryProgress observer = {});

}  // namespace workspace
