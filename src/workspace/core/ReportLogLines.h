#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include "workspace/core/ReportLog.h"

namespace workspace {

// A report log kept as text in memory, for runs without a window. Thread-safe.
class ReportLogLines : public ReportLog {
public:
    void AppendReportLine(const QString& message) override;
    void ClearReportLog() override;

    QString Text() const;
    // The log's lines without their CR LF, arrows included where the messages put them.
    QStringList Lines() const;

private:
    mutable QMutex m_mutex;
    QString m_text;
};

}  // namespace workspace
