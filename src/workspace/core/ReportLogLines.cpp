/*
 * Keeps entries in one string behind a mutex. Each entry is built before locking, so only the
 * append is locked.
 */
#include "workspace/core/ReportLogLines.h"

#include <QMutexLocker>

namespace workspace {

void ReportLogLines::AppendReportLine(const QString& message)
{
    const QString entry = ReportLogEntry(message);
    QMutexLocker lock(&m_mutex);
    m_text += entry;
}

void ReportLogLines::ClearReportLog()
{
    QMutexLocker lock(&m_mutex);
    m_text.clear();
}

QString ReportLogLines::Text() const
{
    QMutexLocker lock(&m_mutex);
    return m_text;
}

QStringList ReportLogLines::Lines() const
{
    // The final CR LF leaves an empty last piece, which is dropped; an empty log gives an empty
    // list.
    QStringList lines = Text().split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace workspace
