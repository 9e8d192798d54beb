#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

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
    // A package held in memory; `name` stands for the file in messages.
    bool ReadBytes(const QByteArray& bytes, const QString& name, SheetCells* cells);

private:
    // `open` gives a fresh device on the package each time it is called (an unopened one
    // when the file cannot be opened); two read at once.
    bool Read(const QString& name, const std::function<std::unique_ptr<QIODevice>()>& open, SheetCells* cells);
};

}  // namespace office
