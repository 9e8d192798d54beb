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

// While rows stream in: the grid grows in step, so that the final fill finds its rows.
void GrowSummary(CGridCtrl& grid, int rows);

// Puts a fetched summary into the grid: row numbers in column 0, fields from column 1, and,
// with `readOnlyUnits`, township and school read-only. A summary that began but did not load
// (the stream broke off, or it was cancelled) leaves no data rows, so that a part of it never
// passes for the whole. `setRows` hands the row count to the window. The grid draws again.
void ApplySummary(CGridCtrl& grid, const SummaryRows& rows, bool readOnlyUnits,
                  const std::function<void(int)>& setRows);

// The whole load as the window runs it: FetchSummary on a task of its own, the grid cleared and
// grown on the UI thread as rows come, then ApplySummary and `done` (on the UI thread; it shows
// SummaryMessage and releases what the caller locked). `observer`, if given, is called on the
// task with the fetch's progress. The grid is applied only while it exists. Returns the
// task's token.
platform::CancelToken StartSummaryLoad(CGridCtrl* grid, const db::ConnectionSettings& settings,
                                       const SummaryRequest& request, std::function<void(int)> setRows,
                                       std::function<void(const SummaryRows&)> done,
                                       SummaryProgress observer = {});

}  // namespace workspace
