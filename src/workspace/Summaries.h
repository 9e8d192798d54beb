#pragma once

#include <QString>
#include <functional>

#include "db/ConnectionSettings.h"

class CGridCtrl;

namespace workspace {

enum class SummaryKind { Town, County };

// What a summary reads: the chosen table and, for a township summary, the township.
struct SummaryRequest {
    SummaryKind kind = SummaryKind::County;
    QString table;
    QString town;
};

// Runs a township or county summary on the calling task: checks the choices, reads the rows on
// a session of its own and, only when the statement succeeded, replaces the grid's data rows on
// the UI thread. `setRows` hands the row count to the window. Messages go through the prompter.
// Returns true when the grid was filled.
bool RunSummary(const db::ConnectionSettings& settings, const SummaryRequest& request, CGridCtrl* grid,
                const std::function<void(int)>& setRows);

}  // namespace workspace
