#include "workspace/core/CsvExport.h"

#include <QFile>
#include <QStringEncoder>
#include <QtEndian>
#include <array>
#include <atomic>
#include <cstring>

#include "workspace/core/ExportTemp.h"

namespace workspace {

namespace {

constexpr qsizetype kFlushBytes = 1 << 20;
constexpr qint64 kProgressEvery = 4096;
constexpr qsizetype kMaxFormulaText = 255;

// What each UTF-16 unit is in the file, looked up on first sight (ICU beyond ASCII) and
// remembered: a county list uses a few thousand characters, and encoding millions of short cell
// texts one ICU call at a time costs more than writing the file. An entry holds the GBK bytes in
// the order they are written (bits 0-15), whether there are two (kTwoBytes), what the unit means
// to a field's form (kDigit, kQuoting), and kKnown; 0 = not looked up yet, kNoForm = no GBK form.
// Every field is encoded with one lookup per unit and no branch on its kind. Racing lookups store
// the same value.
constexpr uint32_t kTwoBytes = 1u << 16;
constexpr uint32_t kDigit = 1u << 17;
constexpr uint32_t kQuoting = 1u << 18;  // LF, CR, the quote and the comma
constexpr uint32_t kKnown = 1u << 19;
constexpr uint32_t kNoForm = 1u << 20;
constexpr uint32_t kValueLike = 1u << 21;  // may be part of a number, date or time (IsValueChar)
constexpr uint32_t kAnyDigit = 1u << 22;   // 0-9, full-width too
std::array<std::atomic<uint32_t>, 65536> g_gbk{};

bool IsAsciiLetter(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool IsAnyDigit(char16_t u)
{
    return (u >= u'0' && u <= u'9') || (u >= 0xFF10 && u <= 0xFF19);
}

// A character that a spreadsheet may read as part of a number, a date, a time, a fraction, a
// percentage or an amount of money, in an English or a Chinese locale: digits (full-width too),
// signs and separators, currency signs, letters (months, days, AM/PM, exponents) and the
// characters of Chinese dates and times.
bool IsValueChar(char16_t u)
{
    if (IsAnyDigit(u) || IsAsciiLetter(u))
        return true;
    static constexpr char16_t kMarks[] = u" +-.,/:%()$\u00A3\u00A5\u20AC\u3000\uFF05\uFF08\uFF09\uFF0B\uFF0C"
                                         u"\uFF0D\uFF0E\uFF0F\uFF1A\uFFE5年月日时分秒午上下点";
    for (const char16_t m : kMarks)
        if (m != 0 && m == u)
            return true;
    return false;
}

Q_NEVER_INLINE uint32_t LookUpGbk(char16_t unit)
{
    uint32_t code = kNoForm;
    if (unit < 0x80) {
        code = kKnown | unit;
        if (unit >= u'0' && unit <= u'9')
            code |= kDigit;
        if (unit == u'\n' || unit == u'\r' || unit == u'"' || unit == u',')
            code |= kQuoting;
        if (IsValueChar(unit))
            code |= kValueLike;
        if (IsAnyDigit(unit))
            code |= kAnyDigit;
    } else if (!QChar::isSurrogate(unit)) {
        // A lone surrogate has no form; pairs never reach here (no GBK character lies beyond the BMP).
        QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder.encode(QStringView(&unit, 1));
        if (!encoder.hasError() && !(bytes == "?" && unit != u'?')) {
            if (bytes.size() == 1)
                code = kKnown | uint8_t(bytes[0]);
            else if (bytes.size() == 2)
                code = kKnown | kTwoBytes | uint8_t(bytes[0]) | (uint32_t(uint8_t(bytes[1])) << 8);
            if (code != kNoForm && IsValueChar(unit))
                code |= kValueLike | (IsAnyDigit(unit) ? kAnyDigit : 0);
        }
    }
    g_gbk[unit].store(code, std::memory_order_relaxed);
    return code;
}

// The unit's entry, or kNoForm.
inline uint32_t GbkCode(char16_t unit)
{
    const uint32_t code = g_gbk[unit].load(std::memory_order_relaxed);
    return code ? code : LookUpGbk(unit);
}

// Writes the unit's bytes at `p` (two, whether or not the second counts) and returns the end.
inline char* PutGbk(char* p, uint32_t code)
{
    const uint16_t bytes = qToLittleEndian(uint16_t(code));
    std::memcpy(p, &bytes, 2);
    return p + 1 + ((code & kTwoBytes) ? 1 : 0);
}

ExportResult Stopped(ExportOutcome outcome, const QString& error = {})
{
    ExportResult result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

}  // namespace

QString WithCsvSuffix(const QString& path)
{
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return path;
    return path + QLatin1String(".csv");
}

QString NoGbkFormText(qint64 line, int field, const QString& text, const QString& badChar)
{
    return QStringLiteral("第 %1 行第 %2 列的“%3”含有无法用 GBK 表示的字符“%4”")
        .arg(line).arg(field).arg(text, badChar);
}

CsvLineBuilder::CsvLineBuilder(QByteArray* out) : m_out(out), m_used(out->size()) {}

CsvLineBuilder::~CsvLineBuilder()
{
    m_out->resize(m_used);
}

inline char* CsvLineBuilder::Reserve(qsizetype bytes)
{
    if (m_used + bytes > m_room)
        Grow(m_used + bytes);
    return m_base + m_used;
}

void CsvLineBuilder::Grow(qsizetype need)
{
    if (m_out->capacity() < need)
        m_out->reserve(std::max(need, 2 * m_out->capacity() + 4096));
    m_out->resize(m_out->capacity());  // within the capacity: no copy, no fill
    m_base = m_out->data();
    m_room = m_out->size();
}

char* CsvLineBuilder::AppendGbk(const char16_t* text, qsizetype size, int quoteCopies, char* p)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i];
        if (u < 0x80) {
            *p++ = char(u);
            for (int k = 1; u == u'"' && k < quoteCopies; ++k)
                *p++ = '"';
            continue;
        }
        const uint32_t code = GbkCode(u);
        if (code == kNoForm) {
            Refuse(QStringView(text, size), i);
            return nullptr;
        }
        p = PutGbk(p, code);
    }
    return p;
}

