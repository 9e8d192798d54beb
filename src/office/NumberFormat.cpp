/*
 * Renders a number through a spreadsheet number-format code. Render chooses a section by the
 * value's sign and whether it is zero, Tokenize turns that section into Tokens, and HasDateParts
 * decides where they go. Date sections go to RenderDate, which turns a serial day count into
 * calendar and clock fields. Other sections go to RenderNumber, which reads the placeholder
 * layout, scales and rounds the value with FixedDigits and GroupThousands, and splices the digits
 * in among the literals. Render passes RenderNumber the absolute value and adds the minus itself.
 * BuiltInCode maps built-in format ids to codes, and IsDateCode applies the same token test to the
 * first section.
 */
#include "office/NumberFormat.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "office/CellNumber.h"

namespace office {

namespace {

enum class Tok {
    Literal, General, Text, Digit, Point, Comma, Percent, Exp,
    DatePart, Elapsed, AmPm,
};

// Which fields matter depends on kind. Literal, Digit, Exp and AmPm use `text`, while DatePart and
// Elapsed use `letter` and `count`.
struct Token {
    Tok kind;
    QString text;     // literal text; for Digit the placeholder; for Exp the sign; AmPm its form
    QChar letter;     // DatePart/Elapsed: y m d h s a (lower case)
    int count = 0;    // DatePart/Elapsed: letters in the run
};

// A semicolon inside quotes or right after a backslash does not split, so `0;"a;b"` gives two
// sections. The backslash pair is kept for Tokenize. The result always has at least one section,
// which may be empty, so callers may index [0].
QList<QString> SplitSections(const QString& code)
{
    QList<QString> sections;
    QString cur;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && c == u'\\' && i + 1 < code.size()) {
            cur += c;
            cur += code[++i];
            continue;
        }
        if (!quoted && c == u';') {
            sections.append(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    sections.append(cur);
    return sections;
}

bool StartsWithCi(const QString& s, qsizetype at, QLatin1StringView word)
{
    return QStringView(s).mid(at).startsWith(word, Qt::CaseInsensitive);
}

QList<Token> Tokenize(const QString& s)
{
    QList<Token> out;
    // Consecutive literal pieces merge into one token, so a run such as ` ` plus `"kg"` renders as
    // a single string.
    auto literal = [&out](const QString& t) {
        if (!out.isEmpty() && out.last().kind == Tok::Literal)
            out.last().text += t;
        else
            out.append({Tok::Literal, t, {}, 0});
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const QChar lc = c.toLower();
        if (c == u'"') {
            // A quote that is never closed makes the rest of the section literal.
            const qsizetype end = s.indexOf(u'"', i + 1);
            const qsizetype stop = end < 0 ? s.size() : end;
            literal(s.mid(i + 1, stop - i - 1));
            i = stop;
        } else if (c == u'\\') {
            if (i + 1 < s.size())
                literal(QString(s[++i]));
        } else if (c == u'_') {
            ++i;
            literal(QStringLiteral(" "));
        } else if (c == u'*') {
            ++i;  // fill character: nothing to fill in a text
        } else if (c == u'[') {
            const qsizetype end = s.indexOf(u']', i + 1);
            const qsizetype stop = end < 0 ? s.size() : end;
            const QString inner = s.mid(i + 1, stop - i - 1);
            i = stop;
            const QString li = inner.toLower();
            if (!li.isEmpty() && (li.count(li[0]) == li.size())
                && (li[0] == u'h' || li[0] == u'm' || li[0] == u's')) {
                out.append({Tok::Elapsed, {}, li[0], int(li.size())});
            } else if (inner.startsWith(u'$')) {
                const qsizetype dash = inner.indexOf(u'-');
                literal(inner.mid(1, dash < 0 ? -1 : dash - 1));
            }
            // colours, conditions, locales and [DBNum] change nothing here
        } else if (StartsWithCi(s, i, QLatin1StringView("General"))) {
            out.append({Tok::General, {}, {}, 0});
            // Together with the loop's increment this skips all seven letters of "General".
            i += 6;
        } else if (StartsWithCi(s, i, QLatin1StringView("AM/PM"))) {
            out.append({Tok::AmPm, QStringLiteral("AM/PM"), {}, 0});
            i += 4;
        } else if (StartsWithCi(s, i, QLatin1StringView("A/P"))) {
            out.append({Tok::AmPm, QStringLiteral("A/P"), {}, 0});
            i += 2;
        } else if (QStringView(s).mid(i).startsWith(u"上午/下午")) {
            out.append({Tok::AmPm, QStringLiteral("上午/下午"), {}, 0});
            i += 4;
        } else if ((lc == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
            out.append({Tok::Exp, QString(s[i + 1]), {}, 0});
            ++i;
        } else if (lc == u'y' || lc == u'm' || lc == u'd' || lc == u'h' || lc == u's'
                   || lc == u'a' || lc == u'e') {
            qsizetype j = i;
            while (j < s.size() && s[j].toLower() == lc)
                ++j;
            out.append({Tok::DatePart, {}, lc == u'e' ? QChar(u'y') : lc, int(j - i)});
            i = j - 1;
        } else if (c == u'0' || c == u'#' || c == u'?') {
            out.append({Tok::Digit, QString(c), {}, 0});
        } else if (c == u'.') {
            out.append({Tok::Point, {}, {}, 0});
        } else if (c == u',') {
            out.append({Tok::Comma, {}, {}, 0});
        } else if (c == u'%') {
            out.append({Tok::Percent, {}, {}, 0});
        } else if (c == u'@') {
            out.append({Tok::Text, {}, {}, 0});
        } else {
            literal(QString(c));
        }
    }
    return out;
}

bool HasDateParts(const QList<Token>& toks)
{
    for (const Token& t : toks)
        if (t.kind == Tok::DatePart || t.kind == Tok::Elapsed || t.kind == Tok::AmPm)
            return true;
    return false;
}

// rightJustified never truncates, so a value wider than `width` keeps all its digits.
QString Pad(qint64 v, int width)
{
    return QString::number(v).rightJustified(width, u'0');
}

// Serials below 0, or at and above the limit tested here, show as hashes.
QString RenderDate(double serial, const QList<Token>& toks, bool date1904)
{
    if (serial < 0 || serial >= 2958466.0)
        return QStringLiteral("########");
    // Fractional seconds are shown only when the code asks for them ("ss.0").
    int secDecimals = 0;
    // Digit tokens after a point count as fractional-second places, up to 3. For "mm:ss.0" that
    // gives 1 place, so the unit is 100 and milliseconds round to tenths.
    for (qsizetype i = 0; i + 1 < toks.size(); ++i)
        if (toks[i].kind == Tok::Point)
            for (qsizetype j = i + 1; j < toks.size() && toks[j].kind == Tok::Digit; ++j)
                ++secDecimals;
    secDecimals = std::min(secDecimals, 3);
    const qint64 unit = secDecimals == 0 ? 1000 : secDecimals == 1 ? 100 : secDecimals == 2 ? 10 : 1;
    qint64 days = static_cast<qint64>(std::floor(serial));
    // Rounding can reach a whole day, for example 0.99999999 rounds to 86400000 ms. That carries
    // into the next day with 0 ms.
    qint64 ms = std::llround((serial - double(days)) * 86400000.0 / double(unit)) * unit;
    if (ms >= 86400000) {
        ++days;
        ms -= 86400000;
    }
    int year = 1900, month = 1, day = 0, dow = 6;  // serial 0 shows as 1900-01-00, a Saturday
    if (date1904) {
        // In the 1904 system, serial 0 is 1 January 1904.
        const QDate d = QDate(1904, 1, 1).addDays(days);
        year = d.year(), month = d.month(), day = d.day(), dow = d.dayOfWeek();
    } else if (days == 60) {  // the 29 February 1900 that spreadsheets keep for compatibility
        month = 2, day = 29, dow = 3;
    } else if (days > 0) {
        const QDate d = (days < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30)).addDays(days);
        year = d.year(), month = d.month(), day = d.day(), dow = d.dayOfWeek();
    }
    const qint64 totalSec = ms / 1000;
    // The hour comes from the time within the day, so it stays between 0 and 23.
    const int hour = int(totalSec / 3600), minute = int(totalSec / 60 % 60), second = int(totalSec % 60);
    bool twelve = false;
    for (const Token& t : toks)
        if (t.kind == Tok::AmPm)
            twelve = true;

    static const char* kMonths[] = {"January", "February", "March", "April", "May", "June", "July",
                                    "August", "September", "October", "November", "December"};
    static const char* kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    static const char16_t* kCnDays[] = {u"一", u"二", u"三", u"四", u"五", u"六", u"日"};

    // "m" means minutes right after an hour or right before a second.
    auto isMinute = [&toks](qsizetype at) {
        for (qsizetype j = at - 1; j >= 0; --j) {
            if (toks[j].kind == Tok::DatePart || toks[j].kind == Tok::Elapsed) {
                if (toks[j].letter == u'h')
                    return true;
                break;
            }
        }
        for (qsizetype j = at + 1; j < toks.size(); ++j) {
            if (toks[j].kind == Tok::DatePart || toks[j].kind == Tok::Elapsed)
                return toks[j].letter == u's';
        }
        return false;
    };

    QString out;
    for (qsizetype i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        switch (t.kind) {
        case Tok::Literal: out += t.text; break;
        case Tok::Percent: out += u'%'; break;
        case Tok::Comma: out += u','; break;
        case Tok::Point:
            // The milliseconds are truncated to the counted places, and the Digit tokens that
            // asked for them are skipped.
            if (secDecimals > 0) {
                out += u'.';
                out += Pad(ms % 1000, 3).left(secDecimals);
                while (i + 1 < toks.size() && toks[i + 1].kind == Tok::Digit)
                    ++i;
            } else {
                out += u'.';
            }
            break;
        case Tok::Elapsed: {
            // Elapsed parts count across days: serial 1.5 under [h] shows 36.
            const qint64 totalMs = days * 86400000 + ms;
            const qint64 v = t.letter == u'h' ? totalMs / 3600000 : t.letter == u'm' ? totalMs / 60000 : totalMs / 1000;
            out += Pad(v, t.count);
            break;
        }
        case Tok::AmPm:
            if (t.text == QLatin1StringView("AM/PM"))
                out += hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            else if (t.text == QLatin1StringView("A/P"))
                out += hour < 12 ? QStringLiteral("A") : QStringLiteral("P");
            else
                out += hour < 12 ? QStringLiteral("上午") : QStringLiteral("下午");
            break;
        case Tok::DatePart:
            switch (t.letter.unicode()) {
            // y and yy give two digits, and three or more letters give four.
            case u'y': out += t.count <= 2 ? Pad(year % 100, 2) : Pad(year, 4); break;
            // dd pads to two digits, ddd gives an English day name cut to three letters, and dddd
            // or longer gives the whole name. kDays is indexed from Monday, like dayOfWeek.
            case u'd':
                if (t.count <= 2)
                    out += Pad(day, t.count);
                else
                    out += t.count == 3 ? QString::fromLatin1(kDays[dow - 1]).left(3) : QString::fromLatin1(kDays[dow - 1]);
                break;
            // aaa gives the Chinese weekday character. aaaa or longer puts 星期 in front of it.
            case u'a':
                out += t.count >= 4 ? QStringLiteral("星期") + QString::fromUtf16(kCnDays[dow - 1])
                                    : QString::fromUtf16(kCnDays[dow - 1]);
                break;
            case u'h': {
                int h = hour;
                // In 12-hour form, hour 0 shows as 12 and hour 13 as 1.
                if (twelve) {
                    h = hour % 12;
                    if (h == 0)
                        h = 12;
                }
                out += Pad(h, std::min(t.count, 2));
                break;
            }
            case u's': out += Pad(second, std::min(t.count, 2)); break;
            // As a month, m and mm give digits, mmm the first three letters of the name, mmmm the
            // whole name, and five or more letters the initial.
            case u'm':
                if (isMinute(i))
                    out += Pad(minute, std::min(t.count, 2));
                else if (t.count <= 2)
                    out += Pad(month, t.count);
                else if (t.count == 3)
                    out += QString::fromLatin1(kMonths[month - 1]).left(3);
                else if (t.count == 4)
                    out += QString::fromLatin1(kMonths[month - 1]);
                else
                    out += QString::fromLatin1(kMonths[month - 1]).left(1);
                break;
            default: break;
            }
            break;
        default: break;  // digits of a date code have been used as fractional seconds
        }
    }
    return out;
}

// Fixed notation with `decimals` places, keeping at most the 15 significant digits that
// spreadsheets keep: 440304198001010000 shows as such, not as ...009984.
QString FixedDigits(double v, int decimals)
{
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    int significant = 0;
    bool leading = true;
    for (const char* p = buf; *p; ++p) {
        if (*p < '0' || *p > '9')
            continue;
        if (leading && *p == '0')
            continue;
        leading = false;
        ++significant;
    }
    if (significant <= 15)
        return QString::fromLatin1(buf);
    std::snprintf(buf, sizeof buf, "%.14e", v);
    QString digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += QLatin1Char(*p);
    const int exp = std::atoi(p + 1);
    // digits[0] stands for 10^exp; places below 10^(exp-14) are zeros.
    QString intPart, frac;
    for (int k = exp; k >= 0; --k) {
        const int at = exp - k;
        intPart += at < digits.size() ? digits[at] : QChar(u'0');
    }
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    for (int k = 1; k <= decimals; ++k) {
        const int at = exp + k;
        frac += at >= 0 && at < digits.size() ? digits[at] : QChar(u'0');
    }
    return decimals > 0 ? intPart + u'.' + frac : intPart;
}

// "1234567" becomes "1,234,567": a comma goes before each position that leaves a multiple of three
// digits.
QString GroupThousands(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += u',';
        out += digits[i];
    }
    return out;
}

// Reads the layout of the placeholders. For "0.0#", maxDec is 2 and minDec is 1, since minDec
// marks the last '0' in the fraction.
QString RenderNumber(double v, const QList<Token>& toks)
{
    // Read the layout of the digit placeholders.
    int percent = 0, minInt = 0, intPlaceholders = 0, maxDec = 0, minDec = 0, minExpDigits = 0;
    int scale = 0;
    bool grouping = false, hasPoint = false, inExp = false, inFraction = false;
    QString expSign;
    qsizetype firstNumeric = -1;
    for (qsizetype i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (t.kind == Tok::Percent)
            ++percent;
        if (t.kind == Tok::Digit || t.kind == Tok::Point) {
            if (firstNumeric < 0)
                firstNumeric = i;
        }
        if (t.kind == Tok::Exp) {
            inExp = true;
            expSign = t.text;
        } else if (t.kind == Tok::Point && !inExp) {
            hasPoint = true;
            inFraction = true;
        } else if (t.kind == Tok::Digit) {
            if (inExp) {
                ++minExpDigits;
            } else if (inFraction) {
                ++maxDec;
                if (t.text == QLatin1StringView("0"))
                    minDec = maxDec;
            } else {
                ++intPlaceholders;
                if (t.text == QLatin1StringView("0"))
                    ++minInt;
            }
        } else if (t.kind == Tok::Comma && !inFraction && !inExp && intPlaceholders > 0) {
            // A comma between placeholders groups thousands; commas after the last one scale.
            bool moreDigits = false;
            for (qsizetype j = i + 1; j < toks.size() && toks[j].kind != Tok::Point && toks[j].kind != Tok::Exp; ++j)
                if (toks[j].kind == Tok::Digit)
                    moreDigits = true;
            if (moreDigits)
                grouping = true;
            else
                ++scale;
        }
    }
    // Each % multiplies by 100 once, so "0%" shows 0.25 as 25%.
    for (int k = 0; k < percent; ++k)
        v *= 100;
    for (int k = 0; k < scale; ++k)
        v /= 1000;

    QString intPart, fracPart, expPart;
    char buf[400];
    if (inExp) {
        int exp = v == 0 ? 0 : int(std::floor(std::log10(v)));
        // Several integer placeholders that are not all '0' give engineering steps. For "##0.0E+0"
        // the step is 3: 12345 has exponent 4, which becomes 3, so the mantissa 12.345 shows as
        // "12.3E+3".
        const int step = intPlaceholders > 1 && minInt < intPlaceholders ? intPlaceholders : 1;
        exp = int(std::floor(double(exp) / step)) * step;
        double mant = v / std::pow(10.0, exp);
        std::snprintf(buf, sizeof buf, "%.*f", maxDec, mant);
        // Rounding can carry the mantissa up to 10^step. For example, 9.96 under "0.0E+00" rounds
        // to "10.0", so the exponent goes up one step and the mantissa is printed again.
        if (std::strtod(buf, nullptr) >= std::pow(10.0, step)) {
            exp += step;
            mant = v / std::pow(10.0, exp);
            std::snprintf(buf, sizeof buf, "%.*f", maxDec, mant);
        }
        const QString s = QString::fromLatin1(buf);
        const qsizetype dot = s.indexOf(u'.');
        intPart = dot < 0 ? s : s.left(dot);
        fracPart = dot < 0 ? QString() : s.mid(dot + 1);
        expPart = (exp < 0 ? QStringLiteral("-") : expSign == u"+" ? QStringLiteral("+") : QString())
                  + Pad(std::abs(exp), std::max(1, minExpDigits));
    } else {
        // Values this large skip fixed notation and are shown by GeneralNumberText instead.
        if (v >= 1e300)
            return GeneralNumberText(v);
        const QString s = FixedDigits(v, maxDec);
        const qsizetype dot = s.indexOf(u'.');
        intPart = dot < 0 ? s : s.left(dot);
        fracPart = dot < 0 ? QString() : s.mid(dot + 1);
    }
    // Trailing zeros are trimmed down to the required '0' places, so "0.0#" shows 1.5 as "1.5" and
    // 1.25 as "1.25".
    while (fracPart.size() > minDec && fracPart.endsWith(u'0'))
        fracPart.chop(1);
    // With no '0' in the integer part, a lone zero disappears: "#.00" shows 0.5 as ".50".
    if (intPart == u"0" && minInt == 0)
        intPart.clear();
    if (intPart.size() < minInt)
        intPart = intPart.rightJustified(minInt, u'0');
    if (grouping)
        intPart = GroupThousands(intPart);
    QString number = intPart;
    if (hasPoint)
        number += u'.' + fracPart;

    QString out;
    bool numberDone = false;
    // The whole number goes where the first digit, point or comma stands. Later numeric tokens add
    // nothing, and the exponent text follows the E.
    for (qsizetype i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        switch (t.kind) {
        case Tok::Literal: out += t.text; break;
        case Tok::Percent: out += u'%'; break;
        // A General token inside a code shows the value after any percent or comma scaling.
        case Tok::General: out += GeneralNumberText(v); break;
        case Tok::Exp: out += u'E' + expPart; numberDone = true; break;
        case Tok::Digit:
        case Tok::Point:
        case Tok::Comma:
            if (!numberDone && i >= firstNumeric && firstNumeric >= 0) {
                out += number;
                numberDone = true;
            }
            break;
        default: break;
        }
    }
    if (firstNumeric < 0 && out.isEmpty() && toks.isEmpty())
        return QString();
    return out;
}

}  // namespace

// An id not in the table gives an empty string.
QString NumberFormat::BuiltInCode(int id)
{
    static const QHash<int, QString> codes = {
        {0, QStringLiteral("General")}, {1, QStringLiteral("0")}, {2, QStringLiteral("0.00")},
        {3, QStringLiteral("#,##0")}, {4, QStringLiteral("#,##0.00")},
        {5, QStringLiteral("¥#,##0;¥-#,##0")}, {6, QStringLiteral("¥#,##0;[Red]¥-#,##0")},
        {7, QStringLiteral("¥#,##0.00;¥-#,##0.00")}, {8, QStringLiteral("¥#,##0.00;[Red]¥-#,##0.00")},
        {9, QStringLiteral("0%")}, {10, QStringLiteral("0.00%")}, {11, QStringLiteral("0.00E+00")},
        {12, QStringLiteral("# ?/?")}, {13, QStringLiteral("# ?\?/?\?")},
        {14, QStringLiteral("yyyy/m/d")}, {15, QStringLiteral("d-mmm-yy")}, {16, QStringLiteral("d-mmm")},
        {17, QStringLiteral("mmm-yy")}, {18, QStringLiteral("h:mm AM/PM")}, {19, QStringLiteral("h:mm:ss AM/PM")},
        {20, QStringLiteral("h:mm")}, {21, QStringLiteral("h:mm:ss")}, {22, QStringLiteral("yyyy/m/d h:mm")},
        {27, QStringLiteral("yyyy\"年\"m\"月\"")}, {28, QStringLiteral("m\"月\"d\"日\"")},
        {29, QStringLiteral("m\"月\"d\"日\"")}, {30, QStringLiteral("m-d-yy")},
        {31, QStringLiteral("yyyy\"年\"m\"月\"d\"日\"")}, {32, QStringLiteral("h\"时\"mm\"分\"")},
        {33, QStringLiteral("h\"时\"mm\"分\"ss\"秒\"")}, {34, QStringLiteral("上午/下午h\"时\"mm\"分\"")},
        {35, QStringLiteral("上午/下午h\"时\"mm\"分\"ss\"秒\"")}, {36, QStringLiteral("yyyy\"年\"m\"月\"")},
        {37, QStringLiteral("#,##0 ;(#,##0)")}, {38, QStringLiteral("#,##0 ;[Red](#,##0)")},
        {39, QStringLiteral("#,##0.00;(#,##0.00)")}, {40, QStringLiteral("#,##0.00;[Red](#,##0.00)")},
        {45, QStringLiteral("mm:ss")}, {46, QStringLiteral("[h]:mm:ss")}, {47, QStringLiteral("mm:ss.0")},
        {48, QStringLiteral("##0.0E+0")}, {49, QStringLiteral("@")},
        {50, QStringLiteral("yyyy\"年\"m\"月\"")}, {51, QStringLiteral("m\"月\"d\"日\"")},
        {52, QStringLiteral("yyyy\"年\"m\"月\"")}, {53, QStringLiteral("m\"月\"d\"日\"")},
        {54, QStringLiteral("m\"月\"d\"日\"")}, {55, QStringLiteral("上午/下午h\"时\"mm\"分\"")},
        {56, QStringLiteral("上午/下午h\"时\"mm\"分\"ss\"秒\"")}, {57, QStringLiteral("yyyy\"年\"m\"月\"")},
        {58, QStringLiteral("m\"月\"d\"日\"")},
    };
    return codes.value(id);
}

bool NumberFormat::IsDateCode(const QString& code)
{
    const QList<QString> sections = SplitSections(code);
    // Only the first section decides, so a code counts as a date when its positive section has
    // date or time parts.
    return HasDateParts(Tokenize(sections.first()));
}

QString NumberFormat::Render(double value, const QString& code, bool date1904)
{
    if (!std::isfinite(value))
        return QStringLiteral("#NUM!");
    // Empty codes, General and the text format "@" all show the number as General does.
    if (code.isEmpty() || code.compare(QLatin1StringView("General"), Qt::CaseInsensitive) == 0
        || code == u"@")
        return GeneralNumberText(value);
    const QList<QString> sections = SplitSections(code);
    QString section = sections[0];
    bool addMinus = value < 0;
    // A negative value with a second section uses that section and gets no extra minus. For
    // "#,##0.00;(#,##0.00)", -1234.5 shows as "(1,234.50)". Zero uses the third section when there
    // is one.
    if (value < 0 && sections.size() >= 2) {
        section = sections[1];
        addMinus = false;
    } else if (value == 0 && sections.size() >= 3) {
        section = sections[2];
    }
    const QList<Token> toks = Tokenize(section);
    // Date sections get the signed value, so RenderDate shows hashes for negatives.
    if (HasDateParts(toks))
        return RenderDate(value, toks, date1904);
    const double a = std::fabs(value);
    QString out = RenderNumber(a, toks);
    // A negative number that rounds to nothing shows without its sign.
    if (addMinus && std::any_of(out.cbegin(), out.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; }))
        out.prepend(u'-');
    return out;
}

}  // namespace office
