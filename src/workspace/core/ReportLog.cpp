/*
 * Converting CR LF to LF first keeps the second replace from producing CR CR LF.
 */
#include "workspace/core/ReportLog.h"

namespace workspace {

ReportLog::~ReportLog() = default;

QString ReportLogEntry(const QString& message)
{
    QString body = message;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(u'\n', QStringLiteral("\r\n"));
    return QStringLiteral("->   ") + body + QStringLiteral("\r\n");
}

}  // namespace workspace