void CsvLineBuilder::Refuse(QStringView field, qsizetype at)
{
    m_badText = field.toString();
    const qsizetype length = QChar::isHighSurrogate(field[at].unicode()) && at + 1 < field.size() ? 2 : 1;
    m_badChar = field.mid(at, length).toString();
}

bool IsPlainNumber(QStringView field)
{
    qsizetype i = 0;
    const qsizetype size = field.size();
    const bool negative = size > 0 && field[0] == u'-';
    if (negative)
        ++i;
    auto digitsFrom = [&](qsizetype at) {
        qsizetype k = at;
        while (k < size && field[k] >= u'0' && field[k] <= u'9')
            ++k;
        return k - at;
    };
    // The whole part: 0, or up to nine digits without a leading zero, or their thousands set
    // apart by commas (1,234): more digits are IDs and account numbers, not amounts.
    const qsizetype lead = digitsFrom(i);
    if (lead == 0 || (lead > 1 && field[i] == u'0'))
        return false;
    i += lead;
    qsizetype whole = lead;
    if (i < size && field[i] == u',' && lead <= 3) {
        while (i < size && field[i] == u',' && digitsFrom(i + 1) == 3) {
            i += 4;
            whole += 3;
        }
        if (i < size && field[i] == u',')
            return false;
    }
    if (whole > 9)
        return false;
    qsizetype fraction = 0;
    if (i < size && field[i] == u'.') {
        fraction = digitsFrom(i + 1);
        if (fraction == 0)
            return false;
        i += 1 + fraction;
    }
    if (i != size || whole + fraction > 15)
        return false;
    if (negative) {
        // -0 and -0.00 would lose their sign.
        for (qsizetype k = 1; k < size; ++k)
            if (field[k] >= u'1' && field[k] <= u'9')
                return true;
        return false;
    }
    return true;
}

