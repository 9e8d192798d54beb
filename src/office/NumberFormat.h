#pragma once

#include <QString>

namespace office {

// Renders a cell's number as a spreadsheet displays it under a number format code: General,
// the built-in formats (with the Chinese-locale dates and times), and the usual custom codes
// ("0", "0.00", "#,##0", percentages, scientific, dates and times with literal text).
// Column width is not modelled: a value never turns into "####".
class NumberFormat {
public:
    // The code of a built-in format id as a Chinese-locale spreadsheet shows it; empty when unknown.
    static QString BuiltInCode(int id);

    static QString Render(double value, const QString& code, bool date1904);

    // True when the code shows dates or times.
    static bool IsDateCode(const QString& code);
};

}  // namespace office
