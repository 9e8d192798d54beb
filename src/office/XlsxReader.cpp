#include "office/XlsxReader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <functional>
#include <minizip/unzip.h>

#include "office/NumberFormat.h"
#include "office/SheetCells.h"

namespace office {

namespace {

// Counts what a zip part expands to while the XML parser pulls it, and stops the part at the
// caps: the parser never sees more than the limits allow, whatever the headers claim.
class CappedDevice : public QIODevice {
public:
    CappedDevice(unzFile inner, qint64 compressed, qint64 budget, const ReadLimits& limits)
        : m_inner(inner), m_compressed(std::max<qint64>(compressed, 1)), m_budget(budget), m_limits(limits)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 Count() const { return m_count; }
    QString Reason() const { return m_reason; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (!m_reason.isEmpty())
            return -1;
        const int n = unzReadCurrentFile(m_inner, data, unsigned(std::min<qint64>(maxSize, 1 << 20)));
        if (n < 0) {
            m_reason = QStringLiteral("数据已损坏或文件被截断（zip 错误 %1）").arg(n);
            return -1;
        }
        m_count += n;
        if (m_count > m_limits.maxEntryBytes || m_count > m_budget) {
            m_reason = QStringLiteral("解压后超过 %1 字节的上限，拒绝读取")
                           .arg(std::min(m_limits.maxEntryBytes, m_budget));
            return -1;
        }
        if (m_count > m_limits.maxRatioFreeBytes && m_count / m_compressed > m_limits.maxCompressionRatio) {
            m_reason = QStringLiteral("压缩比超过 %1:1（疑似 zip 炸弹），拒绝读取").arg(m_limits.maxCompressionRatio);
            return -1;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    unzFile m_inner;
    qint64 m_compressed;
    qint64 m_budget;
    const ReadLimits& m_limits;
    qint64 m_count = 0;
    QString m_reason;
};

QString Dir(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship target relative to the part that names it, as a path inside the package.
QString ResolveTarget(const QString& base, QString target)
{
    QString path = target.startsWith(u'/') ? target.mid(1) : Dir(base) + target;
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
    return Dir(part) + QStringLiteral("_rels/") + part.mid(Dir(part).size()) + QStringLiteral(".rels");
}

// Spreadsheet files escape control characters in strings as _xHHHH_.
QString DecodeEscapes(QString s)
{
    if (!s.contains(QLatin1StringView("_x")))
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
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

// "AB12" to a zero-based row and column; false when it is no cell reference on the sheet.
bool ParseCellRef(QStringView ref, int* row, int* col)
{
    qsizetype i = 0;
    int c = 0;
    while (i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z') {
        c = c * 26 + (ref[i].unicode() - u'A' + 1);
        if (c > kMaxSheetColumns)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    qint64 r = 0;
    for (; i < ref.size(); ++i) {
        if (ref[i] < u'0' || ref[i] > u'9')
            return false;
        r = r * 10 + (ref[i].unicode() - u'0');
        if (r > kMaxSheetRows)
            return false;
    }
    if (r < 1)
        return false;
    *row = int(r - 1);
    *col = c - 1;
    return true;
}

// minizip reads the package through these, from any QIODevice (a file, or memory when fuzzing).
voidpf ZCALLBACK DeviceOpen(voidpf, const void* device, int) { return const_cast<void*>(device); }
uLong ZCALLBACK DeviceRead(voidpf, voidpf device, void* buf, uLong size)
{
    const qint64 n = static_cast<QIODevice*>(device)->read(static_cast<char*>(buf), qint64(size));
    return n < 0 ? 0 : uLong(n);
}
uLong ZCALLBACK DeviceWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK DeviceTell(voidpf, voidpf device) { return ZPOS64_T(static_cast<QIODevice*>(device)->pos()); }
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
int ZCALLBACK DeviceClose(voidpf, voidpf) { return 0; }
int ZCALLBACK DeviceError(voidpf, voidpf) { return 0; }

class Package {
public:
    Package(unzFile zip, const ReadLimits& limits) : m_zip(zip), m_limits(limits) {}

    QString error;

    // Streams one part through `parse`. A missing part is an error only when `required`.
    bool Parse(const QString& part, bool required, const std::function<bool(QXmlStreamReader&)>& parse)
    {
        // Part names are case-insensitive in a package.
        if (unzLocateFile(m_zip, part.toUtf8().constData(), 2) != UNZ_OK) {
            if (required)
                error = QStringLiteral("缺少部件 %1，不是有效的 xlsx 工作簿").arg(part);
            return !required;
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK
            || unzOpenCurrentFile(m_zip) != UNZ_OK) {
            error = QStringLiteral("部件 %1 无法解压，文件可能被截断或已损坏").arg(part);
            return false;
        }
        CappedDevice capped(m_zip, qint64(info.compressed_size), m_limits.maxTotalBytes - m_total, m_limits);
        QXmlStreamReader xml(&capped);
        const bool parsed = parse(xml);
        m_total += capped.Count();
        if (!capped.Reason().isEmpty()) {
            unzCloseCurrentFile(m_zip);
            error = QStringLiteral("部件 %1 %2").arg(part, capped.Reason());
            return false;
        }
        if (!parsed && !error.isEmpty()) {
            unzCloseCurrentFile(m_zip);
            return false;
        }
        if (xml.hasError()) {
            unzCloseCurrentFile(m_zip);
            error = QStringLiteral("部件 %1 的 XML 有误（第 %2 行：%3）")
                        .arg(part).arg(xml.lineNumber()).arg(xml.errorString());
            return false;
        }
        // Reading to the end lets the zip layer check the CRC of what was read.
        char sink[4096];
        while (capped.read(sink, sizeof sink) > 0) {
        }
        const int closed = unzCloseCurrentFile(m_zip);
        if (!capped.Reason().isEmpty() || closed != UNZ_OK) {
            error = QStringLiteral("部件 %1 已损坏，文件可能被截断（%2）")
                        .arg(part, capped.Reason().isEmpty() ? QStringLiteral("CRC 校验失败") : capped.Reason());
            return false;
        }
        return parsed;
    }

private:
    unzFile m_zip;
    const ReadLimits& m_limits;
    qint64 m_total = 0;
};

// Moves to the next start element; false at the end of the document or on an error.
bool NextStart(QXmlStreamReader& xml)
{
    while (!xml.atEnd()) {
        const auto t = xml.readNext();
        if (t == QXmlStreamReader::StartElement)
            return true;
        if (t == QXmlStreamReader::DTD) {
            xml.raiseError(QStringLiteral("DTD is not allowed"));
            return false;
        }
    }
    return false;
}

// The text of an <si> or <is>: every <t>, in runs or not, except the phonetic <rPh> runs.
QString ReadRichText(QXmlStreamReader& xml, qint64 maxChars)
{
    QString text;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const auto t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (xml.name() == u"rPh" || xml.name() == u"phoneticPr") {
                xml.skipCurrentElement();
            } else if (xml.name() == u"t") {
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (text.size() > maxChars) {
                    xml.raiseError(QStringLiteral("string too long"));
                    break;
                }
            } else {
                ++depth;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        } else if (t == QXmlStreamReader::DTD) {
            xml.raiseError(QStringLiteral("DTD is not allowed"));
        }
    }
    return DecodeEscapes(text);
}

}  // namespace

XlsxReader::XlsxReader(const ReadLimits& limits) : SheetReader(limits) {}

bool XlsxReader::ReadFile(const QString& path, SheetCells* cells)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Begin(path);
        return Fail(QStringLiteral("无法打开文件（%1）").arg(file.errorString()));
    }
    return ReadDevice(&file, path, cells);
}

bool XlsxReader::ReadDevice(QIODevice* device, const QString& name, SheetCells* cells)
{
    Begin(name);
    const QByteArray magic = device->peek(4);
    if (magic.startsWith("\xD0\xCF\x11\xE0"))
        return Fail(QStringLiteral("这是旧式 .xls 或加密的工作簿，不是 xlsx 格式"));
    if (!magic.startsWith("PK"))
        return Fail(QStringLiteral("不是 xlsx 工作簿（文件不是 zip 格式）"));

    zlib_filefunc64_def io{};
    io.zopen64_file = DeviceOpen;
    io.zread_file = DeviceRead;
    io.zwrite_file = DeviceWrite;
    io.ztell64_file = DeviceTell;
    io.zseek64_file = DeviceSeek;
    io.zclose_file = DeviceClose;
    io.zerror_file = DeviceError;
    unzFile zip = unzOpen2_64(device, &io);
    if (!zip)
        return Fail(QStringLiteral("zip 目录缺失或损坏，文件可能被截断"));
    struct Closer {
        unzFile z;
        ~Closer() { unzClose(z); }
    } closer{zip};
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        return Fail(QStringLiteral("zip 目录已损坏"));
    if (global.number_entry > ZPOS64_T(m_limits.maxZipEntries))
        return Fail(QStringLiteral("zip 中有 %1 个部件，超过 %2 个的上限").arg(global.number_entry).arg(m_limits.maxZipEntries));
    Package pkg(zip, m_limits);

    // The package relationships name the workbook part.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    const bool relsOk = pkg.Parse(QStringLiteral("_rels/.rels"), false, [&](QXmlStreamReader& xml) {
        while (NextStart(xml)) {
            if (xml.name() == u"Relationship"
                && xml.attributes().value(QLatin1StringView("Type")).endsWith(u"/officeDocument")) {
                workbookPart = ResolveTarget(QString(), xml.attributes().value(QLatin1StringView("Target")).toString());
            }
        }
        return true;
    });
    if (!relsOk)
        return Fail(pkg.error);

