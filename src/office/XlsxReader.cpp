/*
 * Reads the first worksheet of an xlsx zip package into SheetCells by streaming its XML parts
 * through a libxml2 SAX push parser. Package::Parse finds a part with minizip; CappedPart inflates
 * it under byte and ratio caps, InflateAhead runs that inflation on a helper thread, and the SAX
 * callbacks forward events through ParseContext to a PartHandler subclass. Read visits the parts
 * in a fixed order: package relationships, workbook, workbook relationships and styles, then the
 * sheet on this thread while the shared strings are parsed on a second thread through a second zip
 * handle. A handler reports failure by setting its error, which halts the parse, and every failure
 * ends Read with a message naming the part.
 */
#include "office/XlsxReader.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QList>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <minizip/unzip.h>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "office/NumberFormat.h"
#include "office/SheetCells.h"

namespace office {

namespace {

// Pulls a zip part through inflation and stops it at the caps, so the parser never sees more
// than the limits allow, whatever the headers claim.
class CappedPart {
public:
    // The compressed size is raised to at least 1 so the ratio division in Read cannot divide by
    // zero for a part whose header claims zero bytes.
    CappedPart(unzFile zip, qint64 compressed, qint64 budget, const ReadLimits& limits)
        : m_zip(zip), m_compressed(std::max<qint64>(compressed, 1)), m_budget(budget), m_limits(limits)
    {
    }
    // Inflated bytes so far, including a chunk that was refused; Package adds it to the running
    // total of the package.
    qint64 Count() const { return m_count; }
    QString Reason() const { return m_reason; }

    // Bytes read, 0 at the end, -1 on an error or a cap (Reason() says which).
    qint64 Read(char* data, qint64 maxSize)
    {
        if (!m_reason.isEmpty())
            return -1;
        // At most 1 MiB per call keeps the request within unsigned and the result within int; a
        // negative result is a zip or zlib error code, shown in the message.
        const int n = unzReadCurrentFile(m_zip, data, unsigned(std::min<qint64>(maxSize, 1 << 20)));
        if (n < 0) {
            m_reason = QStringLiteral("数据已损坏或文件被截断（zip 错误 %1）").arg(n);
            return -1;
        }
        m_count += n;
        // Checked after every chunk against both the per-part cap and what remains of the package
        // budget; the chunk that crosses a cap is already in the buffer, but -1 keeps it from ever
        // reaching the parser.
        if (m_count > m_limits.maxEntryBytes || m_count > m_budget) {
            m_reason = QStringLiteral("解压后超过 %1 字节的上限，拒绝读取").arg(std::min(m_limits.maxEntryBytes, m_budget));
            return -1;
        }
        // Small parts may have any ratio; past maxRatioFreeBytes the integer ratio is checked.
        // Example: 1000 compressed bytes and 200000 inflated give 200, refused when
        // maxCompressionRatio is 100 and 200000 is past the free amount.
        if (m_count > m_limits.maxRatioFreeBytes && m_count / m_compressed > m_limits.maxCompressionRatio) {
            m_reason = QStringLiteral("压缩比超过 %1:1（疑似 zip 炸弹），拒绝读取").arg(m_limits.maxCompressionRatio);
            return -1;
        }
        return n;
    }

private:
    unzFile m_zip;
    qint64 m_compressed;
    qint64 m_budget;
    const ReadLimits& m_limits;
    qint64 m_count = 0;
    QString m_reason;
};

// Inflates a part on its own thread, a few chunks ahead of the parser, so that inflating and
// parsing a large sheet overlap. The chunks come out in order; an empty result is the end.
class InflateAhead {
public:
    // The thread starts in the initializer list, so m_thread must stay the last member: the mutex,
    // condition variable, queue and flags have to exist before Run touches them.
    explicit InflateAhead(CappedPart& part) : m_part(part), m_thread([this] { Run(); }) {}
    // Sets m_stop and wakes Run if it waits for room, then joins; a Read already in progress
    // finishes first, so destroying this object before the part is drained stops the inflation
    // early.
    ~InflateAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // The next chunk; false at the end of the part or when it failed (the part says why).
    bool Next(std::string* chunk)
    {
        std::unique_lock lock(m_mutex);
        // Chunks still queued after Run finished are handed out first; false comes only once the
        // queue is empty and Run is done.
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
        if (m_ready.empty())
            return false;
        *chunk = std::move(m_ready.front());
        m_ready.pop_front();
        // Wakes Run, which may be waiting for a free slot in the queue.
        m_changed.notify_all();
        return true;
    }

private:
    void Run()
    {
        // 256 KiB chunks with at most 4 queued, so about 1 MiB waits ahead of the parser plus the
        // chunk being inflated.
        constexpr qint64 kChunk = 256 * 1024;
        constexpr size_t kAhead = 4;
        for (;;) {
            std::string chunk(size_t(kChunk), '\0');
            // Inflation runs outside the lock, so the parser can take queued chunks at the same
            // time.
            const qint64 n = m_part.Read(chunk.data(), kChunk);
            std::unique_lock lock(m_mutex);
            // End of part, a cap or error from CappedPart, or a stop request all end the thread;
            // Next then drains the queue and returns false.
            if (n <= 0 || m_stop) {
                m_done = true;
                m_changed.notify_all();
                return;
            }
            chunk.resize(size_t(n));
            // Back-pressure: Run blocks here until the parser has taken a chunk or the owner asks
            // it to stop.
            m_changed.wait(lock, [this] { return m_ready.size() < kAhead || m_stop; });
            m_ready.push_back(std::move(chunk));
            m_changed.notify_all();
        }
    }

