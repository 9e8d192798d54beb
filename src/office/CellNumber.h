#pragma once

#include <QString>
#include <QStringView>

namespace office {

// What a spreadsheet stores when a text is typed into a cell in the General format: a plain
// decimal number (optional sign, digits, one decimal point, optional exponent) becomes a number
// kept to 15 significant digits, as spreadsheets keep it; anything else stays text.
bool ParseTypedNumber(QStringView text, double* value);

// How a number written from a text shows that text again: its decimal places and whether its
// thousands are set apart by commas. The default is the General format.
struct NumberLook {
    int decimals = 0;  // at most kMaxLookDecimals
    bool grouped = false;
    bool IsGeneral() const { return decimals == 0 && !grouped; }
    bool operator==(const NumberLook&) const = default;
};
constexpr int kMaxLookDecimals = 30;

// A number as amounts are written in lists: a typed number (see ParseTypedNumber), also with
// blanks around it and with its thousands set apart by commas ("1,234.50", "2,500"). `look`
// gets the format that shows it as written: 1234.50 keeps its two places, 2,500 its comma.
bool ParseWrittenNumber(QStringView text, double* value, NumberLook* look);

// The number format code of a look ("0.00", "#,##0", "#,##0.000"); "General" for the default.
QString NumberLookCode(const NumberLook& look);

// A number as the General format shows it in a standard-width column: at most 11 characters
// besides the sign, switching to scientific notation (4.40304E+17) when the digits do not fit.
QString GeneralNumberText(double value);

}  // namespace office
