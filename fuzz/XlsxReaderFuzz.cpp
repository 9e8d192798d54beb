// Feeds arbitrary bytes to the .xlsx reader as a workbook file and shows the cells it read,
// which runs the number formats the file declares too.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "office/SheetCells.h"
#include "office/XlsxReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Caps small enough that one input stays fast; the checks are the same as at full size.
    office::ReadLimits limits;
    limits.maxEntryBytes = 16 << 20;
    limits.maxTotalBytes = 32 << 20;
    limits.maxRatioFreeBytes = 1 << 20;
    limits.maxSharedStrings = 100000;
    limits.maxStringChars = 4 << 20;
    limits.maxCells = 200000;
    office::XlsxReader reader(limits);
    office::SheetCells cells;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (reader.ReadBytes(bytes, QStringLiteral("fuzz.xlsx"), &cells) && !cells.IsEmpty()) {
        const int lastRow = std::min(cells.LastRow(), cells.FirstRow() + 64);
        const int lastCol = std::min(cells.LastColumn(), cells.FirstColumn() + 16);
        for (int r = cells.FirstRow(); r <= lastRow; ++r)
            for (int c = cells.FirstColumn(); c <= lastCol; ++c)
                cells.DisplayText(r, c);
    }
    return 0;
}
