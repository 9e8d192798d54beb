#pragma once

#include <QtGlobal>

namespace office {

// How far a workbook being read may expand before it is refused. A hostile or broken file
// (a zip bomb, millions of strings, cells beyond the sheet's edge) stops at these caps with a
// clear reason instead of exhausting memory.
struct ReadLimits {
    qint64 maxEntryBytes = qint64(1) << 30;      // one part of the package, uncompressed
    qint64 maxTotalBytes = qint64(3) << 30;      // all parts read, uncompressed
    qint64 maxRatioFreeBytes = qint64(64) << 20; // below this a part may compress arbitrarily well
    int maxCompressionRatio = 200;               // beyond the free bytes, uncompressed/compressed
    int maxZipEntries = 10000;
    qint64 maxSharedStrings = 8000000;
    qint64 maxStringChars = qint64(512) << 20;   // all strings together, in UTF-16 units
    qint64 maxCells = 40000000;
};

// Spreadsheet sheet edges: rows and columns beyond them are refused.
constexpr int kMaxSheetRows = 1048576;
constexpr int kMaxSheetColumns = 16384;

}  // namespace office
