/*
 * Implements ExcelWorkbook as a three-mode object: Closed, Writing or Reading. When writing, the
 * sheets are kept in memory as WrittenSheet objects and handed to XlsxSaver at SaveAndClose. When
 * reading, one SheetCells is filled by XlsReader or XlsxReader, chosen by the file's leading
 * bytes. Every cell operation converts its relative address through SheetCell, using the base that
 * TakeCellBase sets whenever a sheet is chosen. Fail keeps only the first reason, and nonempty
 * m_error blocks all later work until CreateWorkbook or OpenWorkbook clears it. QuitExcel resets
 * every member except m_error.
 */
#include "office/ExcelWorkbook.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include "office/CellNumber.h"
#include "office/NumberFormat.h"
#include "office/SheetCells.h"
#include "office/WrittenSheet.h"
#include "office/XlsReader.h"
#include "office/XlsxReader.h"
#include "office/XlsxSaver.h"

namespace office {

namespace {

Q_LOGGING_CATEGORY(lcOffice, "tarnwell.office")

constexpr int kMaxCellChars = 32767;

// Why a sheet name cannot be used, or empty when it can.
QString SheetNameProblem(const QString& name, const std::vector<WrittenSheet>& sheets, int except)
{
    if (name.isEmpty() || name.size() > 31)
        return QStringLiteral("工作表名“%1”应有 1 到 31 个字符").arg(name);
    for (QChar c : QStringLiteral("[]:*?/\\"))
        if (name.contains(c))
            return QStringLiteral("工作表名“%1”不能含有字符 %2").arg(name, QString(c));
    if (name.startsWith(u'\'') || name.endsWith(u'\''))
        return QStringLiteral("工作表名“%1”不能以单引号开头或结尾").arg(name);
    for (int i = 0; i < int(sheets.size()); ++i)
        if (i != except && sheets[i].Name().compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("已有名为“%1”的工作表").arg(name);
    return QString();
}

}  // namespace

ExcelWorkbook::ExcelWorkbook() = default;
ExcelWorkbook::~ExcelWorkbook() = default;

// Only the first reason is kept, since later failures usually follow from it. It always returns
// false so that callers can write `return Fail(...)`.
bool ExcelWorkbook::Fail(const QString& reason)
{
    if (m_error.isEmpty())
        m_error = reason;
    return false;
}

// A workbook opened for reading records why it cannot be changed. A closed or already failed
// workbook returns false without adding a message.
bool ExcelWorkbook::CanWrite()
{
    if (m_mode == Mode::Reading)
        return Fail(QStringLiteral("工作簿“%1”是打开来读取的，不能修改").arg(m_path));
    return m_mode == Mode::Writing && !HasError();
}

bool ExcelWorkbook::CreateWorkbook(const QString& path)
{
    // Any previous workbook is released first, so m_sheets is empty before Sheet1 is added.
    QuitExcel();
    m_error.clear();
    m_path = path;
    m_mode = Mode::Writing;
    // A new workbook keeps one sheet, which the first UseSheet names.
    m_sheets.emplace_back(QStringLiteral("Sheet1"));
    m_current = m_active = 0;
    // With this set, the first UseSheet renames Sheet1 in place instead of inserting a sheet.
    m_reuseFirstSheet = true;
    TakeCellBase();
    return true;
}

bool ExcelWorkbook::OpenWorkbook(const QString& path)
{
    // QuitExcel leaves the mode Closed, and it only becomes Reading after a successful read. A
    // failed open therefore leaves nothing to read.
    QuitExcel();
    m_error.clear();
    m_path = path;
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("无法读取工作簿“%1”：无法打开文件（%2）").arg(path, file.errorString()));
    // peek does not consume the bytes. The file is closed before each reader opens the path again
    // by name.
    const QByteArray magic = file.peek(8);
    auto cells = std::make_unique<SheetCells>();
    // The content decides the reader, not the file name's extension.
    if (magic.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        file.close();
        XlsReader reader(m_limits);
        if (!reader.ReadFile(path, cells.get()))
            return Fail(reader.ErrorText());
        m_readSheetCount = reader.SheetCount();
    } else {
        file.close();
        XlsxReader reader(m_limits);
        if (!reader.ReadFile(path, cells.get()))
            return Fail(reader.ErrorText());
        m_readSheetCount = reader.SheetCount();
    }
    // The cells are kept only once the reader has succeeded.
    m_read = std::move(cells);
    m_mode = Mode::Reading;
    qCDebug(lcOffice).noquote() << "read" << path << m_readSheetCount << "sheets in" << clock.elapsed() << "ms";
    return SelectFirstSheet();
}

// Tracing sheets [A] with A active: UseSheet("B") inserts a placeholder at index 0, names it B,
// and makes it both current and active, giving [B, A]. The placeholder's own index is excluded
// from the duplicate check.
bool ExcelWorkbook::UseSheet(const QString& name)
{
    if (!CanWrite())
        return false;
    int target = 0;
    if (!m_reuseFirstSheet) {
        target = m_active;
        m_sheets.emplace(m_sheets.begin() + target, QStringLiteral("\x01"));
        m_active = target;
    }
    const QString problem = SheetNameProblem(name, m_sheets, target);
    if (!problem.isEmpty())
        return Fail(problem);
    m_sheets[target].SetName(name);
    m_reuseFirstSheet = false;
    m_current = target;
    TakeCellBase();
    return true;
}

// This resets the cell base from the first sheet's used range. In reading mode that sheet holds
// the only cells loaded.
bool ExcelWorkbook::SelectFirstSheet()
{
    if (m_mode == Mode::Closed || HasError())
        return false;
    m_current = 0;
    m_active = 0;
    TakeCellBase();
    return true;
}

int ExcelWorkbook::WorksheetCount()
{
    if (m_mode == Mode::Reading)
        return m_readSheetCount;
    return m_mode == Mode::Writing ? int(m_sheets.size()) : 0;
}

// If the read sheet's used range starts at C3, the base becomes row 2, column 2 from 0, so
// ReadCell(1, 1) reads C3. A new written sheet has no used range, so its base stays at A1.
void ExcelWorkbook::TakeCellBase()
{
    m_baseRow = m_baseCol = 0;
    if (m_mode == Mode::Reading && m_read && !m_read->IsEmpty()) {
        m_baseRow = m_read->FirstRow();
        m_baseCol = m_read->FirstColumn();
    } else if (m_mode == Mode::Writing && m_current < int(m_sheets.size())) {
        WrittenSheet::Block used{0, 0, 0, 0};
        if (m_sheets[m_current].UsedRange(&used)) {
            m_baseRow = used.firstRow;
            m_baseCol = used.firstCol;
        }
    }
}

// The sums are done in 64 bits so that a large row or column cannot overflow before the range
// check. With a base of 0, row 1 and column 1 map to 0, 0.
bool ExcelWorkbook::SheetCell(int row, int column, int* sheetRow, int* sheetCol)
{
    const qint64 r = qint64(m_baseRow) + row - 1;
    const qint64 c = qint64(m_baseCol) + column - 1;
    if (r < 0 || r >= kMaxSheetRows || c < 0 || c >= kMaxSheetColumns)
        return Fail(QStringLiteral("单元格（第 %1 行，第 %2 列）超出工作表范围").arg(row).arg(column));
    *sheetRow = int(r);
    *sheetCol = int(c);
    return true;
}

bool ExcelWorkbook::WriteCell(const QString& text, int rowIndex, int column)
{
    int r = 0, c = 0;
    // rowIndex counts from 0, and SheetCell counts from 1.
    if (!CanWrite() || !SheetCell(rowIndex + 1, column, &r, &c))
        return false;
    if (text.size() > kMaxCellChars)
        return Fail(QStringLiteral("单元格（第 %1 行，第 %2 列）的文字超过 %3 个字符")
                        .arg(rowIndex + 1).arg(column).arg(kMaxCellChars));
    WrittenSheet::Cell& cell = m_sheets[m_current].At(r, c);
    // The old value is cleared before the empty check, so writing "" erases the value. Format
    // flags such as TextFormat, Centered and TitleFont stay.
    cell.flags &= ~(WrittenSheet::HasValue | WrittenSheet::IsNumber);
    cell.text.clear();
    cell.look = 0;
    if (text.isEmpty())
        return true;
    double number = 0;
    NumberLook look;
    // An amount written "1,234.50" is the number 1234.5 shown as written, so that sums count it.
    if (!(cell.flags & WrittenSheet::TextFormat) && ParseWrittenNumber(text, &number, &look)) {
        char buf[40];
        // "%.17g" prints enough digits to read the double back exactly. For "1,234.50" this stores
        // "1234.5" with the look of 2 decimals and grouping.
        std::snprintf(buf, sizeof buf, "%.17g", number);
        cell.text = buf;
        cell.look = WrittenSheet::PackLook(look);
        cell.flags |= WrittenSheet::HasValue | WrittenSheet::IsNumber;
    } else {
        cell.text = text.toStdString();
        cell.flags |= WrittenSheet::HasValue;
    }
    return true;
}

QString ExcelWorkbook::ReadCell(int row, int column)
{
    int r = 0, c = 0;
    if (m_mode == Mode::Closed || HasError() || !SheetCell(row, column, &r, &c))
        return QString();
    // Read cells already carry their displayed text. Written cells are formatted here from the
    // stored number and look.
    if (m_mode == Mode::Reading)
        return m_read->DisplayText(r, c);
    const WrittenSheet::Cell* cell = m_sheets[m_current].Find(r, c);
    if (!cell || !(cell->flags & WrittenSheet::HasValue))
        return QString();
    if (cell->flags & WrittenSheet::IsNumber) {
        const double value = std::strtod(cell->text.c_str(), nullptr);
        // A stored look of 0 is shown as GeneralNumberText. Any other look is unpacked into a
        // format code and rendered through NumberFormat.
        if (cell->look == 0)
            return GeneralNumberText(value);
        return NumberFormat::Render(value, NumberLookCode(WrittenSheet::UnpackLook(cell->look)), false);
    }
    return QString::fromStdString(cell->text);
}

bool ExcelWorkbook::SetTextFormat(int rowIndex, int column)
{
    int r = 0, c = 0;
    if (!CanWrite() || !SheetCell(rowIndex + 1, column, &r, &c))
        return false;
    m_sheets[m_current].At(r, c).flags |= WrittenSheet::TextFormat;
    return true;
}

bool ExcelWorkbook::CenterCell(int rowIndex, int column)
{
    int r = 0, c = 0;
    if (!CanWrite() || !SheetCell(rowIndex + 1, column, &r, &c))
        return false;
    m_sheets[m_current].At(r, c).flags |= WrittenSheet::Centered;
    return true;
}

bool ExcelWorkbook::SetHeaderRowHeight(float height)
{
    int r = 0, c = 0;
    if (!CanWrite() || !SheetCell(2, 1, &r, &c))
        return false;
    // The negated range test also rejects NaN.
    if (!(height >= 0 && height <= 409))
        return Fail(QStringLiteral("行高 %1 不在 0 到 409 磅之间").arg(height));
    m_sheets[m_current].SetRowHeight(r, height);
    return true;
}

bool ExcelWorkbook::MergeTitleRow(int lastColumn)
{
    int r = 0, c0 = 0, c1 = 0;
    if (!CanWrite() || !SheetCell(1, 1, &r, &c0) || !SheetCell(1, lastColumn, &r, &c1))
        return false;
    // min and max keep the block ordered whichever side of column 1 lastColumn falls on.
    m_sheets[m_current].AddMerge({r, std::min(c0, c1), r, std::max(c0, c1)});
    return true;
}

bool ExcelWorkbook::DrawTableBorders(int lastRow, int lastColumn)
{
    int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    if (!CanWrite() || !SheetCell(2, 1, &r0, &c0) || !SheetCell(lastRow, lastColumn, &r1, &c1))
        return false;
    WrittenSheet::Block block{std::min(r0, r1), std::min(c0, c1), std::max(r0, r1), std::max(c0, c1)};
    // Both tests use the caller's relative numbers: columns 1 to 3 already have two inside lines,
    // and rows 2 to 4 do as well.
    block.insideVertical = lastColumn >= 3;
    block.insideHorizontal = lastRow >= 4;
    m_sheets[m_current].AddBorders(block);
    return true;
}

bool ExcelWorkbook::SetTitleFont()
{
    int r = 0, c = 0;
    if (!CanWrite() || !SheetCell(1, 1, &r, &c))
        return false;
    m_sheets[m_current].At(r, c).flags |= WrittenSheet::TitleFont;
    return true;
}

// In writing mode this measures the first sheet, not the current one. A failed or closed workbook
// reports 0 by 0.
bool ExcelWorkbook::FirstSheetRange(int* rows, int* columns)
{
    *rows = *columns = 0;
    if (m_mode == Mode::Closed || HasError())
        return false;
    *rows = *columns = 1;  // a blank sheet's used range is its first cell
    if (m_mode == Mode::Reading) {
        if (!m_read->IsEmpty()) {
            *rows = m_read->LastRow() - m_read->FirstRow() + 1;
            *columns = m_read->LastColumn() - m_read->FirstColumn() + 1;
        }
    } else {
        WrittenSheet::Block used{0, 0, 0, 0};
        if (m_sheets.front().UsedRange(&used)) {
            *rows = used.lastRow - used.firstRow + 1;
            *columns = used.lastCol - used.firstCol + 1;
        }
    }
    return true;
}

// The result of FirstSheetRange is ignored; a failure already leaves the counts at 0.
int ExcelWorkbook::UsedRowCount()
{
    int rows = 0, columns = 0;
    FirstSheetRange(&rows, &columns);
    return rows;
}

int ExcelWorkbook::UsedColumnCount()
{
    int rows = 0, columns = 0;
    FirstSheetRange(&rows, &columns);
    return columns;
}

bool ExcelWorkbook::SaveAndClose()
{
    if (m_mode == Mode::Reading) {
        QuitExcel();
        return true;
    }
    if (!CanWrite())
        return false;
    QString error;
    QElapsedTimer clock;
    clock.start();
    // The active sheet index is passed to the saver.
    const bool ok = XlsxSaver::Save(m_path, m_sheets, m_active, &error);
    // Sheets are released whether or not the save worked. The error then comes from Fail, which
    // QuitExcel does not clear.
    QuitExcel();
    if (!ok) {
        qCDebug(lcOffice).noquote() << "saving" << m_path << "failed:" << error;
        return Fail(error);
    }
    qCDebug(lcOffice).noquote() << "saved" << m_path << "in" << clock.elapsed() << "ms";
    return true;
}

void ExcelWorkbook::QuitExcel()
{
    m_mode = Mode::Closed;
    m_sheets.clear();
    // clear() keeps the vector's capacity, so shrink_to_fit is what returns the memory.
    m_sheets.shrink_to_fit();
    m_read.reset();
    m_readSheetCount = 0;
    m_current = m_active = 0;
    m_reuseFirstSheet = false;
    m_baseRow = m_baseCol = 0;
}

}  // namespace office