    struct SheetRef { QString name, rid; };
    QList<SheetRef> sheets;
    bool date1904 = false;
    if (!pkg.Parse(workbookPart, true, [&](QXmlStreamReader& xml) {
            while (NextStart(xml)) {
                if (xml.name() == u"sheet") {
                    QString rid;
                    for (const QXmlStreamAttribute& a : xml.attributes())
                        if (a.name() == u"id")
                            rid = a.value().toString();
                    sheets.append({xml.attributes().value(QLatin1StringView("name")).toString(), rid});
                } else if (xml.name() == u"workbookPr") {
                    const auto v = xml.attributes().value(QLatin1StringView("date1904"));
                    date1904 = v == u"1" || v == u"true";
                }
            }
            return true;
        }))
        return Fail(pkg.error);
    m_sheetCount = int(sheets.size());
    if (sheets.isEmpty())
        return Fail(QStringLiteral("工作簿中没有工作表"));

    QHash<QString, QString> targets;
    QString sharedStringsPart, stylesPart;
    if (!pkg.Parse(RelsPartOf(workbookPart), true, [&](QXmlStreamReader& xml) {
            while (NextStart(xml)) {
                if (xml.name() != u"Relationship")
                    continue;
                const QXmlStreamAttributes a = xml.attributes();
                const QString target = ResolveTarget(workbookPart, a.value(QLatin1StringView("Target")).toString());
                targets.insert(a.value(QLatin1StringView("Id")).toString(), target);
                if (a.value(QLatin1StringView("Type")).endsWith(u"/sharedStrings"))
                    sharedStringsPart = target;
                else if (a.value(QLatin1StringView("Type")).endsWith(u"/styles"))
                    stylesPart = target;
            }
            return true;
        }))
        return Fail(pkg.error);
    const QString sheetPart = targets.value(sheets.first().rid);
    if (sheetPart.isEmpty())
        return Fail(QStringLiteral("找不到第一个工作表“%1”的部件").arg(sheets.first().name));

