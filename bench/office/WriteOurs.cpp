// Writes the benchmark table through ExcelWorkbook in the order the grid export calls it.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "BenchData.h"
#include "office/ExcelWorkbook.h"

using namespace benchdata;

int main(int argc, char** argv)
{
    // Exactly two arguments are accepted: the output path and the row count. Anything else prints
    // the usage line and exits with 2.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT.xlsx ROWS\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const int rows = std::atoi(argv[2]);
    office::ExcelWorkbook wb;
    wb.CreateWorkbook(QString::fromLocal8Bit(argv[1]));
    wb.UseSheet(QStringLiteral("sheet1"));
    wb.SelectFirstSheet();
    wb.MergeTitleRow(kColumns);
    wb.WriteCell(QString::fromStdString(Title()), 0, 1);
    wb.SetTitleFont();
    wb.CenterCell(0, kColumns + 1);
    for (int c = 1; c <= kColumns; ++c) {
        wb.SetHeaderRowHeight(30.0f);
        wb.WriteCell(QString::fromStdString(Header(c)), 1, c);
        wb.CenterCell(1, c);
    }
    // Data row r goes to sheet row r + 1, because row 0 holds the title and row 1 the headers.
    // Every column except kNumberColumn is set to text format before its value is written.
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            if (c != kNumberColumn)
                wb.SetTextFormat(r + 1, c);
            wb.WriteCell(QString::fromStdString(Cell(r, c)), r + 1, c);
        }
    }
    wb.DrawTableBorders(rows + 2, kColumns);
    // A failed save prints the workbook's error text and returns 1 without reaching QuitExcel.
    if (!wb.SaveAndClose()) {
        std::fprintf(stderr, "%s\n", qPrintable(wb.ErrorText()));
        return 1;
    }
    wb.QuitExcel();
    return 0;
}
