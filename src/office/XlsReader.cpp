/*
 * Reads the first worksheet of a legacy .xls workbook through FreeXL into SheetCells and turns
 * library error codes into readable reasons. Size, password and cell-count checks come before the
 * cell loop. Dates and times arrive as ISO text, are rewritten in the Chinese-locale style and are
 * stored as strings, while numbers keep style 0.
 */
#include "office/XlsReader.h"

#include <QFile>
#include <QFileInfo>
#include <freexl.h>

#include "office/SheetCells.h"

namespace office {

namespace {

QString FreeXlReason(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND: return QStringLiteral("文件不存在或无法读取");
    case FREEXL_INSUFFICIENT_MEMORY: return QStringLiteral("内存不足");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE: return QStringLiteral("不是 .xls 工作簿（复合文件头无效）");
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR: return QStringLiteral("文件被截断或已损坏");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return QStringLiteral("文件中没有工作簿");
    case FREEXL_CRAFTED_FILE: return QStringLiteral("文件结构严重损坏（疑似恶意构造）");
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX: return QStringLiteral("字符串表已损坏");
    // Codes without their own message still report the number.
    default: return QStringLiteral("文件已损坏或格式不受支持（FreeXL 错误 %1）").arg(code);
    }
}

// FreeXL's "YYYY-MM-DD[ HH:MM:SS]" as the Chinese-locale default display: 2020/1/5 13:05.
QString LocalDate(const char* iso, int type)
{
    const QString s = QString::fromUtf8(iso);
    // Going through toInt drops leading zeros: "01" becomes "1".
    auto num = [&s](int from, int len) { return QString::number(s.mid(from, len).toInt()); };
    if (type == FREEXL_CELL_TIME)
        return num(0, 2) + u':' + s.mid(3, 2) + u':' + s.mid(6, 2);
    // Text too short for a full date is shown as given.
    if (s.size() < 10)
        return s;
    QString out = s.left(4) + u'/' + num(5, 2) + u'/' + num(8, 2);
    // Seconds are dropped: "2020-01-05 13:05:09" gives "2020/1/5 13:05".
    if (type == FREEXL_CELL_DATETIME && s.size() >= 16)
        out += u' ' + num(11, 2) + u':' + s.mid(14, 2);
    return out;
}

}  // namespace

XlsReader::XlsReader(const ReadLimits& limits) : SheetReader(limits) {}

bool XlsReader::ReadFile(const QString& path, SheetCells* cells)
{
    Begin(path);
    const QFileInfo fi(path);
    if (!fi.isFile())
        return Fail(QStringLiteral("文件不存在或无法读取"));
    // The whole file is held to the single-part cap before FreeXL opens it.
    if (fi.size() > m_limits.maxEntryBytes)
        return Fail(QStringLiteral("文件超过 %1 字节的上限，拒绝读取").arg(m_limits.maxEntryBytes));

    const void* handle = nullptr;
    const int rc = freexl_open(QFile::encodeName(path).constData(), &handle);
    // It is declared after the open call, so it closes whatever handle FreeXL returned on every
    // later return path.
    struct Closer {
        const void* h;
        ~Closer() { if (h) freexl_close(h); }
    } closer{handle};
    if (rc != FREEXL_OK)
        return Fail(FreeXlReason(rc));

    unsigned int info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        return Fail(QStringLiteral("工作簿有密码保护"));
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK || info == 0)
        return Fail(QStringLiteral("工作簿中没有工作表"));
    // The count is recorded, but only sheet 0 is read.
    m_sheetCount = int(info);
    if (int e = freexl_select_active_worksheet(handle, 0); e != FREEXL_OK)
        return Fail(FreeXlReason(e));
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (int e = freexl_worksheet_dimensions(handle, &rows, &columns); e != FREEXL_OK)
        return Fail(FreeXlReason(e));
    // The product is taken in 64 bits, so a huge sheet cannot wrap it below the cap.
    if (qint64(rows) * columns > m_limits.maxCells)
        return Fail(QStringLiteral("单元格超过 %1 个的上限，拒绝读取").arg(m_limits.maxCells));

    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            if (int e = freexl_get_cell_value(handle, r, c, &v); e != FREEXL_OK)
                return Fail(FreeXlReason(e));
            switch (v.type) {
            // Integers are stored as doubles, and style 0 is used for every cell.
            case FREEXL_CELL_INT: cells->AddNumber(int(r), c, v.value.int_value, 0); break;
            case FREEXL_CELL_DOUBLE: cells->AddNumber(int(r), c, v.value.double_value, 0); break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                cells->AddStringRef(int(r), c, cells->AddString(QString::fromUtf8(v.value.text_value)), 0,
                                    SheetCells::Kind::String);
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                cells->AddStringRef(int(r), c, cells->AddString(LocalDate(v.value.text_value, v.type)), 0,
                                    SheetCells::Kind::String);
                break;
            default: break;  // empty
            }
        }
    }
    // The loop writes in ascending row-major order, so Finish finds the cells already sorted and
    // only computes the used range.
    cells->Finish();
    return true;
}

}  // namespace office