namespace {

// The words a spreadsheet reads in dates and times: months, days, AM and PM, the exponent and
// the T of ISO dates; a run of letters that is none of them makes the text plain text.
bool IsDateOrNumberWord(QStringView word)
{
    static const char* const kWords[] = {
        "jan", "january", "feb", "february", "mar", "march", "apr", "april", "may", "jun", "june", "jul",
        "july", "aug", "august", "sep", "sept", "september", "oct", "october", "nov", "november", "dec",
        "december", "mon", "monday", "tue", "tues", "tuesday", "wed", "wednesday", "thu", "thur", "thurs",
        "thursday", "fri", "friday", "sat", "saturday", "sun", "sunday", "am", "pm", "a", "p", "e", "t", "z",
    };
    for (const char* w : kWords)
        if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

}  // namespace

bool SpreadsheetReadsAsValue(QStringView field)
{
    if (field.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
        field.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return true;
    bool digit = false;
    qsizetype word = -1;  // where the current run of letters began
    for (qsizetype i = 0; i <= field.size(); ++i) {
        const char16_t u = i < field.size() ? field[i].unicode() : u' ';
        if (IsAsciiLetter(u)) {
            if (word < 0)
                word = i;
            continue;
        }
        if (word >= 0 && !IsDateOrNumberWord(field.mid(word, i - word)))
            return false;
        word = -1;
        if (i == field.size())
            break;
        if (!IsValueChar(u))
            return false;
        digit = digit || IsAnyDigit(u);
    }
    return digit;
}

CsvFieldForm CsvFormOf(QStringView field)
{
    const qsizetype size = field.size();
    if (size == 0)
        return CsvFieldForm::Plain;
    bool lineBreak = false;
    for (const QChar c : field)
        lineBreak = lineBreak || c == u'\r' || c == u'\n';
    const char16_t first = field.front().unicode();
    bool protect = false;
    if (first == u'=' || first == u'@' || first == u'\t' || first == u'\r' || first == u'+') {
        // A formula, or a number that would lose its plus (+8613812345678).
        protect = true;
    } else if (!IsPlainNumber(field)) {
        // Whatever else would turn into a number, a date, a time or a formula ("-", "-1-2").
        protect = first == u'-' || SpreadsheetReadsAsValue(field);
    }
    if (!protect)
        return CsvFieldForm::Plain;
    // A formula's text literal holds at most 255 characters in Excel and no line break in
    // LibreOffice: longer texts keep a tab in front instead, which no program reads as a formula.
    if (size > kMaxFormulaText || lineBreak)
        return CsvFieldForm::Tab;
    return CsvFieldForm::Formula;
}

inline char* CsvLineBuilder::Encode(QStringView field, char* const begin)
{
    const char16_t* text = field.utf16();
    const qsizetype size = field.size();
    char* p = begin;
    // Nearly every field is written as it is: encode it in one pass, noting on the way whatever
    // would give it quotes or a form of its own, and write it again the long way only then.
    uint32_t all = ~0u;  // what every unit is
    uint32_t any = 0;    // what some unit is
    for (qsizetype i = 0; i < size; ++i) {
        uint32_t code = g_gbk[text[i]].load(std::memory_order_relaxed);
        if (Q_UNLIKELY(!(code & kKnown))) {
            code = LookUpGbk(text[i]);
            if (code == kNoForm) {
                Refuse(field, i);
                return nullptr;
            }
        }
        all &= code;
        any |= code;
        p = PutGbk(p, code);
    }
    if (size == 0)
        return p;
    const char16_t first = text[0];
    if (all & kDigit) {
        if (size > 9 || (size > 1 && first == u'0')) {
            // ID, phone and account numbers: written again behind their form, from the text (all ASCII).
            const qsizetype shift = size > kMaxFormulaText ? 1 : 2;
            for (qsizetype k = 0; k < size; ++k)
                begin[k + shift] = char(text[k]);
            if (shift == 1) {
                begin[0] = '\t';
            } else {
                begin[0] = '=';
                begin[1] = '"';
                begin[size + 2] = '"';
            }
            p = begin + size + 2 * shift - 1;
        }
    } else if ((any & kQuoting) || first == u'=' || first == u'@' || first == u'\t' || first == u'\r' ||
               first == u'+' || first == u'-' || ((all & kValueLike) && ((any & kAnyDigit) || size <= 5))) {
        p = AddSlow(field, begin);
    }
    return p;
}

void CsvLineBuilder::Add(QStringView field, bool last)
{
    if (m_badField >= 0)
        return;
    // At most two bytes a unit, a quote four times over (doubled in the formula's literal, then
    // in the field), the wrapping quotes and the line end.
    char* const begin = Reserve(4 * field.size() + 8);
    char* p = Encode(field, begin);
    if (!p) {
        m_badField = m_field;
        return;
    }
    if (last) {
        *p++ = '\r';
        *p++ = '\n';
        m_field = 0;
    } else {
        *p++ = ',';
        ++m_field;
    }
    m_used += p - begin;
}

void CsvLineBuilder::AddLine(const QStringView* fields, qsizetype count)
{
    if (m_badField >= 0 || count <= 0)
        return;
    qsizetype units = 0;
    for (qsizetype i = 0; i < count; ++i)
        units += fields[i].size();
    // As Add, for all the fields at once.
    char* const begin = Reserve(4 * units + 8 * count);
    char* p = begin;
    for (qsizetype i = 0; i < count; ++i) {
        p = Encode(fields[i], p);
        if (!p) {
            m_badField = m_field + int(i);
            return;
        }
        *p++ = ',';
    }
    p[-1] = '\r';
    *p++ = '\n';
    m_field = 0;
    m_used += p - begin;
}

char* CsvLineBuilder::AddSlow(QStringView field, char* p)
{
    const char16_t* text = field.utf16();
    const qsizetype size = field.size();
    bool quotes = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i];
        quotes = quotes || u == u',' || u == u'"' || u == u'\n' || u == u'\r';
    }
    const CsvFieldForm form = CsvFormOf(field);
    if (quotes)
        *p++ = '"';
    int quoteCopies = quotes ? 2 : 1;
    if (form == CsvFieldForm::Formula) {
        *p++ = '=';
        for (int k = 0; k < quoteCopies; ++k)
            *p++ = '"';
        quoteCopies *= 2;
    } else if (form == CsvFieldForm::Tab) {
        *p++ = '\t';
    }
    p = AppendGbk(text, size, quoteCopies, p);
    if (!p)
        return nullptr;
    if (form == CsvFieldForm::Formula)
        for (int k = 0; k < quoteCopies / 2; ++k)
            *p++ = '"';
    if (quotes)
        *p++ = '"';
    return p;
}

