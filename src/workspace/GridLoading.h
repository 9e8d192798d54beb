#pragma once

#include <QString>
#include <QStringList>

class CGridCtrl;

namespace workspace {

struct SchoolRowSet;

// Puts the field names into the header row (from column 1; `id` is never shown) and sizes the
// grid to one column per field.
void ShowTableHeader(CGridCtrl& grid, const QStringList& fieldNames);

// Fills the data rows (the grid already has one per row and the header) with the rows' fields,
// row numbers in column 0, and township and school read-only in columns 1 and 2.
void FillSchoolRows(CGridCtrl& grid, const SchoolRowSet& rows, const QString& town, const QString& school);

// Gives every data row the township and the school, read-only.
void FillUnitColumns(CGridCtrl& grid, const QString& town, const QString& school);

}  // namespace workspace
