#include "workspace/core/CsvExport.h"

#include <QSaveFile>
#include <QStringEncoder>
#include <array>
#include <atomic>

namespace workspace {

namespace {

constexpr qsizetype kFlushBytes = 1 << 20;
constexpr qint64 kProgressEvery = 4096;
constexpr qsizetype kMaxFormulaText = 255;

// GBK bytes of each UTF-16 unit, looked up in ICU on first sight and remembered: a county list
// uses a few thousand characters, and encoding millions of short cell texts one ICU call at a
// time costs more than writing the file. 0 = not looked up yet; kNoForm = none; otherwise the
// bytes with kTwoBytes marking a two-byte form. Racing lookups store the same value.
constexpr uint32_t kKnown = 1u << 31;
constexpr uint32_t kNoForm = kKnown | (1u << 30);
constexpr uint32_t kTwoBytes = 1u << 16;
std::array<std::atomic<uint32_t>, 65536> g_gbk{};

uint32_t GbkCode(char16_t unit)
{
    uint32_t code = g_gbk[unit].load(std::memory_order_relaxed);
    if (code)
        return code;
    code = kNoForm;
    // A lone surrogate has no form; pairs never reach here (no GBK character lies beyond the BMP).
    if (!QChar::isSurrogate(unit)) {
        QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder.encode(QStringView(&unit, 1));
        if (!encoder.hasError() && !(bytes == "?" && unit != u'?')) {
            if (bytes.size() == 1)
                code = kKnown | uint8_t(bytes[0]);
            else if (bytes.size() == 2)
                code = kKnown | kTwoBytes | (uint32_t(uint8_t(bytes[0])) << 8) | uint8_t(bytes[1]);
        }
    }
    g_gbk[unit].store(code, std::memory_order_relaxed);
    return code;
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

char* CsvLineBuilder::Reserve(qsizetype bytes)
{
    const qsizetype need = m_used + bytes;
    if (m_out->size() < need) {
        if (m_out->capacity() < need)
            m_out->reserve(std::max(need, 2 * m_out->capacity() + 4096));
        m_out->resize(m_out->capacity());  // within the capacity: no copy, no fill
    }
    return m_out->data() + m_used;
}

bool CsvLineBuilder::AppendGbk(const QChar* text, qsizetype size, int quoteCopies, char** at)
{
    char* p = *at;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            *p++ = char(u);
            for (int k = 1; u == u'"' && k < quoteCopies; ++k)
                *p++ = '"';
            continue;
        }
        const uint32_t code = GbkCode(u);
        if (code == kNoForm) {
            m_badChar = (QChar::isHighSurrogate(u) && i + 1 < size) ? QString(text + i, 2) : QString(text[i]);
            return false;
        }
        if (code & kTwoBytes)
            *p++ = char((code >> 8) & 0xFF);
        *p++ = char(code & 0xFF);
    }
    *at = p;
    return true;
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

void CsvLineBuilder::Add(const QString& field, bool last)
{
    if (m_badField >= 0)
        return;
    const QChar* text = field.constData();
    const qsizetype size = field.size();
    bool quotes = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i].unicode();
        quotes = quotes || u == u',' || u == u'"' || u == u'\n' || u == u'\r';
    }
    const CsvFieldForm form = CsvFormOf(field);
    // At most two bytes a unit, a quote four times over (doubled in the formula's literal, then
    // in the field), the wrapping quotes and the line end.
    char* const begin = Reserve(4 * size + 8);
    char* p = begin;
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
    if (!AppendGbk(text, size, quoteCopies, &p)) {
        m_badField = m_field;
        return;
    }
    if (form == CsvFieldForm::Formula)
        for (int k = 0; k < quoteCopies / 2; ++k)
            *p++ = '"';
    if (quotes)
        *p++ = '"';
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

bool AppendCsvLine(QByteArray* out, const QStringList& fields, int* badField)
{
    CsvLineBuilder line(out);
    for (qsizetype i = 0; i < fields.size(); ++i)
        line.Add(fields.at(i), i + 1 == fields.size());
    if (!line.Ok() && badField)
        *badField = line.BadField();
    return line.Ok();
}

ExportResult WriteCsvFile(const QString& path, const std::vector<QStringList>& rows,
                          const ExportProgressFn& progress)
{
    ExportResult result;
    QSaveFile file(path);
    if (!OpenForExport(file, &result))
        return result;
    const qint64 total = qint64(rows.size());
    QByteArray buffer;
    buffer.reserve(kFlushBytes + 4096);
    for (qint64 r = 0; r < total; ++r) {
        if (r % kProgressEvery == 0 && progress && !progress(r, total))
            return Stopped(file, ExportOutcome::Cancelled);
        const QStringList& fields = rows[size_t(r)];
        int bad = -1;
        if (!AppendCsvLine(&buffer, fields, &bad)) {
            QByteArray probe;
            CsvLineBuilder line(&probe);
            line.Add(fields.value(bad), true);
            return Stopped(file, ExportOutcome::Failed,
                           NoGbkFormText(r + 1, bad + 1, fields.value(bad), line.BadChar()));
        }
        if (buffer.size() >= kFlushBytes) {
            if (file.write(buffer) != buffer.size())
                return Stopped(file, ExportOutcome::Failed, file.errorString());
            buffer.clear();
        }
    }
    if (!buffer.isEmpty() && file.write(buffer) != buffer.size())
        return Stopped(file, ExportOutcome::Failed, file.errorString());
    if (progress && !progress(total, total))
        return Stopped(file, ExportOutcome::Cancelled);
    return Commit(file);
}

ExportResult WriteCsvBytes(const QString& path, const QByteArray& bytes, const ExportProgressFn& progress)
{
    ExportResult result;
    QSaveFile file(path);
    if (!OpenForExport(file, &result))
        return result;
    const qint64 total = bytes.size();
    for (qint64 at = 0; at < total; at += kFlushBytes) {
        if (progress && !progress(at, total))
            return Stopped(file, ExportOutcome::Cancelled);
        const qint64 n = std::min<qint64>(kFlushBytes, total - at);
        if (file.write(bytes.constData() + at, n) != n)
            return Stopped(file, ExportOutcome::Failed, file.errorString());
    }
    if (progress && !progress(total, total))
        return Stopped(file, ExportOutcome::Cancelled);
    return Commit(file);
}

}  // namespace workspace
