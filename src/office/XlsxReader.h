#pragma once

#include <QString>

#include "office/SheetReader.h"

class QIODevice;

namespace office {

class SheetCells;

// Reads the first worksheet (by the workbook's own sheet order) of an .xlsx package: shared and
// inline strings, numbers, booleans, errors and the number format of every cell. Refuses a file
// that is not a workbook, is broken, or expands beyond the limits, saying why.
class XlsxReader : public SheetReader {
public:
    explicit XlsxReader(const ReadLimits& limits = ReadLimits());

    bool ReadFile(const QString& path, SheetCells* cells);
    // `name` is the file name used in messages.
    bool ReadDevice(QIODevice* device, const QString& name, SheetCells* cells);
};

}  // namespace office
