#pragma once

#include <QString>
#include <QStringList>

#include "grid/CGridCtrl.h"

// A main grid as a summary leaves it: `header` in row 0 from column 1, row numbers in column 0,
// `rows` of texts from column 1 on.
inline void FillMainGrid(CGridCtrl& grid, const QStringList& header, const QList<QStringList>& rows)
{
    grid.SetRows(int(rows.size()) + 1);
    grid.SetColumns(int(header.size()) + 1);
    grid.SetFixedRows(1);
    grid.SetFixedColumns(1);
    for (int c = 0; c < header.size(); ++c)
        grid.SetCellText(0, c + 1, header[c]);
    for (int r = 0; r < rows.size(); ++r) {
        grid.SetCellText(r + 1, 0, QString::number(r + 1));
        for (int c = 0; c < rows[r].size(); ++c)
            grid.SetCellText(r + 1, c + 1, rows[r][c]);
    }
}