    CappedPart& m_part;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_ready;
    bool m_done = false;
    bool m_stop = false;
    std::thread m_thread;
};

// The attributes of a start tag as libxml2 hands them over: for each, its local name, prefix,
// namespace, and the value's first and one-past-last bytes.
class Attributes {
public:
    Attributes(const xmlChar** data, int count) : m_data(data), m_count(count) {}
    int Count() const { return m_count; }
    std::string_view Name(int i) const { return reinterpret_cast<const char*>(m_data[i * 5]); }
    // Attribute values are not NUL-terminated, so the view is built from the value's start and end
    // pointers.
    std::string_view Value(int i) const
    {
        const auto* begin = reinterpret_cast<const char*>(m_data[i * 5 + 3]);
        const auto* end = reinterpret_cast<const char*>(m_data[i * 5 + 4]);
        return std::string_view(begin, size_t(end - begin));
    }
    // Matches the local name only, ignoring any prefix, and returns the first match; an absent
    // attribute and an empty one both give an empty view.
    std::string_view Get(std::string_view local) const
    {
        for (int i = 0; i < m_count; ++i)
            if (Name(i) == local)
                return Value(i);
        return {};
    }

private:
    const xmlChar** m_data;
    int m_count;
};

QString ToQString(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Receives the events of one part. A handler that sets `error` stops the parse.
class PartHandler {
public:
    virtual ~PartHandler() = default;
    virtual void Start(std::string_view name, const Attributes& attrs) = 0;
    virtual void End(std::string_view) {}
    virtual void Text(const char*, int) {}
    // Set by a handler to stop the parse; Package reports it with the part name, ahead of any XML
    // error it caused.
    QString error;
};

// Passed as the SAX user data so each callback can reach both the handler and the parser it may
// need to halt.
struct ParseContext {
    xmlParserCtxtPtr parser = nullptr;
    PartHandler* handler = nullptr;
};

// Run after every callback, so a handler's error halts the parser at the event that set it and the
// pending xmlParseChunk call returns a failure.
void StopOnError(ParseContext* ctx)
{
    if (!ctx->handler->error.isEmpty())
        xmlStopParser(ctx->parser);
}

void OnStart(void* data, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
             int attributeCount, int, const xmlChar** attributes)
{
    auto* ctx = static_cast<ParseContext*>(data);
    ctx->handler->Start(reinterpret_cast<const char*>(localname), Attributes(attributes, attributeCount));
    StopOnError(ctx);
}

void OnEnd(void* data, const xmlChar* localname, const xmlChar*, const xmlChar*)
{
    auto* ctx = static_cast<ParseContext*>(data);
    ctx->handler->End(reinterpret_cast<const char*>(localname));
    StopOnError(ctx);
}

void OnText(void* data, const xmlChar* s, int len)
{
    auto* ctx = static_cast<ParseContext*>(data);
    ctx->handler->Text(reinterpret_cast<const char*>(s), len);
    StopOnError(ctx);
}

// Workbook parts never declare a DTD; one that does is refused before any entity is defined.
void OnInternalSubset(void* data, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto* ctx = static_cast<ParseContext*>(data);
    // The error is set before halting so Package reports this reason rather than the generic XML
    // failure the stop produces.
    ctx->handler->error = QStringLiteral("含有 DTD 声明，拒绝读取");
    xmlStopParser(ctx->parser);
}

// Parse errors are reported through the part's result, never printed.
void OnParseError(void*, xmlErrorPtr) {}

// minizip reads the package through these, from any QIODevice (a file, or memory when fuzzing).
voidpf ZCALLBACK DeviceOpen(voidpf, const void* device, int) { return const_cast<void*>(device); }
// A device read error becomes zero bytes, which minizip treats as a short read and fails on.
uLong ZCALLBACK DeviceRead(voidpf, voidpf device, void* buf, uLong size)
{
    const qint64 n = static_cast<QIODevice*>(device)->read(static_cast<char*>(buf), qint64(size));
    return n < 0 ? 0 : uLong(n);
}
// The package is only read, so writes do nothing and report zero bytes.
uLong ZCALLBACK DeviceWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK DeviceTell(voidpf, voidpf device) { return ZPOS64_T(static_cast<QIODevice*>(device)->pos()); }
// Turns the origin into an absolute position and refuses any outside the device, returning -1 as
// minizip expects on failure.
long ZCALLBACK DeviceSeek(voidpf, voidpf device, ZPOS64_T offset, int origin)
{
    auto* d = static_cast<QIODevice*>(device);
    qint64 to = qint64(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        to += d->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        to += d->size();
    return to >= 0 && to <= d->size() && d->seek(to) ? 0 : -1;
}
// Closing does nothing: the device belongs to the unique_ptr in Read, which outlives the zip
// handle.
int ZCALLBACK DeviceClose(voidpf, voidpf) { return 0; }
int ZCALLBACK DeviceError(voidpf, voidpf) { return 0; }

// Wraps one zip handle; m_total sums the inflated bytes of every part parsed through it, so
// maxTotalBytes caps the whole set. The shared strings thread builds its own Package and therefore
// its own total. error is never cleared, so callers stop at the first false.
class Package {
public:
    Package(unzFile zip, const ReadLimits& limits) : m_zip(zip), m_limits(limits) {}

    QString error;

    // Streams one part through `handler`. A missing part is an error only when `required`.
    bool Parse(const QString& part, bool required, PartHandler& handler)
    {
        // Part names are case-insensitive in a package.
        if (unzLocateFile(m_zip, part.toUtf8().constData(), 2) != UNZ_OK) {
            // A missing optional part returns true and leaves the handler untouched, so its
            // defaults stand.
            if (required)
                error = QStringLiteral("缺少部件 %1，不是有效的 xlsx 工作簿").arg(part);
            return !required;
        }
        // The compressed size read here feeds the ratio check in CappedPart.
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK
            || unzOpenCurrentFile(m_zip) != UNZ_OK) {
            error = QStringLiteral("部件 %1 无法解压，文件可能被截断或已损坏").arg(part);
            return false;
        }
        // The budget is what earlier parts of this Package left of maxTotalBytes.
        CappedPart capped(m_zip, qint64(info.compressed_size), m_limits.maxTotalBytes - m_total, m_limits);
        xmlSAXHandler sax{};
        // XML_SAX2_MAGIC makes libxml2 call the namespace-aware startElementNs and endElementNs,
        // whose attribute layout Attributes expects.
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = OnStart;
        sax.endElementNs = OnEnd;
        sax.characters = OnText;
        // CDATA sections reach the handler as ordinary text, so a value wrapped in CDATA is not
        // lost.
        sax.cdataBlock = OnText;
        sax.internalSubset = OnInternalSubset;
        sax.serror = OnParseError;
        ParseContext ctx;
        ctx.handler = &handler;
        // A push parser with no initial bytes; it receives the part chunk by chunk from
        // InflateAhead.
        ctx.parser = xmlCreatePushParserCtxt(&sax, &ctx, nullptr, 0, nullptr);
        if (!ctx.parser) {
            error = QStringLiteral("部件 %1 无法解析（内存不足）").arg(part);
            unzCloseCurrentFile(m_zip);
            return false;
        }
        // No network, no external DTD, no entity substitution; libxml2's own size limits stay on.
        xmlCtxtUseOptions(ctx.parser, XML_PARSE_NONET);
        // Becomes false as soon as libxml2 rejects a chunk or the final call.
        bool xmlOk = true;
        {
            // The inner scope destroys ahead, joining its thread, before capped is read and the
            // parser freed below.
            InflateAhead ahead(capped);
            std::string chunk;
            // Stops at the first chunk libxml2 rejects; leaving the scope then stops the
            // inflation.
            while (xmlOk && ahead.Next(&chunk))
                xmlOk = xmlParseChunk(ctx.parser, chunk.data(), int(chunk.size()), 0) == 0;
            // The final call is skipped when a cap cut the part short, since that reason is
            // reported instead; wellFormed is checked too, so a malformed document fails even when
            // the final call returns 0.
            if (xmlOk && capped.Reason().isEmpty())
                xmlOk = xmlParseChunk(ctx.parser, nullptr, 0, 1) == 0 && ctx.parser->wellFormed;
        }
        // The message is built before xmlFreeParserCtxt, which frees the context holding the last
        // error.
        const xmlError* last = xmlCtxtGetLastError(ctx.parser);
        const QString xmlError = QStringLiteral("第 %1 行：%2")
                                     .arg(last ? last->line : 0)
                                     .arg(last && last->message ? QString::fromUtf8(last->message).trimmed()
                                                                : QStringLiteral("文档不完整"));
        xmlFreeParserCtxt(ctx.parser);
        m_total += capped.Count();
        // The part was read to its end (unless it failed), so closing checks its CRC.
        const int closed = unzCloseCurrentFile(m_zip);
        // Precedence: cap reason, then handler error, then XML error, then CRC. A part refused by
        // a cap also leaves the XML incomplete, but the cap is what gets reported.
        if (!capped.Reason().isEmpty())
            error = QStringLiteral("部件 %1 %2").arg(part, capped.Reason());
        else if (!handler.error.isEmpty())
            error = QStringLiteral("部件 %1：%2").arg(part, handler.error);
        else if (!xmlOk)
            error = QStringLiteral("部件 %1 的 XML 有误（%2）").arg(part, xmlError);
        else if (closed != UNZ_OK)
            error = QStringLiteral("部件 %1 已损坏，文件可能被截断（CRC 校验失败）").arg(part);
        return error.isEmpty();
    }

private:
    unzFile m_zip;
    const ReadLimits& m_limits;
    qint64 m_total = 0;
};

// Keeps the trailing slash: "xl/workbook.xml" gives "xl/", a name without a slash gives an empty
// string.
QString Dir(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship target relative to the part that names it, as a path inside the package.
QString ResolveTarget(const QString& base, const QString& target)
{
    // Example: base "xl/workbook.xml" and target "worksheets/sheet1.xml" give
    // "xl/worksheets/sheet1.xml"; "/xl/styles.xml" gives "xl/styles.xml". A ".." above the root is
    // dropped, so base "xl/x" with "../../a" gives "a".
    const QString path = target.startsWith(u'/') ? target.mid(1) : Dir(base) + target;
    QStringList out;
    for (const QString& seg : path.split(u'/', Qt::SkipEmptyParts)) {
        if (seg == u"..") {
            if (!out.isEmpty())
                out.removeLast();
        } else if (seg != u".") {
            out.append(seg);
        }
    }
    return out.join(u'/');
}

QString RelsPartOf(const QString& part)
{
    // Example: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; an empty name gives
    // "_rels/.rels".
    return Dir(part) + QStringLiteral("_rels/") + part.mid(Dir(part).size()) + QStringLiteral(".rels");
}

// Spreadsheet files escape control characters in strings as _xHHHH_.
QString DecodeEscapes(const std::string& utf8)
{
    QString s = QString::fromStdString(utf8);
    // Most strings hold no escape and are returned without a second pass.
    if (utf8.find("_x") == std::string::npos)
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // An escape takes seven UTF-16 units, "_x" then four hex digits then "_"; checking i + 6 <
        // size keeps s[i + 6] in range. Example: "_x000D_" becomes one U+000D, while "_xZZZZ_"
        // fails the hex parse and is copied unchanged.
        if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
            bool ok = false;
            const ushort code = QStringView(s).mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string_view Trim(std::string_view s)
{
    // Strips XML whitespace only.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

template <typename T>
bool ParseNumber(std::string_view s, T* out)
{
    s = Trim(s);
    // std::from_chars refuses a leading '+', so it is removed first; the trimmed text must be
    // consumed whole, so "12abc" and "" fail. On failure *out keeps its previous value, which
    // callers use as a default.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// "AB12" to a zero-based row and column; false when it is no cell reference on the sheet.
bool ParseCellRef(std::string_view ref, int* row, int* col)
{
    // Uppercase letters then digits only, so "a1", "$A$1" and "A0" are refused. Example: "AB12"
    // gives column 1*26+2 = 28 and row 12, returned as column 27 and row 11. The running values
    // are bounded against the sheet limits inside the loops, so they cannot overflow.
    size_t i = 0;
    int c = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
        c = c * 26 + (ref[i] - 'A' + 1);
        if (c > kMaxSheetColumns)
            return false;
        ++i;
    }
    // No letters, or letters with no digits after them.
    if (i == 0 || i == ref.size())
        return false;
    qint64 r = 0;
    for (; i < ref.size(); ++i) {
        if (ref[i] < '0' || ref[i] > '9')
            return false;
        r = r * 10 + (ref[i] - '0');
        if (r > kMaxSheetRows)
            return false;
    }
    if (r < 1)
        return false;
    *row = int(r - 1);
    *col = c - 1;
    return true;
}

class RootRelsHandler : public PartHandler {
public:
    // Used when the package has no relationships part or it names no officeDocument relationship.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    void Start(std::string_view name, const Attributes& attrs) override
    {
        // The type is matched by its ending, whatever namespace URI precedes it; the target
        // resolves from the package root.
        if (name == "Relationship" && attrs.Get("Type").ends_with("/officeDocument"))
            workbookPart = ResolveTarget(QString(), ToQString(attrs.Get("Target")));
    }
};

class WorkbookHandler : public PartHandler {
public:
    // rid comes from the attribute whose local name is "id" (any prefix); "sheetId" has a
    // different local name and is not picked up.
    struct Sheet { QString name, rid; };
    QList<Sheet> sheets;
    bool date1904 = false;
    void Start(std::string_view name, const Attributes& attrs) override
    {
        if (name == "sheet") {
            // At most kMaxSheetColumns sheets are kept; Read counts only the kept ones.
            if (sheets.size() < kMaxSheetColumns)
                sheets.append({ToQString(attrs.Get("name")), ToQString(attrs.Get("id"))});
        } else if (name == "workbookPr") {
            const auto v = attrs.Get("date1904");
            // Only "1" or "true" turn the 1904 date system on.
            date1904 = v == "1" || v == "true";
        }
    }
};

class WorkbookRelsHandler : public PartHandler {
public:
    explicit WorkbookRelsHandler(const QString& workbookPart) : m_workbookPart(workbookPart) {}
    QHash<QString, QString> targets;
    QString sharedStringsPart, stylesPart;
    void Start(std::string_view name, const Attributes& attrs) override
    {
        if (name != "Relationship")
            return;
        const QString target = ResolveTarget(m_workbookPart, ToQString(attrs.Get("Target")));
        // A repeated Id replaces the earlier target; every relationship is kept, whatever its
        // type, so the first sheet's rid can be looked up later.
        targets.insert(ToQString(attrs.Get("Id")), target);
        const auto type = attrs.Get("Type");
        // Matched by ending, the last of each type wins.
        if (type.ends_with("/sharedStrings"))
            sharedStringsPart = target;
        else if (type.ends_with("/styles"))
            stylesPart = target;
    }

private:
    QString m_workbookPart;
};

// The number format code of every cell style, in style order.
class StylesHandler : public PartHandler {
public:
    QList<QString> formats;
    void Start(std::string_view name, const Attributes& attrs) override
    {
        // id stays 0 when numFmtId is absent or not a number, giving built-in format 0.
        int id = 0;
        if (name == "numFmt") {
            ParseNumber(attrs.Get("numFmtId"), &id);
            // Custom codes are looked up when each xf is read, so only <numFmt> elements seen
            // before that xf count.
            m_custom.insert(id, ToQString(attrs.Get("formatCode")));
        } else if (name == "cellXfs") {
            // Only <xf> inside <cellXfs> are cell styles; those of <cellStyleXfs> and <dxfs> are
            // skipped.
            m_inCellXfs = true;
        } else if (name == "xf" && m_inCellXfs) {
            if (formats.size() >= 65536) {
                error = QStringLiteral("单元格样式过多，拒绝读取");
                return;
            }
            ParseNumber(attrs.Get("numFmtId"), &id);
            // A custom code overrides a built-in one with the same id; the list index is the style
            // number cells give in their s attribute.
            formats.append(m_custom.contains(id) ? m_custom.value(id) : NumberFormat::BuiltInCode(id));
        }
    }
    void End(std::string_view name) override
    {
        if (name == "cellXfs")
            m_inCellXfs = false;
    }

private:
    QHash<int, QString> m_custom;
    bool m_inCellXfs = false;
};

// Collects the text of rich-text containers (<si>, <is>): every <t>, whether in runs or not,
// except those of phonetic runs (<rPh>).
class RichText {
public:
    // Must be called at the start of each container, since text from the previous one is otherwise
    // kept.
    void Begin() { m_text.clear(); m_capture = false; m_phonetic = 0; }
    void Start(std::string_view name)
    {
        // A counter rather than a flag, so nested or repeated <rPh> keep their <t> out until the
        // outermost closes.
        if (name == "rPh")
            ++m_phonetic;
        else if (name == "t" && m_phonetic == 0)
            m_capture = true;
    }
    void End(std::string_view name)
    {
        if (name == "rPh" && m_phonetic > 0)
            --m_phonetic;
        else if (name == "t")
            m_capture = false;
    }
    void Text(const char* s, int len)
    {
        if (m_capture)
            m_text.append(s, size_t(len));
    }
    // Counts UTF-8 bytes, never fewer than the UTF-16 units the text decodes to, so limit checks
    // on it err on the strict side.
    size_t Size() const { return m_text.size(); }
    const std::string& Utf8() const { return m_text; }

private:
    std::string m_text;
    bool m_capture = false;
    int m_phonetic = 0;
};

class SharedStringsHandler : public PartHandler {
public:
    SharedStringsHandler(QList<QString>* strings, const ReadLimits& limits) : m_strings(strings), m_limits(limits) {}
    void Start(std::string_view name, const Attributes& attrs) override
    {
        if (name == "si") {
            m_inItem = true;
            m_text.Begin();
            // The item already begun is refused when the list is full; the error halts the parse
            // at this event.
            if (m_strings->size() >= m_limits.maxSharedStrings)
                error = QStringLiteral("共享字符串超过 %1 个的上限，拒绝读取").arg(m_limits.maxSharedStrings);
        } else if (name == "sst") {
            qint64 unique = 0;
            // uniqueCount only sizes the list in advance, bounded by the limit; an absent or bad
            // count reserves nothing.
            if (ParseNumber(attrs.Get("uniqueCount"), &unique) && unique > 0)
                m_strings->reserve(std::min(unique, m_limits.maxSharedStrings));
        } else if (m_inItem) {
            m_text.Start(name);
        }
    }
    void End(std::string_view name) override
    {
        if (name == "si") {
            m_inItem = false;
            // Escapes are decoded once per item; m_chars then adds the decoded UTF-16 length.
            const QString s = DecodeEscapes(m_text.Utf8());
            m_chars += s.size();
            m_strings->append(s);
        } else if (m_inItem) {
            m_text.End(name);
        }
    }
    void Text(const char* s, int len) override
    {
        if (!m_inItem)
            return;
        m_text.Text(s, len);
        // Checked while text accumulates, so one oversized item stops the parse before it is
        // complete.
        if (qint64(m_text.Size()) + m_chars > m_limits.maxStringChars)
            error = QStringLiteral("字符串总长超过 %1 个字符的上限，拒绝读取").arg(m_limits.maxStringChars);
    }

private:
    QList<QString>* m_strings;
    const ReadLimits& m_limits;
    qint64 m_chars = 0;
    RichText m_text;
    bool m_inItem = false;
};

// The cells of the first worksheet.
class SheetHandler : public PartHandler {
public:
    SheetHandler(SheetCells* cells, const ReadLimits& limits) : m_cells(cells), m_limits(limits) {}

    // The largest shared string index a cell used, -1 for none: checked once the strings are in.
    qint64 MaxSharedIndex() const { return m_maxShared; }
    void Start(std::string_view name, const Attributes& attrs) override
    {
        // Inside a cell only <v>, <is> and the rich text under <is> matter; <row>, <c> and
        // <dimension> are looked for only between cells.
        if (m_inCell) {
            // A <v> resets the value and marks the cell as having one, even when the element is
            // empty.
            if (name == "v") {
                m_value.clear();
                m_inValue = m_hasValue = true;
            } else if (name == "is") {
                m_inInline = m_hasInline = true;
                m_text.Begin();
            } else if (m_inInline) {
                m_text.Start(name);
            }
            return;
        }
        if (name == "row")
            StartRow(attrs);
        else if (name == "c")
            StartCell(attrs);
        else if (name == "dimension")
            ReserveFor(attrs.Get("ref"));
    }
    void End(std::string_view name) override
    {
        if (!m_inCell)
            return;
        if (name == "v")
            m_inValue = false;
        else if (name == "is")
            m_inInline = false;
        else if (name == "c")
            EndCell();
        else if (m_inInline)
            m_text.End(name);
    }
    void Text(const char* s, int len) override
    {
        if (m_inValue) {
            m_value.append(s, size_t(len));
            // Once past 4096 bytes further text is dropped, so the value keeps only what arrived
            // up to that callback.
            if (m_value.size() > 4096)  // a number or an index never runs this long
                m_inValue = false;
        } else if (m_inInline) {
            m_text.Text(s, len);
            if (qint64(m_text.Size()) + m_chars > m_limits.maxStringChars)
                error = QStringLiteral("字符串总长超过 %1 个字符的上限，拒绝读取").arg(m_limits.maxStringChars);
        }
    }

private:
    // The <dimension> is often wrong, so it only sizes the cell store in advance, within reason.
    void ReserveFor(std::string_view ref)
    {
        // Example: "A1:C10" gives rows 0 to 9 and columns 0 to 2, so 30 cells are reserved; a
        // single reference without a colon reserves nothing.
        const auto colon = ref.find(':');
        int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
        if (colon == std::string_view::npos || !ParseCellRef(ref.substr(0, colon), &r0, &c0)
            || !ParseCellRef(ref.substr(colon + 1), &r1, &c1) || r1 < r0 || c1 < c0)
            return;
        constexpr qint64 kMostReserved = 4000000;
        // The area is computed in qint64 so a full-sheet dimension cannot overflow, then bounded
        // by maxCells and four million.
        m_cells->ReserveCells(std::min({qint64(r1 - r0 + 1) * (c1 - c0 + 1), m_limits.maxCells, kMostReserved}));
    }

    void StartRow(const Attributes& attrs)
    {
        const auto r = attrs.Get("r");
        if (r.empty()) {
            // A row without r follows the previous one; the first such row is 0 because m_row
            // starts at -1.
            ++m_row;
        } else {
            int v = 0;
            if (!ParseNumber(r, &v) || v < 1 || v > kMaxSheetRows) {
                error = QStringLiteral("行号“%1”超出工作表范围").arg(ToQString(r.substr(0, 20)));
                return;
            }
            m_row = v - 1;
        }
        // Cells without r then start at column 0 of this row.
        m_col = -1;
    }

    void StartCell(const Attributes& attrs)
    {
        // A cell before any <row> is placed on row 0.
        if (m_row < 0)
            m_row = 0;
        // Style and type are reset for every cell, since each attribute is optional.
        m_style = 0;
        m_type = {};
        std::string_view ref;
        for (int i = 0; i < attrs.Count(); ++i) {
            const std::string_view a = attrs.Name(i);
            if (a == "r")
                ref = attrs.Value(i);
            else if (a == "s")
                ParseNumber(attrs.Value(i), &m_style);
            else if (a == "t")
                m_type = attrs.Value(i);
        }
        if (ref.empty()) {
            // A cell without r takes the next column, counted from -1 at the row start.
            ++m_col;
        } else if (!ParseCellRef(ref, &m_row, &m_col)) {
            error = QStringLiteral("单元格引用“%1”超出工作表范围").arg(ToQString(ref.substr(0, 20)));
            return;
        }
        // Needed for the counted column, which ParseCellRef never bounds.
        if (m_row >= kMaxSheetRows || m_col >= kMaxSheetColumns) {
            error = QStringLiteral("单元格超出工作表范围");
            return;
        }
        // Checked before each cell, so CellCount never passes maxCells.
        if (m_cells->CellCount() >= m_limits.maxCells) {
            error = QStringLiteral("单元格超过 %1 个的上限，拒绝读取").arg(m_limits.maxCells);
            return;
        }
        m_inCell = true;
        m_hasValue = m_hasInline = m_inValue = m_inInline = false;
        // A negative s attribute falls back to style 0.
        m_style = std::max(m_style, 0);
    }

    void AddText(const QString& s, SheetCells::Kind kind)
    {
        // m_chars sums the sheet's own text across inline, formula, error, date and boolean cells;
        // shared strings are counted by their own handler.
        m_chars += s.size();
        if (m_chars > m_limits.maxStringChars) {
            error = QStringLiteral("字符串总长超过 %1 个字符的上限，拒绝读取").arg(m_limits.maxStringChars);
            return;
        }
        // The text is stored once and the cell refers to it by the returned index.
        m_cells->AddStringRef(m_row, m_col, m_cells->AddString(s), m_style, kind);
    }

    void EndCell()
    {
        m_inCell = false;
        // Inline text wins when a cell has both <is> and <v>.
        if (m_hasInline) {
            AddText(DecodeEscapes(m_text.Utf8()), SheetCells::Kind::String);
        } else if (!m_hasValue) {
            // A cell with neither keeps its style as a blank.
            m_cells->AddBlank(m_row, m_col, m_style);
        } else if (m_type == "s") {
            qint64 index = -1;
            // Only bounded by the limit here, since the strings are still being parsed on the
            // other thread; Read checks MaxSharedIndex against the real count afterwards.
            if (!ParseNumber(m_value, &index) || index < 0 || index >= m_limits.maxSharedStrings) {
                error = QStringLiteral("单元格引用了不存在的共享字符串 %1").arg(ToQString(std::string_view(m_value).substr(0, 20)));
                return;
            }
            m_maxShared = std::max(m_maxShared, index);
            m_cells->AddStringRef(m_row, m_col, int(index), m_style, SheetCells::Kind::Shared);
        } else if (m_type == "str" || m_type == "e" || m_type == "d") {
            // Formula strings, errors and ISO dates are stored as text; only errors get their own
            // kind.
            AddText(DecodeEscapes(m_value), m_type == "e" ? SheetCells::Kind::Error : SheetCells::Kind::String);
        } else if (m_type == "b") {
            // Only "1" after trimming is TRUE; any other value is FALSE.
            AddText(Trim(m_value) == "1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), SheetCells::Kind::String);
        } else {
            double d = 0;
            // Any other type, including none and "n", must parse as a double, else the sheet is
            // refused.
            if (!ParseNumber(m_value, &d)) {
                error = QStringLiteral("单元格的数值“%1”无法识别").arg(ToQString(std::string_view(m_value).substr(0, 40)));
                return;
            }
            m_cells->AddNumber(m_row, m_col, d, m_style);
        }
    }

    SheetCells* m_cells;
    const ReadLimits& m_limits;
    qint64 m_chars = 0;
    // -1 means no cell used a shared string.
    qint64 m_maxShared = -1;
    int m_row = -1, m_col = -1, m_style = 0;
    std::string m_type;
    std::string m_value;
    RichText m_text;
    bool m_inCell = false, m_inValue = false, m_inInline = false, m_hasValue = false, m_hasInline = false;
};

// Opens the package of `device` for minizip; null when it has no readable zip directory.
unzFile OpenZip(QIODevice* device)
{
    // Routes minizip's I/O through the Device callbacks; the device pointer goes in as the file
    // name, and DeviceOpen hands it back as the stream.
    zlib_filefunc64_def io{};
    io.zopen64_file = DeviceOpen;
    io.zread_file = DeviceRead;
    io.zwrite_file = DeviceWrite;
    io.ztell64_file = DeviceTell;
    io.zseek64_file = DeviceSeek;
    io.zclose_file = DeviceClose;
    io.zerror_file = DeviceError;
    return unzOpen2_64(device, &io);
}

// Closes the zip handle on every return path; a null handle is skipped.
struct ZipCloser {
    unzFile zip;
    ~ZipCloser()
    {
        if (zip)
            unzClose(zip);
    }
};

}  // namespace

XlsxReader::XlsxReader(const ReadLimits& limits) : SheetReader(limits) {}

bool XlsxReader::ReadFile(const QString& path, SheetCells* cells)
{
    // Called twice when there are shared strings, each time opening its own QFile; a failed open
    // leaves it unopened, which Read turns into a message.
    return Read(path, [path]() -> std::unique_ptr<QIODevice> {
        auto file = std::make_unique<QFile>(path);
        file->open(QIODevice::ReadOnly);
        return file;
    }, cells);
}

bool XlsxReader::ReadBytes(const QByteArray& bytes, const QString& name, SheetCells* cells)
{
    // Each call makes a separate buffer with its own read position, so the two threads do not
    // disturb each other; bytes must outlive Read, which holds here as Read returns before
    // ReadBytes does.
    return Read(name, [&bytes]() -> std::unique_ptr<QIODevice> {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }, cells);
}

bool XlsxReader::Read(const QString& name, const std::function<std::unique_ptr<QIODevice>()>& open, SheetCells* cells)
{
    Begin(name);
    xmlInitParser();  // once per process; before the strings thread starts
    const std::unique_ptr<QIODevice> device = open();
    if (!device->isOpen())
        return Fail(QStringLiteral("无法打开文件（%1）").arg(device->errorString()));
    // peek leaves the position at the start for minizip.
    const QByteArray magic = device->peek(4);
    // Files with this signature get the old-style or encrypted message; anything else not starting
    // with "PK" gets the not-a-zip one.
    if (magic.startsWith("\xD0\xCF\x11\xE0"))
        return Fail(QStringLiteral("这是旧式 .xls 或加密的工作簿，不是 xlsx 格式"));
    if (!magic.startsWith("PK"))
        return Fail(QStringLiteral("不是 xlsx 工作簿（文件不是 zip 格式）"));

    const ZipCloser zip{OpenZip(device.get())};
    if (!zip.zip)
        return Fail(QStringLiteral("zip 目录缺失或损坏，文件可能被截断"));
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.zip, &global) != UNZ_OK)
        return Fail(QStringLiteral("zip 目录已损坏"));
    // The entry count of the zip directory is checked before any part is inflated.
    if (global.number_entry > ZPOS64_T(m_limits.maxZipEntries))
        return Fail(QStringLiteral("zip 中有 %1 个部件，超过 %2 个的上限").arg(global.number_entry).arg(m_limits.maxZipEntries));
    // Shared by every part this thread reads, so their inflated sizes count against one budget.
    Package pkg(zip.zip, m_limits);

    // The package relationships name the workbook part; its relationships name the rest.
    RootRelsHandler root;
    // Optional: without it the workbook is looked for at xl/workbook.xml.
    if (!pkg.Parse(QStringLiteral("_rels/.rels"), false, root))
        return Fail(pkg.error);
    WorkbookHandler workbook;
    if (!pkg.Parse(root.workbookPart, true, workbook))
        return Fail(pkg.error);
    // Records the number of sheets kept even when the error just below follows.
    m_sheetCount = int(workbook.sheets.size());
    if (workbook.sheets.isEmpty())
        return Fail(QStringLiteral("工作簿中没有工作表"));
    WorkbookRelsHandler rels(root.workbookPart);
    if (!pkg.Parse(RelsPartOf(root.workbookPart), true, rels))
        return Fail(pkg.error);
    // The first sheet in workbook order; an unknown or empty rid gives an empty path and the error
    // below.
    const QString sheetPart = rels.targets.value(workbook.sheets.first().rid);
    if (sheetPart.isEmpty())
        return Fail(QStringLiteral("找不到第一个工作表“%1”的部件").arg(workbook.sheets.first().name));

    StylesHandler styles;
    // Styles are optional; without them the format list stays empty.
    if (!rels.stylesPart.isEmpty() && !pkg.Parse(rels.stylesPart, false, styles))
        return Fail(pkg.error);
    // Formats and the date system are handed over before the sheet is read.
    cells->SetStyleFormats(styles.formats);
    cells->SetDate1904(workbook.date1904);

    // The shared strings inflate and parse on a second thread, through a second handle on the
    // same bytes, while this one reads the sheet: the two parts are most of the work.
    QList<QString> shared;
    QString sharedError;
    std::thread strings;
    std::unique_ptr<QIODevice> stringsDevice;
    if (!rels.sharedStringsPart.isEmpty()) {
        stringsDevice = open();
        // Captures by reference; the thread writes only shared and sharedError, and this thread
        // reads them only after join.
        strings = std::thread([&] {
            // A device that failed to open gives a null handle and the error below.
            const ZipCloser z{stringsDevice->isOpen() ? OpenZip(stringsDevice.get()) : nullptr};
            if (!z.zip) {
                sharedError = QStringLiteral("无法再次打开文件读取共享字符串");
                return;
            }
            Package p(z.zip, m_limits);
            SharedStringsHandler handler(&shared, m_limits);
            // Optional here: a missing part leaves the list empty, and any shared cell then fails
            // the MaxSharedIndex check.
            if (!p.Parse(rels.sharedStringsPart, false, handler))
                sharedError = p.error;
        });
    }
    SheetHandler sheet(cells, m_limits);
    const bool sheetOk = pkg.Parse(sheetPart, true, sheet);
    // Joined even when the sheet failed, before any captured local goes out of scope.
    if (strings.joinable())
        strings.join();
    // A shared strings error is reported ahead of a sheet error.
    if (!sharedError.isEmpty())
        return Fail(sharedError);
    if (!sheetOk)
        return Fail(pkg.error);
    // Example: with 3 strings, a cell using index 3 is refused.
    if (sheet.MaxSharedIndex() >= shared.size())
        return Fail(QStringLiteral("单元格引用了不存在的共享字符串 %1").arg(sheet.MaxSharedIndex()));
    cells->SetSharedStrings(std::move(shared));
    cells->Finish();
    return true;
}

}  // namespace office
