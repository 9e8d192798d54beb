#pragma once

#include <QString>

namespace workspace {

// Where a report writes its progress, line by line. Called from the UI thread and from the
// upload's task; each call appends whole and calls keep their order.
class ReportLog {
public:
    virtual ~ReportLog();

    // One message; each LF in it starts a new line of the log.
    virtual void AppendReportLine(const QString& message) = 0;
    // Empties the log.
    virtual void ClearReportLog() = 0;
};

// The text the log gains for one message: "->   " before it, CR LF for every line break in it
// (LF or CR LF) and a CR LF after it.
QString ReportLogEntry(const QString& message);

}  // namespace workspace
