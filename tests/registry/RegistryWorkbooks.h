#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace registrytest {

// A sheet as rows of cells: a string, a number, or null for an empty cell.
using Sheet = QJsonArray;

// The three programs a county's workbook may come from.
enum class Writer { Openpyxl, Ours, Xlwt };
const char* WriterName(Writer writer);

// Writes `sheet` as the first worksheet of `path`, its top-left cell at (firstRow, firstColumn)
// counted from 0, with a second sheet after it that must not be read.
void WriteSheet(Writer writer, const QString& path, const Sheet& sheet, int firstRow = 0, int firstColumn = 0);

// The registry's rows in stored order, each "乡镇|行政村|姓名|证件号码".
QStringList RegistryRows();
// Empties the registry and fills it with `rows` ("a|b|c|d").
void SeedRegistry(const QStringList& rows);
// Tables other than the fixed ones whose names begin with the registry's.
QStringList RegistryLeftovers();

}  // namespace registrytest
