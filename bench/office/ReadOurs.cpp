// Reads a registry workbook through ExcelWorkbook as the registry import does: every row from
// the third, four columns, each cell's displayed text.
#include <QCoreApplication>
#include <cstdio>

#include "office/ExcelWorkbook.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IN.xlsx\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    office::ExcelWorkbook wb;
    if (!wb.OpenWorkbook(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s\n", qPrintable(wb.ErrorText()));
        return 1;
    }
    wb.WorksheetCount();
    wb.UsedColumnCount();
    const int rows = wb.UsedRowCount();
    qint64 chars = 0;
    for (int i = 3; i <= rows; ++i)
        for (int c = 1; c <= 4; ++c)
            chars += wb.ReadCell(i, c).size();
    wb.QuitExcel();
    std::printf("rows=%d chars=%lld\n", rows - 2, static_cast<long long>(chars));
    return 0;
}
