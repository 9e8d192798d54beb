#pragma once

#include <QString>

#include "office/SheetReader.h"

namespace office {

class SheetCells;

// Reads the first worksheet of an old-style .xls (BIFF) workbook through FreeXL. Numbers are
// shown as the General format shows them; dates as the Chinese-locale short date.
class XlsReader : public SheetReader {
public:
    explicit XlsReader(const ReadLimits& limits = ReadLimits());

    bool ReadFile(const QString& path, SheetCells* cells);
};

}  // namespace office