bool AppendCsvLine(QByteArray* out, const QStringList& fields, int* badField)
{
    CsvLineBuilder line(out);
    for (qsizetype i = 0; i < fields.size(); ++i)
        line.Add(fields.at(i), i + 1 == fields.size());
    if (!line.Ok() && badField)
        *badField = line.BadField();
    return line.Ok();
}

ExportResult WriteCsvLines(const QString& path, qint64 lineCount, const CsvLineFn& makeLine,
                           const ExportProgressFn& progress)
{
    ExportResult result;
    ExportTempFile temp(path);
    QFile file(temp.Path());
    if (!temp.Ok() || !file.open(QIODevice::WriteOnly)) {
        result.outcome = ExportOutcome::Failed;
        result.notCreated = true;
        result.error = temp.Ok() ? file.errorString() : temp.ErrorText();
        return result;
    }
    QByteArray buffer;
    buffer.reserve(kFlushBytes + 64 * 1024);
    for (qint64 r = 0; r < lineCount; ++r) {
        if (r % kProgressEvery == 0 && progress && !progress(r, lineCount))
            return Stopped(ExportOutcome::Cancelled);
        {
            CsvLineBuilder line(&buffer);
            makeLine(r, line);
            if (!line.Ok())
                return Stopped(ExportOutcome::Failed,
                               NoGbkFormText(r + 1, line.BadField() + 1, line.BadText(), line.BadChar()));
        }
        if (buffer.size() >= kFlushBytes) {
            if (file.write(buffer) != buffer.size())
                return Stopped(ExportOutcome::Failed, file.errorString());
            buffer.resize(0);  // keeps the room for the next megabyte
        }
    }
    if (!buffer.isEmpty() && file.write(buffer) != buffer.size())
        return Stopped(ExportOutcome::Failed, file.errorString());
    if (!file.flush() || (file.close(), file.error() != QFileDevice::NoError))
        return Stopped(ExportOutcome::Failed, file.errorString());
    if (progress && !progress(lineCount, lineCount))
        return Stopped(ExportOutcome::Cancelled);
    if (!temp.Commit())
        return Stopped(ExportOutcome::Failed, temp.ErrorText());
    return result;
}

ExportResult WriteCsvFile(const QString& path, const std::vector<QStringList>& rows,
                          const ExportProgressFn& progress)
{
    return WriteCsvLines(
        path, qint64(rows.size()),
        [&rows, views = std::vector<QStringView>()](qint64 r, CsvLineBuilder& line) mutable {
            const QStringList& fields = rows[size_t(r)];
            views.assign(fields.begin(), fields.end());
            line.AddLine(views.data(), qsizetype(views.size()));
        },
        progress);
}

}  // namespace workspace
