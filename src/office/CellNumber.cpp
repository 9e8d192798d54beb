/*
 * Turns cell text into numbers and numbers back into the text a General cell shows.
 * ParseTypedNumber first checks the whole text against a plain decimal grammar, then converts it
 * and rounds it through a 15-digit print. ParseWrittenNumber trims blanks, checks and removes
 * thousands commas, hands the rest to ParseTypedNumber and records the decimals and grouping it
 * saw as a NumberLook, which NumberLookCode turns into a format code. GeneralNumberText fits a
 * value into kGeneralWidth characters in fixed notation and falls back to Scientific when the
 * digits would be lost or would not fit.
 */
#include "office/CellNumber.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace office {

namespace {

// Characters a General number may use besides its sign.
constexpr int kGeneralWidth = 11;

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Drops trailing zeros of a fraction and a point left bare.
void StripFraction(std::string& s)
{
    if (s.find('.') == std::string::npos)
        return;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
}

// With two exponent digits there are 11 - 4 - 2 = 5 decimals, so 440304198001010000 prints as
// 4.40304E+17. With three exponent digits only 4 decimals remain. StripFraction trims zeros from
// the mantissa alone, and the exponent keeps the digits snprintf wrote.
QString Scientific(double a)
{
    // Room for the mantissa: width less the leading digit, point, "E+" and the exponent digits.
    int expDigits = std::abs(a) >= 1e100 || (a != 0 && std::abs(a) < 1e-99) ? 3 : 2;
    int decimals = kGeneralWidth - 4 - expDigits;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", decimals, a);
    std::string s(buf);
    const auto e = s.find('E');
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);  // sign and at least two digits
    StripFraction(mant);
    return QString::fromLatin1(mant + "E" + exp);
}

}  // namespace

// The grammar check comes before strtod, so strtod never sees text it would accept only in part,
// such as "1x", hex or "inf". Text with no mantissa digit fails, including "" and "."; "+.5" and
// "5." pass.
bool ParseTypedNumber(QStringView text, double* value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    // An exponent needs at least one digit, so "1e" and "1e+" fail.
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && IsDigit(text[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    // Any character left over fails the whole text, including a blank, because this function does
    // not trim.
    if (i != n)
        return false;
    // Validation has left only ASCII characters, so the Latin-1 conversion loses nothing.
    const QByteArray latin = text.toLatin1();
    double v = std::strtod(latin.constData(), nullptr);
    // Text such as "1e999" overflows to infinity and stays text.
    if (!std::isfinite(v))
        return false;
    // Spreadsheets keep 15 significant digits: 440304198001010005 is stored as ...010000.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    *value = std::strtod(buf, nullptr);
    return true;
}

bool ParseWrittenNumber(QStringView text, double* value, NumberLook* look)
{
    auto blank = [](QChar c) {
        // U+3000, the full-width space, counts as a blank alongside the ASCII ones.
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x3000);
    };
    qsizetype begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    text = text.mid(begin, end - begin);
    NumberLook out;
    QString ungrouped;
    // Tracing "1,234,567.5": lead is 1, two runs of exactly three digits follow, and a point comes
    // next, so the text passes. "12,34" fails on a run of 2. "1,234e5" fails because the exponent
    // letter is not a point.
    if (text.contains(u',')) {
        // Commas only between the integer digits, after one to three of them and before
        // every further three: 1,234,567.5 but not 1,50 or ,500.
        qsizetype i = (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) ? 1 : 0;
        int lead = 0;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++lead;
        }
        if (lead < 1 || lead > 3)
            return false;
        int groups = 0;
        while (i < text.size() && text[i] == u',') {
            int run = 0;
            for (++i; i < text.size() && IsDigit(text[i]); ++i)
                ++run;
            if (run != 3)
                return false;
            ++groups;
        }
        if (groups == 0 || (i < text.size() && text[i] != u'.'))
            return false;
        // A comma after the point fails the text, as in "1,234.5,6".
        if (text.mid(i).contains(u','))
            return false;
        // The view is pointed at ungrouped, which is declared outside this block so that the
        // characters outlive the parse below.
        ungrouped = text.toString().remove(u',');
        text = ungrouped;
        out.grouped = true;
    }
    if (!ParseTypedNumber(text, value))
        return false;
    // "1,234.50" becomes "1234.50": the point is at index 4 and the size is 7, so the look keeps 2
    // decimals. The count is capped at kMaxLookDecimals.
    const qsizetype point = text.indexOf(u'.');
    const bool exponent = text.contains(u'e') || text.contains(u'E');
    // A number with an exponent is shown in General, and any comma grouping is dropped with it.
    if (exponent) {
        out = NumberLook();
    } else if (point >= 0) {
        out.decimals = int(std::min<qsizetype>(text.size() - point - 1, kMaxLookDecimals));
    }
    if (look)
        *look = out;
    return true;
}

// For example, {2, grouped} gives "#,##0.00" and {3, not grouped} gives "0.000".
QString NumberLookCode(const NumberLook& look)
{
    if (look.IsGeneral())
        return QStringLiteral("General");
    QString code = look.grouped ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (look.decimals > 0)
        code += u'.' + QString(look.decimals, u'0');
    return code;
}

QString GeneralNumberText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("#NUM!");
    if (value == 0)
        return QStringLiteral("0");
    const bool negative = value < 0;
    const double a = std::fabs(value);
    const QString sign = negative ? QStringLiteral("-") : QString();
    // For 123.456 the magnitude is 2, giving 3 integer digits and 11 - 3 - 1 = 7 decimals.
    // "123.4560000" is then stripped to "123.456".
    const int magnitude = static_cast<int>(std::floor(std::log10(a)));
    // Values of 1e11 and above, or below 1e-5, go to scientific notation.
    if (magnitude >= kGeneralWidth || magnitude < -5)
        return sign + Scientific(a);
    // Integer digits (at least the single 0) and a point take their room; the rest is fraction.
    const int intDigits = magnitude >= 0 ? magnitude + 1 : 1;
    const int decimals = std::max(0, kGeneralWidth - intDigits - 1);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, a);
    std::string s(buf);
    StripFraction(s);
    // This covers a nonzero value whose digits all rounded away.
    if (s == "0")
        return sign + Scientific(a);
    // 99999999999.9 has magnitude 10 and 0 decimals, so it prints as "100000000000". That is 12
    // characters, so the value is shown as scientific instead.
    if (static_cast<int>(s.size()) > kGeneralWidth)  // rounding carried into a new digit
        return sign + Scientific(a);
    return sign + QString::fromLatin1(s);
}

}  // namespace office
