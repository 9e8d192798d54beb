#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace officetest {

// Runs a Python script with Debian's interpreter (which sees python3-openpyxl) and returns the
// JSON it prints; fails the current test when the script fails.
QJsonValue RunPython(const QString& script, const QStringList& args);

// Writes a zip package from (name, content) pairs, deflated.
using Parts = QList<QPair<QString, QByteArray>>;
bool WriteZip(const QString& path, const Parts& parts);

// The parts of a minimal workbook package around a first sheet's XML; `sharedStrings` and
// `workbookXml` replace the defaults when given.
Parts MinimalPackage(const QByteArray& sheetXml, const QByteArray& sharedStrings = {},
                     const QByteArray& workbookXml = {}, const QByteArray& workbookRels = {});

}  // namespace officetest
