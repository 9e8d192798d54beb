#pragma once

#include <QString>
#include <vector>

namespace office {

class WrittenSheet;

// Writes built sheets, in their order and with one of them active, to an .xlsx file with
// libxlsxwriter. Each sheet's rows are handed over and released as they go, so a large
// workbook is not held twice.
class XlsxSaver {
public:
    static bool Save(const QString& path, std::vector<WrittenSheet>& sheets, int activeSheet, QString* error);
};

}  // namespace office
