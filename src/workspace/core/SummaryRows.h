#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "db/ConnectionSettings.h"
#include "platform/TaskRunner.h"

namespace workspace {

enum class SummaryKind { Town, County };

// What a summary reads: the chosen table and, for a township summary, the township.
struct SummaryRequest {
    SummaryKind kind = SummaryKind::County;
    QString table;
    QString town;
};

// The rows of a summary as read on its task, for the UI thread to put into the grid.
struct SummaryRows {
    enum Status { Loaded, NoTable, NoTown, NoSession, Refused, Broken, Cancelled };
    Status status = NoSession;
    // The statement was accepted: the grid's rows are to be replaced (or, when the rows did not
    // all come, emptied), never left as they were.
    bool started = false;
    int fieldCount = 0;
    int rowCount = 0;
    std::vector<QString> texts;  // fields 1 to fieldCount−1 of every row, row after row
    QString error;               // the server's text (Refused, Broken)
};

// Called on the task: with 0 once the statement has been accepted, then with the number of
// rows read so far every few thousand rows.
using SummaryProgress = std::function<void(int rows)>;

// Checks the choices, reads the summary's rows on a session of its own, and stops early when
// `cancel` is set. Shows nothing itself but the connection's retry question; the caller shows
// SummaryMessage.
SummaryRows FetchSummary(const db::ConnectionSettings& settings, const SummaryRequest& request,
                         const platform::CancelToken& cancel, const SummaryProgress& progress = {});

// What to tell the user about a fetch that did not load: "请选择表.", "请选择乡镇." or the
// server's text; empty when there is nothing to say.
QString SummaryMessage(const SummaryRows& rows);

}  // namespace workspace
