#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace workspace {

// Told by a long export how far it is (`done` of `total` rows) from the thread that writes;
// answering false asks the export to stop, which it does before the next row.
using ExportProgressFn = std::function<bool(qint64 done, qint64 total)>;

enum class ExportOutcome { Done, Cancelled, Failed };

// How a file export ended. Cancelled and failed exports leave nothing under the chosen name
// (a file already there is kept as it was); `error` says why a failed one failed.
struct ExportResult {
    ExportOutcome outcome = ExportOutcome::Done;
    QString error;
    bool notCreated = false;  // failed because the file could not be created at all

    bool Done() const { return outcome == ExportOutcome::Done; }
};

}  // namespace workspace
