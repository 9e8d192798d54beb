#pragma once

#include <QString>

namespace workspace {

// The letters a to z become A to Z; every other character stays as it is.
QString UpperAscii(const QString& text);

// The check-character rule of the 18-character citizen ID number, applied to the text's GBK
// bytes: exactly 18 bytes, and the 18th byte is the check character that the weighted sum of
// the first 17 selects. Digits, region and birth date are not checked. The comparison is exact:
// callers upper-case first. A text with a character that has no GBK form is invalid.
bool IsValidIdNumber(const QString& text);

}  // namespace workspace
