/*
 * Keeps the reading caps and records a failure reason that always names the workbook, and Begin
 * resets it per file.
 */
#include "office/SheetReader.h"

namespace office {

SheetReader::SheetReader(const ReadLimits& limits) : m_limits(limits) {}

void SheetReader::Begin(const QString& name)
{
    m_name = name;
    m_error.clear();
    m_sheetCount = 0;
}

bool SheetReader::Fail(const QString& reason)
{
    m_error = QStringLiteral("无法读取工作簿“%1”：%2").arg(m_name, reason);
    return false;
}

}  // namespace office
