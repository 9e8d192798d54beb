#pragma once

#include <QString>
#include <QStringView>

namespace office {

// What a spreadsheet stores when a text is typed into a cell in the General format: a plain
// decimal number (optional sign, digits, one decimal point, optional exponent) becomes a number
// kept to 15 significant digits, as spreadsheets keep it; anything else stays text.
bool ParseTypedNumber(QStringView text, double* value);

// A number as the General format shows it in a standard-width column: at most 11 characters
// besides the sign, switching to scientific notation (4.40304E+17) when the digits do not fit.
QString GeneralNumberText(double value);

}  // namespace office
