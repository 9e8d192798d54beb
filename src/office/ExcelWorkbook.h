#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "office/ReadLimits.h"

namespace office {

class SheetCells;
class WrittenSheet;

// The one wrapper through which workbooks are written and read, without a spreadsheet program.
//
// Writing: CreateWorkbook, then sheets, cells and formats as the callers build them; the
// workbook is saved as .xlsx at SaveAndClose. Reading: OpenWorkbook (.xlsx or .xls) reads the
// first worksheet; ReadCell gives a cell's displayed text.
//
// Cells are addressed from 1, relative to the top-left cell of the current sheet's used range
// taken when the sheet was chosen (A1 on a new sheet). WriteCell, SetTextFormat and CenterCell
// take a row index from 0 (row index i is row i + 1).
//
// Failures: an operation that fails returns false (or an empty or zero result), records the
// reason in ErrorText() and leaves the workbook failed: later operations do nothing until the
// next CreateWorkbook or OpenWorkbook, so the caller ends its command and shows the reason.
// Operations without an open workbook do nothing and fail quietly.
class ExcelWorkbook {
public:
    ExcelWorkbook();
    ~ExcelWorkbook();
    ExcelWorkbook(const ExcelWorkbook&) = delete;
    ExcelWorkbook& operator=(const ExcelWorkbook&) = delete;

    // Caps for reading hostile or huge files; the defaults suit real registries.
    void SetReadLimits(const ReadLimits& limits) { m_limits = limits; }

    bool CreateWorkbook(const QString& path);
    bool OpenWorkbook(const QString& path);

    // The first call after CreateWorkbook names the new workbook's sheet; later calls add a
    // sheet in front of the active one and make it active. The named sheet becomes current.
    bool UseSheet(const QString& name);
    bool SelectFirstSheet();
    int WorksheetCount();

    // A cell without the text format takes a number as a spreadsheet would read the text, an
    // amount written with commas or decimal places included, shown as written (ParseWrittenNumber).
    bool WriteCell(const QString& text, int rowIndex, int column);
    QString ReadCell(int row, int column);
    bool SetTextFormat(int rowIndex, int column);
    bool CenterCell(int rowIndex, int column);
    // Row 2 of the current sheet, in points.
    bool SetHeaderRowHeight(float height);
    // Merges A1 to the last column of row 1.
    bool MergeTitleRow(int lastColumn);
    // Thin lines around A2 to (lastRow, lastColumn); inside vertical lines when the block spans
    // at least three columns, inside horizontal lines when lastRow >= 4. No diagonals.
    bool DrawTableBorders(int lastRow, int lastColumn);
    // A1 in 20-point, non-bold type.
    bool SetTitleFont();

    // Rows and columns of the first sheet's used range (1 for a blank sheet).
    int UsedRowCount();
    int UsedColumnCount();

    // A created workbook is written to its path; an opened one is closed unchanged.
    bool SaveAndClose();
    // Releases whatever the object still holds; nothing is left running. The error stays.
    void QuitExcel();

    bool HasError() const { return !m_error.isEmpty(); }
    QString ErrorText() const { return m_error; }

private:
    enum class Mode { Closed, Writing, Reading };

    bool Fail(const QString& reason);
    bool CanWrite();
    // A cell given relative to the cell base, as a sheet position from 0; fails off the sheet.
    bool SheetCell(int row, int column, int* sheetRow, int* sheetCol);
    void TakeCellBase();
    bool FirstSheetRange(int* rows, int* columns);

    Mode m_mode = Mode::Closed;
    QString m_path;
    ReadLimits m_limits;
    QString m_error;

    std::vector<WrittenSheet> m_sheets;
    int m_current = 0;
    int m_active = 0;
    bool m_reuseFirstSheet = false;

    std::unique_ptr<SheetCells> m_read;
    int m_readSheetCount = 0;

    int m_baseRow = 0;
    int m_baseCol = 0;
};

}  // namespace office
