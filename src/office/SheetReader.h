#pragma once

#include <QString>

#include "office/ReadLimits.h"

namespace office {

// What the .xlsx and .xls readers share: the caps they read under, the sheet count they found
// and the reason they failed, which always names the file.
class SheetReader {
public:
    int SheetCount() const { return m_sheetCount; }
    QString ErrorText() const { return m_error; }

protected:
    explicit SheetReader(const ReadLimits& limits);
    void Begin(const QString& name);
    bool Fail(const QString& reason);

    ReadLimits m_limits;
    QString m_name;
    QString m_error;
    int m_sheetCount = 0;
};

}  // namespace office
