#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "db/SqlText.h"
#include "workspace/core/ReportCleaning.h"

namespace db {
class Session;
}

namespace workspace {

class ReportLog;

// What one school reports: a copy of the grid's texts taken on the UI thread, so that edits
// made while the upload runs cannot tear the statement.
struct ReportRequest {
    QString table;
    QString town;
    QString school;
    QStringList columnNames;  // every field of the table, `id` first
    ReportRows rows;          // grid columns 1 to N−1 of every data row, grid row 1 first
};

// One INSERT carrying a run of consecutive rows.
struct InsertStatement {
    db::SqlText text;
    int firstRow = 1;  // grid row of the statement's first row
    int rowCount = 0;
};

struct InsertPlan {
    std::vector<InsertStatement> statements;
    QString error;  // why the statements cannot be built (then there are none)
};

// The statement that removes the school's previous report.
db::SqlText DeleteReportStatement(const db::Session& session, const ReportRequest& request);

// The INSERT of every row: one statement when it fits in `maxBytes`, which is the usual case,
// otherwise as many as needed, each under the limit (a single row beyond it goes alone).
InsertPlan BuildInsertStatements(const db::Session& session, const ReportRequest& request, qsizetype maxBytes);

// The longest statement the server takes (its max_allowed_packet, less room for the
// protocol); a cautious 1 MiB when it cannot be read.
qsizetype MaxStatementBytes(db::Session& session);

// The log message for a refused insert whose error names a column, or an empty text when it
// names none. "at row N" counts the rows of the statement; `firstRow` maps it to the grid row.
QString InsertErrorMessage(const QString& serverError, int firstRow);

// Unknown: the connection broke at COMMIT and nothing settled whether it landed.
// Superseded: the report was not run again because another desk had reported this school's
// rows (or emptied, dropped or made the table anew) after its first run; that work stands.
// TableGone: the table is being dropped.
enum class UploadOutcome { Reported, DeleteFailed, InsertFailed, CommitFailed, Unknown, Superseded, TableGone };

struct UploadResult {
    UploadOutcome outcome = UploadOutcome::InsertFailed;
    quint64 inserted = 0;
    QString standing;  // Superseded: whose work stands ("<who>(<host>)于<when>")
};

// Points between the steps of an upload, for whoever watches it.
enum class UploadStep { Deleted, Inserted };
using UploadObserver = std::function<void(UploadStep)>;

struct UploadOptions {
    UploadObserver observer;
    qsizetype maxStatementBytes = 0;  // 0: what the server takes
};

// Replaces the school's reported rows by `request.rows` in one transaction on `session`
// (open), at READ COMMITTED: lock the school's report stamp, delete, insert, stamp, commit.
// Any failure, a failed commit included, rolls everything back and leaves the old rows in
// place. A connection lost at COMMIT is settled by the stamp: this report's token there means
// reported; the stamps the first run found, unchanged, mean not reported, and it runs again;
// anything else means another desk acted since, and nothing runs again (Superseded). Every
// rerun makes the same comparison first.
// Progress goes to `log`; an insert error that names no column is shown in a message box.
UploadResult UploadReport(db::Session& session, const ReportRequest& request, ReportLog& log,
                          const UploadOptions& options = {});

// Removes the school's reported rows without inserting any: the same unit without rows,
// stamped as a delete. True on success.
bool DeleteReportedRows(db::Session& session, const ReportRequest& request, ReportLog& log);

}  // namespace workspace