    // Number formats of the cell styles.
    QList<QString> styleFormats;
    if (!stylesPart.isEmpty()
        && !pkg.Parse(stylesPart, false, [&](QXmlStreamReader& xml) {
               QHash<int, QString> custom;
               bool inCellXfs = false;
               while (!xml.atEnd()) {
                   const auto t = xml.readNext();
                   if (t == QXmlStreamReader::DTD) {
                       xml.raiseError(QStringLiteral("DTD is not allowed"));
                       break;
                   }
                   if (t == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
                       inCellXfs = false;
                   if (t != QXmlStreamReader::StartElement)
                       continue;
                   if (xml.name() == u"numFmt") {
                       custom.insert(xml.attributes().value(QLatin1StringView("numFmtId")).toInt(),
                                     xml.attributes().value(QLatin1StringView("formatCode")).toString());
                   } else if (xml.name() == u"cellXfs") {
                       inCellXfs = true;
                   } else if (xml.name() == u"xf" && inCellXfs) {
                       if (styleFormats.size() >= 65536) {
                           xml.raiseError(QStringLiteral("too many cell styles"));
                           break;
                       }
                       const int id = xml.attributes().value(QLatin1StringView("numFmtId")).toInt();
                       styleFormats.append(custom.contains(id) ? custom.value(id) : NumberFormat::BuiltInCode(id));
                   }
               }
               return true;
           }))
        return Fail(pkg.error);
    cells->SetStyleFormats(styleFormats);
    cells->SetDate1904(date1904);

    // Shared strings, in order.
    qint64 chars = 0;
    qint64 sharedCount = 0;
    if (!sharedStringsPart.isEmpty()
        && !pkg.Parse(sharedStringsPart, false, [&](QXmlStreamReader& xml) {
               while (NextStart(xml)) {
                   if (xml.name() == u"sst") {
                       const qint64 unique = xml.attributes().value(QLatin1StringView("uniqueCount")).toLongLong();
                       if (unique > 0)
                           cells->ReserveStrings(std::min(unique, m_limits.maxSharedStrings));
                   } else if (xml.name() == u"si") {
                       if (++sharedCount > m_limits.maxSharedStrings) {
                           pkg.error = QStringLiteral("共享字符串超过 %1 个的上限，拒绝读取").arg(m_limits.maxSharedStrings);
                           return false;
                       }
                       const QString s = ReadRichText(xml, m_limits.maxStringChars - chars);
                       chars += s.size();
                       if (chars > m_limits.maxStringChars) {
                           pkg.error = QStringLiteral("字符串总长超过 %1 个字符的上限，拒绝读取").arg(m_limits.maxStringChars);
                           return false;
                       }
                       cells->AddString(s);
                   }
               }
               return true;
           }))
        return Fail(pkg.error.isEmpty() ? QStringLiteral("共享字符串读取失败") : pkg.error);
    const qint64 sharedStrings = cells->StringCount();

    // The first worksheet's cells.
    if (!pkg.Parse(sheetPart, true, [&](QXmlStreamReader& xml) {
            int row = -1, col = -1;
            while (NextStart(xml)) {
                const QStringView n = xml.name();
                if (n == u"row") {
                    const auto r = xml.attributes().value(QLatin1StringView("r"));
                    if (r.isEmpty()) {
                        ++row;
                    } else {
                        bool ok = false;
                        const int v = r.toInt(&ok);
                        if (!ok || v < 1 || v > kMaxSheetRows) {
                            xml.raiseError(QStringLiteral("bad row number"));
                            return false;
                        }
                        row = v - 1;
                    }
                    col = -1;
                    continue;
                }
                if (n != u"c")
                    continue;
                if (row < 0)
                    row = 0;
                const QXmlStreamAttributes a = xml.attributes();
                const auto ref = a.value(QLatin1StringView("r"));
                if (ref.isEmpty()) {
                    ++col;
                } else if (!ParseCellRef(ref, &row, &col)) {
                    pkg.error = QStringLiteral("单元格引用“%1”超出工作表范围").arg(ref.toString());
                    return false;
                }
                if (col >= kMaxSheetColumns) {
                    pkg.error = QStringLiteral("列数超出工作表范围");
                    return false;
                }
                if (cells->CellCount() >= m_limits.maxCells) {
                    pkg.error = QStringLiteral("单元格超过 %1 个的上限，拒绝读取").arg(m_limits.maxCells);
                    return false;
                }
                const int style = a.value(QLatin1StringView("s")).toInt();
                const QString type = a.value(QLatin1StringView("t")).toString();
                QString value;
                bool hasValue = false, hasInline = false;
                QString inlineText;
                while (!xml.atEnd()) {
                    const auto t = xml.readNext();
                    if (t == QXmlStreamReader::EndElement && xml.name() == u"c")
                        break;
                    if (t != QXmlStreamReader::StartElement)
                        continue;
                    if (xml.name() == u"v") {
                        value = xml.readElementText(QXmlStreamReader::SkipChildElements);
                        hasValue = true;
                    } else if (xml.name() == u"is") {
                        inlineText = ReadRichText(xml, m_limits.maxStringChars - chars);
                        hasInline = true;
                    } else {
                        xml.skipCurrentElement();
                    }
                }
                if (xml.hasError())
                    return false;
                if (hasInline || (hasValue && (type == u"str" || type == u"e" || type == u"d"))) {
                    const QString s = hasInline ? inlineText : DecodeEscapes(value);
                    chars += s.size();
                    if (chars > m_limits.maxStringChars) {
                        pkg.error = QStringLiteral("字符串总长超过 %1 个字符的上限，拒绝读取").arg(m_limits.maxStringChars);
                        return false;
                    }
                    const auto kind = type == u"e" ? SheetCells::Kind::Error : SheetCells::Kind::String;
                    cells->AddStringRef(row, col, cells->AddString(s), style, kind);
                } else if (!hasValue) {
                    cells->AddBlank(row, col, style);
                } else if (type == u"s") {
                    bool ok = false;
                    const qint64 index = QStringView(value).trimmed().toLongLong(&ok);
                    if (!ok || index < 0 || index >= sharedStrings) {
                        pkg.error = QStringLiteral("单元格引用了不存在的共享字符串 %1").arg(value.left(20));
                        return false;
                    }
                    cells->AddStringRef(row, col, int(index), style);
                } else if (type == u"b") {
                    const bool on = QStringView(value).trimmed() == u"1";
                    cells->AddStringRef(row, col, cells->AddString(on ? QStringLiteral("TRUE") : QStringLiteral("FALSE")), style);
                } else {
                    bool ok = false;
                    const double d = QStringView(value).trimmed().toDouble(&ok);
                    if (!ok) {
                        pkg.error = QStringLiteral("单元格的数值“%1”无法识别").arg(value.left(40));
                        return false;
                    }
                    cells->AddNumber(row, col, d, style);
                }
            }
            return true;
        }))
        return Fail(pkg.error);
    cells->Finish();
    return true;
}

}  // namespace office
