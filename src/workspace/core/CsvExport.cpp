#include "workspace/core/CsvExport.h"

#include <QSaveFile>
#include <QStringEncoder>
#include <QtEndian>
#include <array>
#include <atomic>
#include <cstring>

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
std::array<std::atomic<uint32_t>, 65536> g_gbk{};

Q_NEVER_INLINE uint32_t LookUpGbk(char16_t unit)
{
    uint32_t code = kNoForm;
    if (unit < 0x80) {
        code = kKnown | unit;
        if (unit >= u'0' && unit <= u'9')
            code |= kDigit;
        if (unit == u'\n' || unit == u'\r' || unit == u'"' || unit == u',')
            code |= kQuoting;
    } else if (!QChar::isSurrogate(unit)) {
        // A lone surrogate has no form; pairs never reach here (no GBK character lies beyond the BMP).
        QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder.encode(QStringView(&unit, 1));
        if (!encoder.hasError() && !(bytes == "?" && unit != u'?')) {
            if (bytes.size() == 1)
                code = kKnown | uint8_t(bytes[0]);
            else if (bytes.size() == 2)
                code = kKnown | kTwoBytes | uint8_t(bytes[0]) | (uint32_t(uint8_t(bytes[1])) << 8);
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

// Finishes the write through `file`; a cancelled or failed one discards the temporary file.
ExportResult Commit(QSaveFile& file)
{
    ExportResult result;
    if (!file.commit()) {
        result.outcome = ExportOutcome::Failed;
        result.error = file.errorString();
    }
    return result;
}

ExportResult Stopped(QSaveFile& file, ExportOutcome outcome, const QString& error = {})
{
    file.cancelWriting();
    ExportResult result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

bool OpenForExport(QSaveFile& file, ExportResult* result)
{
    if (file.open(QIODevice::WriteOnly))
        return true;
    result->outcome = ExportOutcome::Failed;
    result->notCreated = true;
    result->error = file.errorString();
    return false;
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

CsvFieldForm CsvFormOf(QStringView field)
{
    const qsizetype size = field.size();
    if (size == 0)
        return CsvFieldForm::Plain;
    bool digits = true;
    bool lineBreak = false;
    for (const QChar c : field) {
        digits = digits && c >= u'0' && c <= u'9';
        lineBreak = lineBreak || c == u'\r' || c == u'\n';
    }
    const char16_t first = field.front().unicode();
    bool protect = false;
    if (digits) {
        // More than 9 digits lose their end or turn into 4.4E+17; a leading zero is dropped.
        protect = size > 9 || (size > 1 && first == u'0');
    } else if (first == u'=' || first == u'@' || first == u'\t' || first == u'\r') {
        protect = true;
    } else if (first == u'+' || first == u'-') {
        // A signed number ("-12.5") stays a number; anything else after a sign is a formula.
        qsizetype i = 1;
        qsizetype numberDigits = 0;
        bool point = false;
        for (; i < size; ++i) {
            const QChar c = field[i];
            if (c >= u'0' && c <= u'9')
                ++numberDigits;
            else if (c == u'.' && !point)
                point = true;
            else
                break;
        }
        protect = i < size || numberDigits == 0;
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
               first == u'+' || first == u'-') {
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
    QSaveFile file(path);
    if (!OpenForExport(file, &result))
        return result;
    QByteArray buffer;
    buffer.reserve(kFlushBytes + 64 * 1024);
    for (qint64 r = 0; r < lineCount; ++r) {
        if (r % kProgressEvery == 0 && progress && !progress(r, lineCount))
            return Stopped(file, ExportOutcome::Cancelled);
        {
            CsvLineBuilder line(&buffer);
            makeLine(r, line);
            if (!line.Ok())
                return Stopped(file, ExportOutcome::Failed,
                               NoGbkFormText(r + 1, line.BadField() + 1, line.BadText(), line.BadChar()));
        }
        if (buffer.size() >= kFlushBytes) {
            if (file.write(buffer) != buffer.size())
                return Stopped(file, ExportOutcome::Failed, file.errorString());
            buffer.resize(0);  // keeps the room for the next megabyte
        }
    }
    if (!buffer.isEmpty() && file.write(buffer) != buffer.size())
        return Stopped(file, ExportOutcome::Failed, file.errorString());
    if (progress && !progress(lineCount, lineCount))
        return Stopped(file, ExportOutcome::Cancelled);
    return Commit(file);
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
